/*
 * Carries the mode between a byte value and a combo box through settingchoice. Neither button
 * touches the value, so a changed choice stays in the combo after a reject until the setter runs
 * again.
 */
#include "ui/highqualitymodedialog.h"
#include "ui/settingchoice.h"
#include "ui_highqualitymodedialog.h"

highqualitymodedialog::highqualitymodedialog(QWidget *parent) : QDialog(parent), ui(new Ui::highqualitymodedialog)
{
    ui->setupUi(this);
}

highqualitymodedialog::~highqualitymodedialog()
{
    delete ui;
}

void highqualitymodedialog::setHighQualityMode(unsigned char value)
{
    settingchoice::show(ui->highQualityModeComboBox, value);
}

unsigned char highqualitymodedialog::getHighQualityMode()
{
    return settingchoice::chosen(ui->highQualityModeComboBox);
}

void highqualitymodedialog::on_applyButton_clicked()
{
    accept();
}

void highqualitymodedialog::on_closeButton_clicked()
{
    reject();
}
