/*
 * Lets the user tick which radio frequencies may be used, and converts between those ticks and a
 * byte list that names the disabled ones. Two list forms exist: old units store pairs of channel
 * indexes, new-API units store 16-bit frequencies shown as 20 MHz channels or 40 MHz pairs. Each
 * region has a table whose order defines the rows, so reading back maps a row number to a table
 * entry. For the API form, initApiFreqChannelTable must run before setApiFreqChannelTable, and
 * both before the list is read; the old form needs only its own setter first.
 */
#include "ui/configfreqchannelsdialog.h"
#include "ui_configfreqchannelsdialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidgetItem>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kHeaderHeight = 28;
constexpr int kFrequencyColumnWidth = 200;
constexpr int kRowHeight = 24;
constexpr int kCellMargin = 4;
constexpr char kDfsSuffix[] = "    (DFS)";

// Frequencies in MHz with their DFS class, as runs of one class.
struct Run
{
    // Classes 1 and 2 get the DFS suffix in the table; 0 and 3 do not.
    int dfs;
    std::initializer_list<int> frequencies;
};

// N is deduced from the member array, so the asserted total ties the lists to its declared size.
// Entries beyond N are dropped, and every frequency starts enabled.
template <size_t N>
void fillOld(FreqDfsEnable (&table)[N], std::initializer_list<Run> runs)
{
    size_t at = 0;
    for (const Run &run : runs)
        for (int f : run.frequencies)
            if (at < N)
                table[at++] = {f, run.dfs, 1};
    Q_ASSERT(at == N);
}

// A primary entry is the lower half of a 40 MHz pair, and its partner is simply the next entry.
// Each primary must therefore be followed directly by the frequency 20 MHz above it: 5180 by 5200,
// for example. Entries such as 5160 that belong to no pair appear in the 20 MHz view only.
template <size_t N>
void fillApi(FreqApiDfsEnable (&table)[N], std::initializer_list<Run> runs, std::initializer_list<int> primaries)
{
    size_t at = 0;
    for (const Run &run : runs)
        for (int f : run.frequencies)
            if (at < N) {
                const bool primary = std::find(primaries.begin(), primaries.end(), f) != primaries.end();
                table[at++] = {f, run.dfs, quint8(primary ? 1 : 0), 1};
            }
    Q_ASSERT(at == N);
}

bool isDfs(int dfs)
{
    return dfs == 1 || dfs == 2;
}

// The centre of the 40 MHz channel an old-form pair of 20 MHz indexes names.
int pairCentre(int a, int b)
{
    // An index counts 5 MHz steps from 4900 MHz, so 56 is 5180 and 60 is 5200. Their pair gives
    // (116 * 5 + 9800) / 2 = 5190. A pair of zeros gives 4900, which is in no table, so zero
    // padding disables nothing.
    return ((a + b) * 5 + 9800) / 2;
}

} // namespace

