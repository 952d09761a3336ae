/*
 * Shows a one-byte audio phase mode in a combo box and reads the choice back, both through
 * settingchoice; Apply and Close merely set the dialog's result, and acting on the value is left
 * to the caller.
 */
#include "ui/audiophasecontroldialog.h"
#include "ui/settingchoice.h"
#include "ui_audiophasecontroldialog.h"

AudioPhaseControlDialog::AudioPhaseControlDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AudioPhaseControlDialog)
{
    ui->setupUi(this);
}

AudioPhaseControlDialog::~AudioPhaseControlDialog()
{
    delete ui;
}

void AudioPhaseControlDialog::setAudioPhaseMode(unsigned char value)
{
    settingchoice::show(ui->audioPhaseCtrlComboBox, value);
}

unsigned char AudioPhaseControlDialog::getAudioPhaseMode()
{
    return settingchoice::chosen(ui->audioPhaseCtrlComboBox);
}

void AudioPhaseControlDialog::on_applyButton_clicked()
{
    accept();
}

void AudioPhaseControlDialog::on_closeButton_clicked()
{
    reject();
}
