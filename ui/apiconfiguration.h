#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class apiconfiguration;
}

// Region code of new-API units and of Vorna radios older than 7.7.
typedef qint8 API_REGION;

// Region choice of radios older than 7.7: six regions, one list.
class apiconfiguration : public QDialog
{
    Q_OBJECT

public:
    explicit apiconfiguration(QWidget *parent = nullptr);
    ~apiconfiguration() override;

    // Makes the region's item current, or none for a code without an item.
    // The second argument is not used.
    void setApiRegionComboBoxes(signed char region, int unused);
    // The current item's region code, -1 when none is current.
    API_REGION getApiRegionFromComboBoxes();

signals:
    void openAboutDialog();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();
    void on_warningLabel_linkActivated(QString link);

private:
    Ui::apiconfiguration *ui;
};
