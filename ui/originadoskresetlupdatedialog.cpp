#include "ui/originadoskresetlupdatedialog.h"
#include "ui_originadoskresetlupdatedialog.h"

#include <QCloseEvent>

OriginaDoskResetlUpdateDialog::OriginaDoskResetlUpdateDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::OriginaDoskResetlUpdateDialog)
{
    ui->setupUi(this);
}

OriginaDoskResetlUpdateDialog::~OriginaDoskResetlUpdateDialog()
{
    delete ui;
}

void OriginaDoskResetlUpdateDialog::setModel(DOSK_MODEL)
{
    // Every unit of this edition restarts the way the 2K TX picture shows.
    ui->sdi2ktxLabel->show();
    ui->sdi300rxLabel->hide();
    ui->sdi300txLabel->hide();
}

void OriginaDoskResetlUpdateDialog::on_closeButton_clicked()
{
    // The window's cancel hides the dialog once it has taken the request.
    emit cancelUpgrade();
}

void OriginaDoskResetlUpdateDialog::reject()
{
    emit cancelUpgrade();
}

void OriginaDoskResetlUpdateDialog::closeEvent(QCloseEvent *event)
{
    emit cancelUpgrade();
    event->accept();
}
