/*
 * Creates the form's widgets on construction and frees the form object on destruction.
 */
#include "ui/reconnectusbcabledialog.h"
#include "ui_reconnectusbcabledialog.h"

reconnectUSBcableDialog::reconnectUSBcableDialog(QWidget *parent) : QDialog(parent), ui(new Ui::reconnectUSBcableDialog)
{
    ui->setupUi(this);
}

reconnectUSBcableDialog::~reconnectUSBcableDialog()
{
    delete ui;
}
