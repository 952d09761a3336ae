#pragma once

#include <QDialog>

namespace Ui {
class serialRevHelpDialog;
}

// "How to Find Dosk S/N and Rev": where serial number and revision are
// printed on a unit. Opened without blocking from the model selection.
class serialRevHelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit serialRevHelpDialog(QWidget *parent = nullptr);
    ~serialRevHelpDialog() override;

private slots:
    void on_applyButton_clicked();

private:
    Ui::serialRevHelpDialog *ui;
};
