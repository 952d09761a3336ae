#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class SelectDoskModelDialog;
}
class QComboBox;
class serialRevHelpDialog;

// "Device Selection": names a unit whose identity cannot be read (found
// through its radio module's own USB mode or the controller's DFU
// bootloader) as one of fourteen legacy units of the Dosk line, or "Other",
// and says whether this utility can upgrade it. The choice is a selection
// index, the same numbers as the entries of the main window's model combo.
class SelectDoskModelDialog : public QDialog
{
    Q_OBJECT

public:
    // Selection indexes 0 to 13 name a unit; this one names none.
    static constexpr int kOtherIndex = 14;
    // Entries of the model combo.
    enum ModelEntry { MODEL_DOSK = 0, MODEL_DOSK_PRO = 1, MODEL_DOSK_2000 = 2 };
    // Entries of the side-and-interface combo while all four are present.
    enum RxTxEntry { RXTX_SDI_TX = 0, RXTX_SDI_RX = 1, RXTX_HDMI_TX = 2, RXTX_HDMI_RX = 3 };
    // Fragment of the download page that lists the older utility.
    static constexpr const char *kDownloadFragment = "dosk";

    explicit SelectDoskModelDialog(QWidget *parent = nullptr);
    ~SelectDoskModelDialog() override;

    // Puts the combos in the state of a selection index (any index outside
    // 0 to 13 leaves no model chosen), then applies the visibility rule.
    void setSelectedDoskModel(int index);
    // The selection index of the combos' present state.
    int getSelectedDoskModel();
    // The units that only the older utility upgrades: entry 0 of each
    // revision combo, the choices that show the not-upgradeable note.
    static bool isForTheOlderUtility(int index);

    // "http://" + the web site host + "/pages/downloads#dosk".
    static QString downloadPageUrl();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();
    void on_helpButton_clicked();
    void on_origDoskComboBox_activated(int index);
    void on_origDoskRxTxComboBox_activated(int index);
    void on_origDoskProSDITxRevComboBox_activated(int index);
    void on_origDoskProSDIRxRevComboBox_activated(int index);
    void on_origDoskPro2KTxRevComboBox_activated(int index);
    void on_warningNotUpgradeableLabel_linkActivated(const QString &link);

private:
    // Steps 1 and 2 of the visibility rule: the side entries model allows.
    void fitRxTxEntries(int model);
    // Which revision combo, if any, belongs to model and side entry.
    QComboBox *revisionComboFor(int model, int side) const;
    void applyVisibilityRule(int model);
    void applyNoteRule(int revisionEntry);

    Ui::SelectDoskModelDialog *ui;
    serialRevHelpDialog *helpDialog;
};
