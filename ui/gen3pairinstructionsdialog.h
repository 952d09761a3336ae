#pragma once

#include <QDialog>

namespace Ui {
class gen3PairInstructionsDialog;
}

// Pairing instructions for third-generation units of the Dosk line, shown
// without blocking; "OK" closes them.
class gen3PairInstructionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit gen3PairInstructionsDialog(QWidget *parent = nullptr);
    ~gen3PairInstructionsDialog() override;

private slots:
    void on_applyButton_clicked();

private:
    Ui::gen3PairInstructionsDialog *ui;
};
