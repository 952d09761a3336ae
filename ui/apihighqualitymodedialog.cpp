/*
 * Carries a one-byte quality mode in and out of a combo box through settingchoice; the buttons
 * only close the dialog as accepted or rejected, so the caller reads the value back afterwards and
 * nothing is sent from here.
 */
#include "ui/apihighqualitymodedialog.h"
#include "ui/settingchoice.h"
#include "ui_apihighqualitymodedialog.h"

apihighqualitymodedialog::apihighqualitymodedialog(QWidget *parent) : QDialog(parent), ui(new Ui::apihighqualitymodedialog)
{
    ui->setupUi(this);
}

apihighqualitymodedialog::~apihighqualitymodedialog()
{
    delete ui;
}

void apihighqualitymodedialog::setApiHighQualityMode(unsigned char value)
{
    settingchoice::show(ui->apihighQualityModeComboBox, value);
}

unsigned char apihighqualitymodedialog::getApiHighQualityMode()
{
    return settingchoice::chosen(ui->apihighQualityModeComboBox);
}

void apihighqualitymodedialog::on_applyButton_clicked()
{
    accept();
}

void apihighqualitymodedialog::on_closeButton_clicked()
{
    reject();
}
