#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class Configuration;
}

// Region code of old-API units.
typedef qint8 OLD_REGION;

// Region choice of old-API units: a country and, for Japan, indoor or
// outdoor. Built by the window; no unit of this edition shows it.
class Configuration : public QDialog
{
    Q_OBJECT

public:
    explicit Configuration(QWidget *parent = nullptr);
    ~Configuration() override;

    // Sets the choices for regions 2, 3, 4 and 7; other codes leave them.
    void setRegionComboBoxes(signed char region);
    // 2 or 7 for Japan indoor or outdoor, 3 Europe, 4 USA; -1 without a country.
    OLD_REGION getRegionFromComboBoxes();
    // The region box is taller for the Japan regions, which show the indoor
    // or outdoor choice.
    void setAreaBoxHeightForRegion(OLD_REGION region);

signals:
    void openAboutDialog();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();
    void on_warningLabel_linkActivated(QString link);
    void on_countryComboBox_currentIndexChanged(int index);

private:
    Ui::Configuration *ui;
};
