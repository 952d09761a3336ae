#pragma once

#include <QDialog>

namespace Ui {
class gen2PairInstructionsDialog;
}

// Pairing instructions for second-generation units of the Dosk line, shown
// without blocking; "OK" closes them.
class gen2PairInstructionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit gen2PairInstructionsDialog(QWidget *parent = nullptr);
    ~gen2PairInstructionsDialog() override;

private slots:
    void on_applyButton_clicked();

private:
    Ui::gen2PairInstructionsDialog *ui;
};
