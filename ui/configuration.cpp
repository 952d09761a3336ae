/*
 * Maps an old-API region code to a country list plus an indoor/outdoor list, and back. The two
 * lists hold the state: the setter selects their items from a code, and the getter derives the
 * code from their current items. Both also adjust the visibility of the indoor list and the height
 * of the box, which the country slot does when the country changes.
 */
#include "ui/configuration.h"
#include "ui_configuration.h"

namespace {

constexpr OLD_REGION kJapanIndoor = 2;
constexpr OLD_REGION kEurope = 3;
constexpr OLD_REGION kUsa = 4;
constexpr OLD_REGION kJapanOutdoor = 7;
// Items of the country and indoor/outdoor lists.
constexpr int kCountryUsa = 0;
constexpr int kCountryEurope = 1;
constexpr int kCountryJapan = 2;
constexpr int kIndoor = 0;
constexpr int kOutdoor = 1;
// Height of the region box with and without the indoor/outdoor choice.
constexpr int kTallBoxPx = 90;
constexpr int kShortBoxPx = 60;

} // namespace

Configuration::Configuration(QWidget *parent) : QDialog(parent), ui(new Ui::Configuration)
{
    ui->setupUi(this);
}

Configuration::~Configuration()
{
    delete ui;
}

void Configuration::setAreaBoxHeightForRegion(OLD_REGION region)
{
    QRect box = ui->AreaGroupBox->geometry();
    box.setHeight(region == kJapanIndoor || region == kJapanOutdoor ? kTallBoxPx : kShortBoxPx);
    ui->AreaGroupBox->setGeometry(box);
}

void Configuration::setRegionComboBoxes(signed char region)
{
    switch (region) {
    case kJapanIndoor:
    case kJapanOutdoor:
        ui->countryComboBox->setCurrentIndex(kCountryJapan);
        // Code 7 ends as country item 2 and outdoor item 1. The explicit show below matters when
        // Japan was already current, as an unchanged index sends no change signal.
        ui->indoorComboBox->setCurrentIndex(region == kJapanIndoor ? kIndoor : kOutdoor);
        ui->indoorComboBox->show();
        break;
    case kEurope:
    case kUsa:
        ui->countryComboBox->setCurrentIndex(region == kEurope ? kCountryEurope : kCountryUsa);
        ui->indoorComboBox->hide();
        break;
    default:
        break;
    }
    setAreaBoxHeightForRegion(region);
}

OLD_REGION Configuration::getRegionFromComboBoxes()
{
    OLD_REGION region = -1;
    switch (ui->countryComboBox->currentIndex()) {
    case kCountryJapan:
        // Whatever is not the outdoor item counts as indoor, so Japan with no current indoor item
        // gives 2.
        region = ui->indoorComboBox->currentIndex() == kOutdoor ? kJapanOutdoor : kJapanIndoor;
        ui->indoorComboBox->show();
        break;
    case kCountryEurope:
        region = kEurope;
        ui->indoorComboBox->hide();
        break;
    case kCountryUsa:
        region = kUsa;
        ui->indoorComboBox->hide();
        break;
    default:
        break;
    }
    setAreaBoxHeightForRegion(region);
    ui->indoorComboBox->setEditable(false);
    return region;
}

void Configuration::on_countryComboBox_currentIndexChanged(int index)
{
    const bool japan = index == kCountryJapan;
    ui->indoorComboBox->setVisible(japan);
    // Only Japan or not matters for the height: kUsa stands for each other index, -1 included, and
    // gives 60 px.
    setAreaBoxHeightForRegion(japan ? kJapanIndoor : kUsa);
}

void Configuration::on_applyButton_clicked()
{
    accept();
}

void Configuration::on_closeButton_clicked()
{
    reject();
}

void Configuration::on_warningLabel_linkActivated(QString)
{
    emit openAboutDialog();
}
