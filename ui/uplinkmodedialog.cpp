/*
 * Keeps an on/off choice solely as the combo box's current row, so Apply and Close differ only in
 * the dialog result.
 */
#include "ui/uplinkmodedialog.h"
#include "ui_uplinkmodedialog.h"

uplinkmodedialog::uplinkmodedialog(QWidget *parent) : QDialog(parent), ui(new Ui::uplinkmodedialog)
{
    ui->setupUi(this);
}

uplinkmodedialog::~uplinkmodedialog()
{
    delete ui;
}

void uplinkmodedialog::setUplinkMode(bool on)
{
    // Relies on the form's item order: row 0 off, row 1 on.
    ui->uplinkModeComboBox->setCurrentIndex(on ? 1 : 0);
}

bool uplinkmodedialog::getUplinkMode()
{
    return ui->uplinkModeComboBox->currentIndex() != 0;
}

void uplinkmodedialog::on_applyButton_clicked()
{
    accept();
}

void uplinkmodedialog::on_closeButton_clicked()
{
    reject();
}
