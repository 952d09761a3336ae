#pragma once

#include "device/doskcommstypes.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QTableWidgetItem;

namespace Ui {
class ConfigFreqChannelsDialog;
}

// One 40 MHz channel of an old-API unit's table.
struct FreqDfsEnable
{
    qint32 frequency; // MHz, centre of the 40 MHz channel
    qint32 dfs;       // 1 and 2 are shown as DFS channels
    quint8 enabled;
};

// One 20 MHz channel of a new-API unit's table; a primary is the lower half
// of a 40 MHz pair whose partner is the next entry.
struct FreqApiDfsEnable
{
    qint32 frequency; // MHz
    qint32 dfs;
    quint8 primary;
    quint8 enabled;
};

// "Frequency Selection": the 5 GHz channels of the unit's region, one row
// with a check box each. The unit keeps the switched-off channels; the
// dialog turns that list into check marks and back.
class ConfigFreqChannelsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kChannelListBytes = 52;
    // The old form reads 14 pairs of the unit's list.
    static constexpr int kOldFormListBytes = 28;

    explicit ConfigFreqChannelsDialog(QWidget *parent = nullptr);
    ~ConfigFreqChannelsDialog() override;

    // Old form (old-API units).
    void setFreqChannelTable(unsigned char *list, signed char region);
    void getFreqChannelFromTable(unsigned char *list);

    // New form (new-API units).
    void initApiFreqChannelTable(unsigned char *list, signed char byteCount, signed char region,
                                 unsigned char bandwidth, bool show20MHz);
    void setApiFreqChannelTable();
    void getApiFreqChannelFromTable(unsigned char *list, signed char *byteCount, unsigned char view20MHz);
    bool getRadioButtonChecked();

    void getFreqTableFromRegion(OLD_REGION region, FreqDfsEnable **table, int *count);
    void getApiFreqTableFromRegion(API_REGION region, FreqApiDfsEnable **table, int *count);

    void initTableCheckBox(int row, int column, QCheckBox **box);
    void initTableText(int row, int column, QTableWidgetItem **item);

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();
    void on_Band40MHzRadioButton_clicked();
    void on_Band20MHzRadioButton_clicked();
    void checkBoxStateChanged();
    void on_selectButton_clicked();

private:
    void clearRows();
    void addRow(int frequency, int dfs, bool checked);

    Ui::ConfigFreqChannelsDialog *ui;
    qint32 oldRegion = 0;
    qint32 apiRegion = 0;
    qint32 bandwidth = 0;
    unsigned char channelList[kChannelListBytes] = {};
    quint8 checkedCount = 0;
    qint8 listLength = 0;
    QList<QTableWidgetItem *> rowTexts;
    QList<QCheckBox *> rowCheckBoxes;

    // Working copies of the channel tables: only the enabled flags change.
    FreqDfsEnable m_au16Reg2Freq[9];
    FreqDfsEnable m_au16Reg3Freq[9];
    FreqDfsEnable m_au16Reg4Freq[9];
    FreqDfsEnable m_au16Reg5Freq[16];
    FreqDfsEnable m_au16Reg6Freq[11];
    FreqDfsEnable m_au16Reg7Freq[5];
    FreqDfsEnable m_au16Reg11Freq[12];
    FreqApiDfsEnable m_au16DEMOFreq[26];
    FreqApiDfsEnable m_au16FCCFreq[24];
    FreqApiDfsEnable m_au16EUINFreq[21];
    FreqApiDfsEnable m_au16EUOUTFreq[11];
    FreqApiDfsEnable m_au16EUSRDFreq[6];
    FreqApiDfsEnable m_au16JAPANINFreq[19];
    FreqApiDfsEnable m_au16JAPANOUTFreq[11];
    FreqApiDfsEnable m_au16AUSTRALIAINFreq[22];
    FreqApiDfsEnable m_au16AUSTRALIAOUTFreq[13];
    FreqApiDfsEnable m_au16CANADAINFreq[20];
    FreqApiDfsEnable m_au16CANADAOUTFreq[16];
};
