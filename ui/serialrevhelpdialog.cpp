#include "ui/serialrevhelpdialog.h"
#include "ui_serialrevhelpdialog.h"

#include "ui/uiresources.h"

serialRevHelpDialog::serialRevHelpDialog(QWidget *parent) : QDialog(parent), ui(new Ui::serialRevHelpDialog)
{
    // The sticker picture is a resource of this library.
    initUiResources();
    ui->setupUi(this);
}

serialRevHelpDialog::~serialRevHelpDialog()
{
    delete ui;
}

void serialRevHelpDialog::on_applyButton_clicked()
{
    close();
}
