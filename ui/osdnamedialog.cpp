#include "ui/osdnamedialog.h"
#include "ui_osdnamedialog.h"

#include <cstring>

osdnamedialog::osdnamedialog(QWidget *parent) : QDialog(parent), ui(new Ui::osdnamedialog)
{
    ui->setupUi(this);
}

osdnamedialog::~osdnamedialog()
{
    delete ui;
}

void osdnamedialog::setCurrentNameText(char *name)
{
    ui->TxOsdNameLineEdit->setText(name ? QString::fromUtf8(name) : QString());
}

void osdnamedialog::getCurrentNameText(char *name)
{
    if (!name)
        return;
    const QByteArray text = ui->TxOsdNameLineEdit->text().toUtf8();
    int length = qMin(int(text.size()), kNameBytes);
    // A cut inside a character would leave the unit a broken UTF-8 sequence:
    // step back while the first byte left out continues a character.
    while (length > 0 && length < text.size() && (quint8(text.at(length)) & 0xC0) == 0x80)
        --length;
    memset(name, 0, kNameBytes);
    memcpy(name, text.constData(), size_t(length));
}

void osdnamedialog::setMaxNameLength(int length)
{
    ui->TxOsdNameLineEdit->setMaxLength(length);
}

void osdnamedialog::on_applyButton_clicked()
{
    accept();
}

void osdnamedialog::on_closeButton_clicked()
{
    reject();
}
