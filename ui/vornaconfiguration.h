#pragma once

#include "catalogue/devicemodels.h"

#include <QDialog>
#include <QString>

namespace Ui {
class vornaconfiguration;
}

// Position-independent code of an item of the Vorna region list (0 to 13).
typedef qint8 VORNA_REGION_DISPLAY;

// The item order of the full Vorna region list as display codes: copies the
// twelve codes into map (room for twelve) and their number into count.
void getDisplayRegionMap(VORNA_REGION_DISPLAY *map, int *count);

// Region choice of Vorna radios of 7.7 and later: either the full list (the
// technician's choice) or the switch between the two Japan regions. The
// window makes one for each use of the region button.
class vornaconfiguration : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kFullListItems = 12;

    explicit vornaconfiguration(QWidget *parent = nullptr);
    ~vornaconfiguration() override;

    // The regions that open the Japan switch instead of the full list (read
    // as an unsigned byte: 2, 16 and 17).
    static bool isJapanSwitchRegion(signed char region);

    // The full list; the region's item is current, or none when it has none.
    void setVornaRegionComboBoxes(signed char region);
    // The current item's region code, -1 when none is current.
    signed char getVornaRegionFromComboBoxes();
    // The two Japan items as the radio version names them; the region's item
    // is current (2 and 16 indoor, 17 outdoor), or none.
    void setJapanSwitchComboBoxes(RadioVer &version, signed char region);
    // The current Japan item's region code for that radio version, -1 when none.
    signed char getJapanSwitchFromComboBoxes(RadioVer &version);

signals:
    void openAboutDialog();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();
    void on_warningLabel_linkActivated(QString link);

private:
    void clearItems();

    Ui::vornaconfiguration *ui;
};
