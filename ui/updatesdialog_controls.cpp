// Screen controls: the keys of the unit's IR remote, sent over USB.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "app/brand.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

// Hands clicks on the on-screen remote keys to the worker as numeric key codes. The button slots
// differ only in a label and a code. They go through screenControlPressed, which logs the label,
// and then irCommandClicked, which checks that the unit can take a key before the worker gets it.
// The label serves the log alone, so the code is what decides the key.
void updatesdialog::screenControlPressed(const char *name, IR_CMD key)
{
    outputDebugString(QStringLiteral("Screen Controls - \"%1\" button clicked.\n").arg(QLatin1String(name)));
    irCommandClicked(key);
}

void updatesdialog::irCommandClicked(IR_CMD key)
{
    // The radio reports its version once it answers; before that a key
    // would go nowhere.
    const RadioAppVer radio = RadioAppVer::fromPacked(quint32(worker->getRadioVersion()));
    // Both tests are needed: a connected worker with a radio major version of 0 is refused too. A
    // refused key is dropped, not held for later.
    if (!worker->isConnected() || radio.major == 0) {
        Prompter::instance().message(this, Prompter::Kind::Warning, tr("%1 Controls").arg(brandDeviceWord),
                                     tr("Error - Cannot communicate with %1!").arg(brandDeviceName), QMessageBox::Ok,
                                     QMessageBox::NoButton);
        outputDebugString(
            QStringLiteral("Screen Controls - Action request failed: no comms with %1.\n").arg(brandDeviceName));
        return;
    }
    // The busy dialog goes up before the worker gets the key, and this function does not take it
    // down.
    showBusyDialog(tr("%1 Controls").arg(brandDeviceWord), tr("Sending control command..."));
    worker->setIrCommand(key);
}

void updatesdialog::on_irCmdSetupBtn_clicked() { screenControlPressed("Menu", 10); }
void updatesdialog::on_irCmdStatusBtn_clicked() { screenControlPressed("Status", 127); }
void updatesdialog::on_irCmdUpBtn_clicked() { screenControlPressed("Up", 16); }
void updatesdialog::on_irCmdLeftBtn_clicked() { screenControlPressed("Left", 4); }
void updatesdialog::on_irCmdSelectBtn_clicked() { screenControlPressed("OK", 8); }
void updatesdialog::on_irCmdRightBtn_clicked() { screenControlPressed("Right", 7); }
void updatesdialog::on_irCmdDownBtn_clicked() { screenControlPressed("Down", 31); }
void updatesdialog::on_irCmdOpenBtn_clicked() { screenControlPressed("Source", 13); }
void updatesdialog::on_irCmdEscBtn_clicked() { screenControlPressed("Exit", 11); }
void updatesdialog::on_irCmdAddBtn_clicked() { screenControlPressed("Add", 30); }
void updatesdialog::on_irCmdDeleteBtn_clicked() { screenControlPressed("Delete", 2); }
// The input codes follow no sequence (1, 9, 0, then 100 to 104), so they cannot be worked out from
// the input number. Input 3 sends 0, so 0 is a real key and must not be used to mean "no key".
void updatesdialog::on_irCmdInput1Btn_clicked() { screenControlPressed("Input 1", 1); }
void updatesdialog::on_irCmdInput2Btn_clicked() { screenControlPressed("Input 2", 9); }
void updatesdialog::on_irCmdInput3Btn_clicked() { screenControlPressed("Input 3", 0); }
void updatesdialog::on_irCmdInput4Btn_clicked() { screenControlPressed("Input 4", 100); }
void updatesdialog::on_irCmdInput5Btn_clicked() { screenControlPressed("Input 5", 101); }
void updatesdialog::on_irCmdInput6Btn_clicked() { screenControlPressed("Input 6", 102); }
void updatesdialog::on_irCmdInput7Btn_clicked() { screenControlPressed("Input 7", 103); }
void updatesdialog::on_irCmdInput8Btn_clicked() { screenControlPressed("Input 8", 104); }
