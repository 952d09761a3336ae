#pragma once

#include <QDialog>

namespace Ui {
class apihighqualitymodedialog;
}

// "Quality Mode Selection" of new-API units: range (0), balanced (1), quality (2).
class apihighqualitymodedialog : public QDialog
{
    Q_OBJECT

public:
    explicit apihighqualitymodedialog(QWidget *parent = nullptr);
    ~apihighqualitymodedialog() override;

    // A value without an item leaves no item current; then 255 is read.
    void setApiHighQualityMode(unsigned char value);
    unsigned char getApiHighQualityMode();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::apihighqualitymodedialog *ui;
};
