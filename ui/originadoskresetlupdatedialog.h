#pragma once

#include "catalogue/devicemodels.h"

#include <QDialog>

namespace Ui {
class OriginaDoskResetlUpdateDialog;
}

// "Firmware Upgrade Directions": shown while a controller upgrade waits for
// the user to restart the unit into its DFU bootloader. Its button and its
// title-bar close ask for the upgrade to be cancelled.
class OriginaDoskResetlUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OriginaDoskResetlUpdateDialog(QWidget *parent = nullptr);
    ~OriginaDoskResetlUpdateDialog() override;

    // Prepares the pictures for the unit about to be restarted.
    void setModel(DOSK_MODEL model);

    // Escape asks for the cancel as the button does; hiding the dialog
    // alone would leave nothing on screen while the unit restarts.
    void reject() override;

signals:
    void cancelUpgrade();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_closeButton_clicked();

private:
    Ui::OriginaDoskResetlUpdateDialog *ui;
};
