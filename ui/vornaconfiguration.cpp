#include "ui/vornaconfiguration.h"
#include "ui_vornaconfiguration.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kRegionCodes = 19;
constexpr int kDisplayCodes = 14;
// Removals that empty the list whatever it held (it never holds more).
constexpr int kItemRemovals = 16;

// Region code (0 to 18) to display code; -1 where a code has none.
constexpr VORNA_REGION_DISPLAY kRegionToDisplay[kRegionCodes] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -1,
                                                                 8, -1, -1, 9, 10, -1, 11, 12, 13};
// Display code to region code.
constexpr signed char kDisplayToRegion[kDisplayCodes] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 13, 14, 16, 17, 18};
// Item texts by display code; codes 10 and 11 have no item.
const char *const kDisplayText[kDisplayCodes] = {
    "USA",    "Europe", "Japan Indoor",       "Australia",          "Canada",  "China",
    "Korea",  "Taiwan", "FCC (5GHz only)",    "Europe (5GHz only)", nullptr,   nullptr,
    "Japan Outdoor (5GHz only)", "Australia (5GHz only)"};
constexpr VORNA_REGION_DISPLAY kItemOrder[vornaconfiguration::kFullListItems] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 2, 12, 13};

constexpr signed char kJapanIndoor = 2;
constexpr signed char kJapanIndoorBefore5GHzOnly = 16;
constexpr signed char kJapanOutdoor = 17;
// From this radio version on the outdoor region is 5 GHz only and the
// indoor region is written as 2.
constexpr RadioVer kJapan5GHzOnlyVersion{7, 8, 13};

VORNA_REGION_DISPLAY displayCode(signed char region)
{
    const quint8 code = quint8(region);
    return code < kRegionCodes ? kRegionToDisplay[code] : VORNA_REGION_DISPLAY(-1);
}

} // namespace

void getDisplayRegionMap(VORNA_REGION_DISPLAY *map, int *count)
{
    if (map)
        std::copy(std::begin(kItemOrder), std::end(kItemOrder), map);
    if (count)
        *count = vornaconfiguration::kFullListItems;
}

bool vornaconfiguration::isJapanSwitchRegion(signed char region)
{
    return region == kJapanIndoor || region == kJapanIndoorBefore5GHzOnly || region == kJapanOutdoor;
}

vornaconfiguration::vornaconfiguration(QWidget *parent) : QDialog(parent), ui(new Ui::vornaconfiguration)
{
    ui->setupUi(this);
}

vornaconfiguration::~vornaconfiguration()
{
    delete ui;
}

void vornaconfiguration::clearItems()
{
    for (int i = 0; i < kItemRemovals; ++i)
        ui->vornaCountryComboBox->removeItem(0);
}

void vornaconfiguration::setVornaRegionComboBoxes(signed char region)
{
    clearItems();
    for (VORNA_REGION_DISPLAY code : kItemOrder)
        ui->vornaCountryComboBox->addItem(QString::fromLatin1(kDisplayText[code]));
    // A region without an item opens with none current: making "USA"
    // current would change the regulatory region on an OK the user did not
    // mean as a choice.
    const VORNA_REGION_DISPLAY wanted = displayCode(region);
    int row = -1;
    for (int i = 0; i < kFullListItems && wanted >= 0; ++i)
        if (kItemOrder[i] == wanted) {
            row = i;
            break;
        }
    ui->vornaCountryComboBox->setCurrentIndex(row);
}

signed char vornaconfiguration::getVornaRegionFromComboBoxes()
{
    const int row = ui->vornaCountryComboBox->currentIndex();
    if (row < 0 || row >= kFullListItems)
        return -1;
    const VORNA_REGION_DISPLAY code = kItemOrder[row];
    return code < kDisplayCodes ? kDisplayToRegion[code] : -1;
}

void vornaconfiguration::setJapanSwitchComboBoxes(RadioVer &version, signed char region)
{
    clearItems();
    ui->vornaCountryComboBox->addItem(QStringLiteral("Japan Indoor"));
    ui->vornaCountryComboBox->addItem(isLessThanVersion(version, kJapan5GHzOnlyVersion)
                                          ? QStringLiteral("Japan Outdoor")
                                          : QStringLiteral("Japan Outdoor (5GHz only)"));
    int row = -1;
    if (region == kJapanIndoor || region == kJapanIndoorBefore5GHzOnly)
        row = 0;
    else if (region == kJapanOutdoor)
        row = 1;
    ui->vornaCountryComboBox->setCurrentIndex(row);
}

signed char vornaconfiguration::getJapanSwitchFromComboBoxes(RadioVer &version)
{
    switch (ui->vornaCountryComboBox->currentIndex()) {
    case 0:
        return isLessThanVersion(version, kJapan5GHzOnlyVersion) ? kJapanIndoorBefore5GHzOnly : kJapanIndoor;
    case 1:
        return kJapanOutdoor;
    default:
        return -1;
    }
}

void vornaconfiguration::on_applyButton_clicked()
{
    accept();
}

void vornaconfiguration::on_closeButton_clicked()
{
    reject();
}

void vornaconfiguration::on_warningLabel_linkActivated(QString)
{
    emit openAboutDialog();
}
