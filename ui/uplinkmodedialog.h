#pragma once

#include <QDialog>

namespace Ui {
class uplinkmodedialog;
}

// "Broadcast Mode Selection": the uplink mode, "Off" or "On".
class uplinkmodedialog : public QDialog
{
    Q_OBJECT

public:
    explicit uplinkmodedialog(QWidget *parent = nullptr);
    ~uplinkmodedialog() override;

    void setUplinkMode(bool on);
    // True for any item but "Off", also when none is current.
    bool getUplinkMode();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::uplinkmodedialog *ui;
};
