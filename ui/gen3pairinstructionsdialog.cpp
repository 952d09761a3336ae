/*
 * Shows a fixed form and offers no value to read; its button closes the dialog without an accepted
 * result.
 */
#include "ui/gen3pairinstructionsdialog.h"
#include "ui_gen3pairinstructionsdialog.h"

gen3PairInstructionsDialog::gen3PairInstructionsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::gen3PairInstructionsDialog)
{
    ui->setupUi(this);
}

gen3PairInstructionsDialog::~gen3PairInstructionsDialog()
{
    delete ui;
}

void gen3PairInstructionsDialog::on_applyButton_clicked()
{
    close();
}