ConfigFreqChannelsDialog::ConfigFreqChannelsDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::ConfigFreqChannelsDialog)
{
    ui->setupUi(this);
    QHeaderView *header = ui->FreqTable->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    ui->FreqTable->setColumnWidth(0, kFrequencyColumnWidth);
    ui->FreqTable->verticalHeader()->hide();

    // Runs keep ascending frequency order even where a class recurs, as for 5670 in the next
    // table, because the order here becomes the row order.
    fillOld(m_au16Reg2Freq, {{0, {5190, 5230}}, {1, {5270, 5310, 5510, 5550, 5590, 5630, 5670}}});
    fillOld(m_au16Reg3Freq, {{0, {5190, 5230}}, {1, {5270, 5310, 5510, 5550}}, {2, {5590, 5630}}, {1, {5670}}});
    fillOld(m_au16Reg4Freq, {{0, {5190, 5230}}, {1, {5270, 5310, 5510, 5550, 5670}}, {3, {5755, 5795}}});
    fillOld(m_au16Reg5Freq, {{0, {5150, 5190, 5230, 5270, 5310, 5350, 5390, 5430, 5470, 5510, 5550, 5590, 5630, 5670}},
                             {3, {5755, 5795}}});
    fillOld(m_au16Reg6Freq, {{0, {5190, 5230}}, {1, {5270, 5310, 5510, 5550, 5590, 5630, 5670}}, {3, {5755, 5795}}});
    fillOld(m_au16Reg7Freq, {{1, {5510, 5550, 5590, 5630, 5670}}});
    fillOld(m_au16Reg11Freq, {{0, {5190, 5230}},
                              {1, {5270, 5310, 5510, 5550}},
                              {2, {5590, 5630}},
                              {1, {5670}},
                              {3, {5755, 5795, 5835}}});

    // Shared by several regions. The array behind a named initializer_list lives as long as the
    // variable, so the runs that copy it stay valid through these calls.
    const std::initializer_list<int> dfsMid = {5260, 5280, 5300, 5320, 5500, 5520, 5540,
                                               5560, 5580, 5600, 5620, 5640, 5660, 5680, 5700};
    fillApi(m_au16DEMOFreq,
            {{0, {5160, 5180, 5200, 5220, 5240}}, {1, dfsMid}, {3, {5745, 5765, 5785, 5805, 5825, 5845}}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5580, 5620, 5660, 5745, 5785, 5825});
    fillApi(m_au16FCCFreq, {{0, {5180, 5200, 5220, 5240}}, {1, dfsMid}, {3, {5745, 5765, 5785, 5805, 5825}}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5580, 5620, 5660, 5745, 5785});
    // The pairs differ from the FCC table: 5680 is primary here with 5700 as its partner, which
    // leaves 5660 without a pair.
    fillApi(m_au16EUINFreq,
            {{0, {5160, 5180, 5200, 5220, 5240}},
             {1, {5260, 5280, 5300, 5320, 5340, 5500, 5520, 5540, 5560, 5580, 5600, 5620, 5640, 5660, 5680, 5700}}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5580, 5620, 5680});
    fillApi(m_au16EUOUTFreq, {{1, {5500, 5520, 5540, 5560, 5580, 5600, 5620, 5640, 5660, 5680, 5700}}},
            {5500, 5540, 5580, 5620, 5680});
    fillApi(m_au16EUSRDFreq, {{3, {5745, 5765, 5785, 5805, 5825, 5845}}}, {5745, 5785, 5825});
    fillApi(m_au16JAPANINFreq, {{0, {5180, 5200, 5220, 5240}}, {1, dfsMid}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5580, 5620, 5660});
    fillApi(m_au16JAPANOUTFreq, {{1, {5500, 5520, 5540, 5560, 5580, 5600, 5620, 5640, 5660, 5680, 5700}}},
            {5500, 5540, 5580, 5620, 5660});
    fillApi(m_au16AUSTRALIAINFreq,
            {{0, {5160, 5180, 5200, 5220, 5240}},
             {1, {5260, 5280, 5300, 5320, 5500, 5520, 5540, 5560, 5580, 5660, 5680, 5700}},
             {3, {5745, 5765, 5785, 5805, 5825}}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5680, 5745, 5785});
    fillApi(m_au16AUSTRALIAOUTFreq,
            {{1, {5500, 5520, 5540, 5560, 5580, 5660, 5680, 5700}}, {3, {5745, 5765, 5785, 5805, 5825}}},
            {5500, 5540, 5680, 5745, 5785});
    fillApi(m_au16CANADAINFreq,
            {{0, {5180, 5200, 5220, 5240}},
             {1, {5260, 5280, 5300, 5320, 5500, 5520, 5540, 5560, 5580, 5660, 5680, 5700}},
             {3, {5745, 5765, 5785, 5805}}},
            {5180, 5220, 5260, 5300, 5500, 5540, 5660, 5745, 5785});
    fillApi(m_au16CANADAOUTFreq,
            {{1, {5260, 5280, 5300, 5320, 5500, 5520, 5540, 5560, 5580, 5660, 5680, 5700}},
             {3, {5745, 5765, 5785, 5805}}},
            {5260, 5300, 5500, 5540, 5660, 5745, 5785});
}

ConfigFreqChannelsDialog::~ConfigFreqChannelsDialog()
{
    delete ui;
}

// The counts repeat the array sizes by hand and must change with them, since callers loop up to
// the count without another bound.
void ConfigFreqChannelsDialog::getFreqTableFromRegion(OLD_REGION region, FreqDfsEnable **table, int *count)
{
    switch (region) {
    case 2: *table = m_au16Reg2Freq; *count = 9; return;
    case 3: *table = m_au16Reg3Freq; *count = 9; return;
    case 5: *table = m_au16Reg5Freq; *count = 16; return;
    case 6: *table = m_au16Reg6Freq; *count = 11; return;
    case 7: *table = m_au16Reg7Freq; *count = 5; return;
    case 11: *table = m_au16Reg11Freq; *count = 12; return;
    default: *table = m_au16Reg4Freq; *count = 9; return; // 4, 8, 9, 10 and any other code
    }
}

