/*
 * Shows a fixed form and offers no value to read; its button closes the dialog without an accepted
 * result.
 */
#include "ui/gen2pairinstructionsdialog.h"
#include "ui_gen2pairinstructionsdialog.h"

gen2PairInstructionsDialog::gen2PairInstructionsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::gen2PairInstructionsDialog)
{
    ui->setupUi(this);
}

gen2PairInstructionsDialog::~gen2PairInstructionsDialog()
{
    delete ui;
}

void gen2PairInstructionsDialog::on_applyButton_clicked()
{
    close();
}
