/*
 * Shows the fan mode in a combo box and reads the choice back, both through settingchoice. The
 * buttons only set the dialog's result; the getter reads the combo whichever of them was used.
 */
#include "ui/fancontroldialog.h"
#include "ui/settingchoice.h"
#include "ui_fancontroldialog.h"

FanControlDialog::FanControlDialog(QWidget *parent) : QDialog(parent), ui(new Ui::FanControlDialog)
{
    ui->setupUi(this);
}

FanControlDialog::~FanControlDialog()
{
    delete ui;
}

void FanControlDialog::setFanControlMode(unsigned char value)
{
    settingchoice::show(ui->fanCtrlComboBox, value);
}

unsigned char FanControlDialog::getFanControlMode()
{
    return settingchoice::chosen(ui->fanCtrlComboBox);
}

void FanControlDialog::on_applyButton_clicked()
{
    accept();
}

void FanControlDialog::on_closeButton_clicked()
{
    reject();
}
