#pragma once

#include <QDialog>

namespace Ui {
class FanControlDialog;
}

// "Fan Control Settings": the fan mode, one combo item per value.
class FanControlDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FanControlDialog(QWidget *parent = nullptr);
    ~FanControlDialog() override;

    // A value without an item leaves no item current; then 255 is read.
    void setFanControlMode(unsigned char value);
    unsigned char getFanControlMode();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::FanControlDialog *ui;
};