// Callers preset a null table and a count of 0, so an unknown region ends up with no rows.
void ConfigFreqChannelsDialog::getApiFreqTableFromRegion(API_REGION region, FreqApiDfsEnable **table, int *count)
{
    switch (region) {
    case 9: *table = m_au16DEMOFreq; *count = 26; return;
    case 10:
    case 11:
    case 12: *table = m_au16FCCFreq; *count = 24; return;
    case 13: *table = m_au16EUINFreq; *count = 21; return;
    case 14: *table = m_au16EUOUTFreq; *count = 11; return;
    case 15: *table = m_au16EUSRDFreq; *count = 6; return;
    case 16: *table = m_au16JAPANINFreq; *count = 19; return;
    case 17: *table = m_au16JAPANOUTFreq; *count = 11; return;
    case 18: *table = m_au16AUSTRALIAINFreq; *count = 22; return;
    case 19: *table = m_au16AUSTRALIAOUTFreq; *count = 13; return;
    case 20: *table = m_au16CANADAINFreq; *count = 20; return;
    case 21: *table = m_au16CANADAOUTFreq; *count = 16; return;
    default: return; // no table: the outputs stay as they are
    }
}

void ConfigFreqChannelsDialog::initTableCheckBox(int row, int column, QCheckBox **box)
{
    // The cell widget belongs to the table, and the check box to its container. Removing the row
    // deletes both, so pointers kept in rowCheckBoxes are valid only while the row exists.
    auto *container = new QWidget;
    *box = new QCheckBox(container);
    auto *layout = new QHBoxLayout(container);
    layout->addWidget(*box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(kCellMargin, kCellMargin, kCellMargin, kCellMargin);
    ui->FreqTable->setCellWidget(row, column, container);
    connect(*box, &QCheckBox::stateChanged, this, &ConfigFreqChannelsDialog::checkBoxStateChanged);
}

void ConfigFreqChannelsDialog::initTableText(int row, int column, QTableWidgetItem **item)
{
    *item = new QTableWidgetItem;
    (*item)->setFlags((*item)->flags() & ~Qt::ItemIsEditable);
    ui->FreqTable->setItem(row, column, *item);
}

void ConfigFreqChannelsDialog::clearRows()
{
    // The lists are emptied before the rows because setRowCount(0) deletes the items and check
    // boxes they point to.
    rowTexts.clear();
    rowCheckBoxes.clear();
    ui->FreqTable->setRowCount(0);
}

void ConfigFreqChannelsDialog::addRow(int frequency, int dfs, bool checked)
{
    const int row = ui->FreqTable->rowCount();
    ui->FreqTable->insertRow(row);
    ui->FreqTable->setRowHeight(row, kRowHeight);
    QTableWidgetItem *item = nullptr;
    QCheckBox *box = nullptr;
    initTableText(row, 0, &item);
    initTableCheckBox(row, 1, &box);
    QString text = QStringLiteral("%1 MHz").arg(frequency);
    if (isDfs(dfs))
        text += QLatin1String(kDfsSuffix);
    item->setText(text);
    rowTexts.append(item);
    // The box joins the list before it is ticked: ticking emits stateChanged at once, and
    // checkBoxStateChanged counts the boxes in this list.
    rowCheckBoxes.append(box);
    box->setChecked(checked);
}

void ConfigFreqChannelsDialog::setFreqChannelTable(unsigned char *list, signed char region)
{
    rowTexts.clear();
    rowCheckBoxes.clear();
    listLength = kOldFormListBytes;
    ui->BandGroupBox->hide();
    ui->FreqTable->setRowCount(0);
    oldRegion = region;
    // Copies the full kChannelListBytes, so the caller's buffer must be that long although the old
    // form uses just its first kOldFormListBytes.
    std::memcpy(channelList, list, kChannelListBytes);

    FreqDfsEnable *table = nullptr;
    int count = 0;
    getFreqTableFromRegion(region, &table, &count);
    // The tables outlive a call, so flags left by an earlier list are reset before the new one is
    // applied.
    for (int e = 0; e < count; ++e)
        table[e].enabled = 1;
    // Each index pair names one disabled 40 MHz channel; a centre that the region does not have is
    // ignored.
    for (int i = 0; i + 1 < kOldFormListBytes; i += 2) {
        const int centre = pairCentre(channelList[i], channelList[i + 1]);
        for (int e = 0; e < count; ++e)
            if (quint16(table[e].frequency) == quint16(centre)) {
                table[e].enabled = 0;
                break;
            }
    }
    ui->unicastMulticastWarningLabel->show();
    ui->broadcastWarningLabel->hide();
    for (int e = 0; e < count; ++e)
        addRow(table[e].frequency, table[e].dfs, table[e].enabled != 0);
    // Called explicitly because a row added unticked emits no signal. With everything disabled,
    // the warning and the Apply button would otherwise keep their earlier state.
    checkBoxStateChanged();
}

void ConfigFreqChannelsDialog::getFreqChannelFromTable(unsigned char *list)
{
    // Clearing the whole list first leaves zero pairs after the last disabled channel, which the
    // setter reads as nothing.
    std::memset(list, 0, kChannelListBytes);
    FreqDfsEnable *table = nullptr;
    int count = 0;
    getFreqTableFromRegion(OLD_REGION(oldRegion), &table, &count);
    const int rows = std::min(count, int(std::min(rowTexts.size(), rowCheckBoxes.size())));
    int at = 0;
    for (int row = 0; row < rows && at + 1 < kChannelListBytes; ++row) {
        if (rowCheckBoxes[row]->isChecked())
            continue;
        const int f = table[row].frequency;
        // Reverses pairCentre: 5190 gives (5190 - 4910) / 5 = 56 and (5190 - 4890) / 5 = 60, the
        // 20 MHz channels on either side of the centre. The highest table value, 5835, gives 185
        // and 189, so both fit in a byte.
        list[at] = quint8((f - 4910) / 5);
        list[at + 1] = quint8((f - 4890) / 5);
        at += 2;
    }
}

void ConfigFreqChannelsDialog::initApiFreqChannelTable(unsigned char *list, signed char byteCount, signed char region,
                                                       unsigned char band, bool show20MHz)
{
    std::memcpy(channelList, list, kChannelListBytes);
    // The count comes from the unit: never read past the 52-byte list, and
    // only whole 16-bit values.
    int bytes = std::max(0, std::min(int(byteCount), kChannelListBytes));
    // A negative count has already become 0 and one above 52 has become 52; clearing the lowest
    // bit turns 7 into 6.
    bytes &= ~1;
    listLength = qint8(bytes);
    apiRegion = region;
    // Any bandwidth other than 0 is the 20 MHz view, shown and read alike.
    bandwidth = band == 0 ? 0 : 1;
    ui->BandGroupBox->show();
    // setChecked does not emit clicked, so the radio button slots stay idle and no rows are built
    // here. The caller has to call setApiFreqChannelTable next.
    if (bandwidth != 0)
        ui->Band20MHzRadioButton->setChecked(true);
    else
        ui->Band40MHzRadioButton->setChecked(true);
    ui->Band20MHzRadioButton->setVisible(show20MHz);
}

void ConfigFreqChannelsDialog::setApiFreqChannelTable()
{
    clearRows();
    FreqApiDfsEnable *table = nullptr;
    int count = 0;
    getApiFreqTableFromRegion(API_REGION(apiRegion), &table, &count);
    if (table) {
        for (int e = 0; e < count; ++e)
            table[e].enabled = 1;
        for (int i = 0; i + 1 < listLength; i += 2) {
            // Values are little-endian in tenths of a MHz: bytes 0x58 and 0xCA give 88 + 256 * 202
            // = 51800, which matches 5180 MHz.
            const int value = channelList[i] + 256 * channelList[i + 1];
            for (int e = 0; e < count; ++e)
                if (table[e].frequency * 10 == value) {
                    table[e].enabled = 0;
                    break;
                }
        }
        // If the list disables every primary entry, the first pair is switched on again so that
        // the 40 MHz view opens with a ticked row. In the FCC table these are 5180 and 5200, shown
        // as 5190 MHz.
        if (bandwidth == 0) {
            bool anyPrimary = false;
            for (int e = 0; e < count; ++e)
                anyPrimary = anyPrimary || (table[e].primary && table[e].enabled);
            if (!anyPrimary)
                for (int e = 0; e + 1 < count; ++e)
                    if (table[e].primary) {
                        table[e].enabled = 1;
                        table[e + 1].enabled = 1;
                        break;
                    }
        }
    }
    ui->unicastMulticastWarningLabel->show();
    ui->broadcastWarningLabel->hide();
    // The 20 MHz view has one row per entry. The 40 MHz view has one per pair, labelled with the
    // centre 10 MHz above the primary and ticked only if both halves are enabled; one disabled
    // half is thus enough to untick it.
    for (int e = 0; e < count; ++e) {
        if (bandwidth != 0)
            addRow(table[e].frequency, table[e].dfs, table[e].enabled != 0);
        else if (table[e].primary && e + 1 < count)
            addRow(table[e].frequency + 10, table[e].dfs, table[e].enabled && table[e + 1].enabled);
    }
    checkBoxStateChanged();
}

void ConfigFreqChannelsDialog::getApiFreqChannelFromTable(unsigned char *list, signed char *byteCount,
                                                          unsigned char view20MHz)
{
    std::memset(list, 0, kChannelListBytes);
    FreqApiDfsEnable *table = nullptr;
    int count = 0;
    getApiFreqTableFromRegion(API_REGION(apiRegion), &table, &count);
    int k = 0;
    // Writes the low byte first, as the setter reads it. The largest table value, 5845, becomes
    // 58450 and fits in 16 bits.
    auto put = [&](int frequency) {
        const int value = frequency * 10;
        list[k] = quint8(value);
        list[k + 1] = quint8(value >> 8);
        k += 2;
    };
    const int rows = int(std::min(rowTexts.size(), rowCheckBoxes.size()));
    // k grows in even steps and the list length is even, so a free byte at k means one at k + 1
    // too. The largest table, 26 entries, fills the 52 bytes exactly in the 20 MHz view.
    for (int row = 0; table && row < rows && k < kChannelListBytes; ++row) {
        if (rowCheckBoxes[row]->isChecked())
            continue;
        // view20MHz has to match the view that built the rows, because a row number means an entry
        // in one view and a pair in the other.
        if (view20MHz) {
            if (row < count)
                put(table[row].frequency);
            continue;
        }
        // The row-th pair: the (row + 1)-th primary entry and its partner.
        int seen = -1;
        // The short circuit makes seen advance on primary entries only. Row 1 of the FCC table
        // therefore skips 5180 and 5200 and stops at 5220, writing 5220 and 5240.
        for (int e = 0; e + 1 < count; ++e)
            if (table[e].primary && ++seen == row) {
                // A pair takes four bytes and is written whole or not at all, so the list never
                // ends with half a pair.
                if (k + 3 < kChannelListBytes) {
                    put(table[e].frequency);
                    put(table[e + 1].frequency);
                }
                break;
            }
    }
    *byteCount = qint8(k);
}

bool ConfigFreqChannelsDialog::getRadioButtonChecked()
{
    // True has the same sense as a nonzero view20MHz in getApiFreqChannelFromTable.
    return ui->Band20MHzRadioButton->isChecked();
}

void ConfigFreqChannelsDialog::on_applyButton_clicked()
{
    accept();
}

void ConfigFreqChannelsDialog::on_closeButton_clicked()
{
    reject();
}

void ConfigFreqChannelsDialog::on_Band40MHzRadioButton_clicked()
{
    // Switching views rebuilds the rows from the list stored by initApiFreqChannelTable, so ticks
    // changed since then are not carried over.
    bandwidth = 0;
    setApiFreqChannelTable();
}

void ConfigFreqChannelsDialog::on_Band20MHzRadioButton_clicked()
{
    bandwidth = 1;
    setApiFreqChannelTable();
}

void ConfigFreqChannelsDialog::checkBoxStateChanged()
{
    int checked = 0;
    for (QCheckBox *box : qAsConst(rowCheckBoxes))
        if (box->isChecked())
            ++checked;
    // At least one channel has to stay enabled: with none ticked, or no rows at all, the warning
    // shows and Apply is disabled. The cap at 255 keeps the count within its one-byte field.
    checkedCount = quint8(std::min(checked, 255));
    ui->warningStatusLabel->setVisible(checked == 0);
    ui->applyButton->setEnabled(checked != 0);
}

void ConfigFreqChannelsDialog::on_selectButton_clicked()
{
    // The button's text is the only record of what the next click does, so it must match this
    // literal exactly. Each box that really changes runs checkBoxStateChanged, so disabling all of
    // them also disables Apply.
    const bool enable = ui->selectButton->text() == QLatin1String("Enable All");
    for (QCheckBox *box : qAsConst(rowCheckBoxes))
        box->setChecked(enable);
    ui->selectButton->setText(enable ? QStringLiteral("Disable All") : QStringLiteral("Enable All"));
}
