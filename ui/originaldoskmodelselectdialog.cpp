/*
 * Keeps a model choice solely as the current index of a combo box, which the setter and getter
 * pass through unchanged.
 */
#include "ui/originaldoskmodelselectdialog.h"
#include "ui_originaldoskmodelselectdialog.h"

OriginalDoskModelSelectDialog::OriginalDoskModelSelectDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::OriginalDoskModelSelectDialog)
{
    ui->setupUi(this);
    // Start with no entry current, so the getter gives -1 until something is chosen.
    ui->origDoskComboBox->setCurrentIndex(-1);
}

OriginalDoskModelSelectDialog::~OriginalDoskModelSelectDialog()
{
    delete ui;
}

void OriginalDoskModelSelectDialog::setSelectedDoskModel(int index)
{
    ui->origDoskComboBox->setCurrentIndex(index);
}

int OriginalDoskModelSelectDialog::getSelectedDoskModel()
{
    return ui->origDoskComboBox->currentIndex();
}

void OriginalDoskModelSelectDialog::on_applyButton_clicked()
{
    accept();
}
