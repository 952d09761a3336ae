#include "ui/apiconfiguration.h"
#include "ui_apiconfiguration.h"

namespace {

// Item index to region code; index 6 (region 5) has no item in the list.
constexpr API_REGION kIndexToRegion[] = {10, 13, 20, 16, 17, 18, 5};
constexpr int kIndexes = int(sizeof kIndexToRegion);
// Region code minus kFirstCode to item index, for codes 5 to 20.
constexpr int kFirstCode = 5;
constexpr int kRegionToIndex[] = {6, -1, -1, -1, -1, 0, -1, -1, 1, -1, -1, 3, 4, 5, -1, 2};
constexpr int kCodes = int(sizeof kRegionToIndex / sizeof kRegionToIndex[0]);

} // namespace

apiconfiguration::apiconfiguration(QWidget *parent) : QDialog(parent), ui(new Ui::apiconfiguration)
{
    ui->setupUi(this);
}

apiconfiguration::~apiconfiguration()
{
    delete ui;
}

void apiconfiguration::setApiRegionComboBoxes(signed char region, int)
{
    const int at = int(region) - kFirstCode;
    const int index = at >= 0 && at < kCodes ? kRegionToIndex[at] : -1;
    // Index 6 lies beyond the list's items: no item is current then either.
    ui->apiCountryComboBox->setCurrentIndex(index < ui->apiCountryComboBox->count() ? index : -1);
}

API_REGION apiconfiguration::getApiRegionFromComboBoxes()
{
    const int index = ui->apiCountryComboBox->currentIndex();
    return index >= 0 && index < kIndexes ? kIndexToRegion[index] : API_REGION(-1);
}

void apiconfiguration::on_applyButton_clicked()
{
    accept();
}

void apiconfiguration::on_closeButton_clicked()
{
    reject();
}

void apiconfiguration::on_warningLabel_linkActivated(QString)
{
    emit openAboutDialog();
}
