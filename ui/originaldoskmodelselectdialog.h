#pragma once

#include <QDialog>

namespace Ui {
class OriginalDoskModelSelectDialog;
}

// A two-model choice ("Dosk" or "Dosk PRO") kept for units of the first
// generation. This edition creates it and clears it on connection changes
// but never shows it.
class OriginalDoskModelSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OriginalDoskModelSelectDialog(QWidget *parent = nullptr);
    ~OriginalDoskModelSelectDialog() override;

    // The combo's entry; -1 is none.
    void setSelectedDoskModel(int index);
    int getSelectedDoskModel();

private slots:
    void on_applyButton_clicked();

private:
    Ui::OriginalDoskModelSelectDialog *ui;
};
