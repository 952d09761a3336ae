#pragma once

#include <QDialog>

namespace Ui {
class reconnectUSBcableDialog;
}

// "User Action Required": asks the user to unplug and replug the USB cable.
class reconnectUSBcableDialog : public QDialog
{
    Q_OBJECT

public:
    explicit reconnectUSBcableDialog(QWidget *parent = nullptr);
    ~reconnectUSBcableDialog() override;

private:
    Ui::reconnectUSBcableDialog *ui;
};
