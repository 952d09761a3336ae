#pragma once

#include <QDialog>

namespace Ui {
class highqualitymodedialog;
}

// The high quality mode of units that are not new-API: "Off" (0) or "On" (1).
class highqualitymodedialog : public QDialog
{
    Q_OBJECT

public:
    explicit highqualitymodedialog(QWidget *parent = nullptr);
    ~highqualitymodedialog() override;

    // A value without an item leaves no item current; then 255 is read.
    void setHighQualityMode(unsigned char value);
    unsigned char getHighQualityMode();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::highqualitymodedialog *ui;
};
