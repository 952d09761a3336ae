/*
 * Holds three hand-kept tables: the form's widgets, the signals that must reach a handler, and the
 * slots excused from having one. The widget rows tie themselves to the generated Ui_updatesdialog
 * through its member names, while class, parent, position and style are plain values to be
 * compared at run time. A row's style is a short key that has to be looked up in styles() before
 * it means anything, and object names link the widget rows to the handler rows. The tables are
 * built on first use and then stay constant, so a reader can keep pointers into them. A deliberate
 * change to the form has to be made in its .ui file and here as well.
 */
#pragma once

// What the main form must hold, written out independently of
// ui/updatesdialog.ui (the form's only source, edited in Qt Designer), so an
// edit that moves, renames or restyles a widget the design fixes is caught.

#include "ui_updatesdialog.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace formspec {

// One row of the table, filled by position through the macros below, so the order of the fields is
// part of the contract. Moving a field of another type stops the build, but swapping two of the
// const char pointers, such as cls and parent, still compiles and silently mixes up their values.
// The pointers refer to string literals: nothing here owns or frees them, and copying a Widget is
// cheap.
struct Widget {
    // Made from the member name by the macros, so it can't differ from the member that offset
    // refers to. The generated code gives a widget the same object name, which is why this string
    // also serves for findChild(), for the parent field of other rows and for matching rows of
    // handlers().
    const char *name;
    // Counted in bytes from the start of a Ui_updatesdialog object, and what lies there is a
    // pointer to the widget, not the widget itself. Add it to the address of that object only: if
    // a window holds or inherits the form class, convert to Ui_updatesdialog first, or the sum
    // points into something else. The pointer has a value only after setupUi() has run.
    std::size_t offset;  // of its pointer in Ui_updatesdialog
    // The exact class, as metaObject()->className() reports it. A check with inherits() would be
    // weaker: a page row says "QWidget", which every widget inherits, so a page turned into a
    // group box would still pass.
    const char *cls;
    // "updatesdialog" is the dialog itself and has no row of its own. For a tab page this names
    // the QTabWidget, but Qt puts such pages into a stacked widget inside the tab widget, so
    // parentWidget() on pairingTab does not give doskOptionsTabs directly. Pages of a
    // QStackedWidget do have it as their direct parent. Where the two stacked widgets sit matters
    // to shot::renderPages() too: it looks for them only among the direct children of a tab page,
    // so wrapping one in a group box would leave a single picture for that tab.
    const char *parent;  // object name of the widget it sits in
    // Relative to the parent, not to the dialog: fwVerLabel at (10, 30) in fwInfoGroupBox at (20,
    // 90) is at (30, 120) on its page. The values are x, y, width and height. Test with isNull()
    // before comparing, since a default QRect() stands for "not fixed" and is not a demand for an
    // empty rectangle.
    QRect geometry;      // null: not fixed by the design
    // Three cases that must be kept apart. Test for nullptr before turning this into a QString: a
    // QString made from a null pointer compares equal to an empty one, so "not fixed" would turn
    // into "must have no style sheet" and fail for widgets whose style was left open.
    const char *style;   // key of its style sheet, "" none, nullptr not fixed
    // The font set as a property of the widget, separate from what its style sheet says, so it
    // can't be worked out from the style key: groupBox has "G14" with 0 while the other "G14"
    // boxes have 'b'. The empty value is the number 0, not the character '0'.
    char font;           // 'b' bold Arial, 'i' italic Arial, 0 none set
};

// Style sheets by key.
inline const QHash<QString, QString> &styles()
{
    // The number in a key is the font size in pixels, as in "S11" or "R18", except that "C0" sets
    // no font and "G13" and "G14" give the size of the group box title: both set the box itself to
    // 13px and differ only in the title. The spacing belongs to the value, since a plain string
    // comparison sees it: "O11" has rgb(250,100,0) without spaces and "R12" has rgb(255, 0, 0)
    // with them. Neighbouring literals are joined by the compiler, so "G13" is one string of two
    // rules with a line break between them.
    static const QHash<QString, QString> s = {
        {"S11", "font-size: 11px; font-family: \"Arial\";"},
        {"S12", "font-size: 12px; font-family: \"Arial\";"},
        {"S14", "font-size: 14px; font-family: \"Arial\";"},
        {"S16", "font-size: 16px; font-family: \"Arial\";"},
        {"S22", "font-size: 22px; font-family: \"Arial\";"},
        {"I12", "font-size: 12px; font-family: \"Arial\"; font-style: italic;"},
        {"B12", "font-size: 12px; font-family: \"Arial\"; font-weight: bold;"},
        {"B13", "font-size: 13px; font-family: \"Arial\"; font-weight: bold;"},
        {"B14", "font-size: 14px; font-family: \"Arial\"; font-weight: bold;"},
        {"O11", "font-size: 11px; font-family: \"Arial\"; font-style: italic; color: rgb(250,100,0);"},
        {"R12", "font-size: 12px; font-family: \"Arial\"; font-style: italic; color: rgb(255, 0, 0);"},
        {"R18", "font-size: 18px; font-family: \"Arial\"; font-style: Bold; color: rgb(255, 0, 0);"},
        {"T12", "font-size: 12px; font-family: \"Arial\"; alternate-background-color: rgba(0, 0, 0, 5);"},
        {"C0", "combobox-popup: 0;"},
        {"G13", "QGroupBox { font: bold 13px; }\n"
                "QGroupBox::title { font-size: 13px; font-family: \"Arial\"; font-weight: \"bold\"; }"},
        {"G14", "QGroupBox { font: bold 13px; }\n"
                "QGroupBox::title { font-size: 14px; font-family: \"Arial\"; font-weight: \"bold\"; }"},
        {"UPD", "QPushButton { background-color: rgba(243,243,243,255); border-style: outset; "
                "border-width: 1px; border-radius: 8px; border-color: rgba(0,0,0,120); "
                "font: 12px \"Arial\"; color: rgb(14, 118, 255); padding: 3px; }\n"
                "QPushButton:hover { background-color: rgba(222,222,222,255); }\n"
                "QPushButton:pressed { background-color: rgba(210,210,210,255); border-style: inset; }"},
    };
    // The table is static, so the reference stays good until the program ends, and being const it
    // can't gain an entry through a lookup. An unknown key doesn't fail, though: value() returns
    // an empty QString for it, so a mistyped key in a row looks like a widget without a style
    // sheet unless contains() is asked first.
    return s;
}

// A widget whose place is fixed. The name is used twice, as text and as a member of
// Ui_updatesdialog: FW(upgradeBtn, ...) gives the name "upgradeBtn" and the offset of
// ui.upgradeBtn. A widget renamed or deleted in the form therefore stops the build at its row
// instead of failing a check later. Class, parent and style are only strings, so a slip in them
// shows up at run time. The macros are undefined again after the table, to keep such short names
// out of the files that include this header.
#define FW(n, cls, parent, x, y, w, h, style, font) \
    Widget{#n, offsetof(Ui_updatesdialog, n), cls, parent, QRect(x, y, w, h), style, font}
// A widget of a page this edition never shows: named, placed by the implementer.
#define FN(n, cls, parent, style) Widget{#n, offsetof(Ui_updatesdialog, n), cls, parent, QRect(), style, 0}
// A page of the tab widget or of a stacked widget. It has no geometry to fix because the container
// sizes its pages itself, and what a container holds is a plain QWidget here, without a style
// sheet or font of its own. The order of the pages under one parent is also their index, which
// shows in the picture names: upgradeTab is the fourth tab, index 3, and its first page is 0, so
// formshot writes form-3-upgradeTab-00-advancedUpdatePage.png.
#define FP(n, parent) Widget{#n, offsetof(Ui_updatesdialog, n), "QWidget", parent, QRect(), "", 0}

// Every widget of the form in the order setupUi creates it.
inline const std::vector<Widget> &widgets()
{
    // A parent's row stands above those of its children, so one pass from the top meets each
    // container first. The order matters on screen too, because Qt stacks a newer sibling above an
    // older one: doskOptionsTabs covers y 110 to 550 (110 + 441 - 1), and warningStatusLabel,
    // created later, starts at y 540 and so lies over its lower edge. Equal rectangles are no
    // copying slip either: selectFanModeButton and setTxNameButton share (40, 120, 221, 32), and
    // scanningConnectedDevicesLabel and pairingConnectedDevicesLabel share (120, 90, 361, 71).
    static const std::vector<Widget> w = {
        FW(doskOptionsTabs, "QTabWidget", "updatesdialog", 20, 110, 611, 441, "", 0),

        // Pairing
        FP(pairingTab, "doskOptionsTabs"),
        FW(pairingStackedWidget, "QStackedWidget", "pairingTab", 0, 0, 601, 411, "", 0),
        FP(pairingStackPageRx, "pairingStackedWidget"),
        FW(pairingRxGroupBox, "QGroupBox", "pairingStackPageRx", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel, "QLabel", "pairingRxGroupBox", "S12"),
        FN(rxPairingInstructionsLabel, "QLabel", "pairingRxGroupBox", "S12"),
        FN(pairingSelectTxBtn, "QPushButton", "pairingRxGroupBox", nullptr),
        FN(pairingScanForTxBtn, "QPushButton", "pairingRxGroupBox", nullptr),
        FN(txPairSdiImageLabel, "QLabel", "pairingRxGroupBox", nullptr),
        FN(txPairHdmiImageLabel, "QLabel", "pairingRxGroupBox", nullptr),
        FP(pairingStackedPageTx, "pairingStackedWidget"),
        FW(pairingTxGroupBox, "QGroupBox", "pairingStackedPageTx", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_2, "QLabel", "pairingTxGroupBox", "S12"),
        FN(txPairingInstructionsLabel_2, "QLabel", "pairingTxGroupBox", "S12"),
        FN(pairingStartRegistrationBtn, "QPushButton", "pairingTxGroupBox", nullptr),
        FP(pairingStackedPageUseRx, "pairingStackedWidget"),
        FW(pairingTxGroupBox_2, "QGroupBox", "pairingStackedPageUseRx", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_3, "QLabel", "pairingTxGroupBox_2", "S12"),
        FN(txPairingInstructionsLabel_3, "QLabel", "pairingTxGroupBox_2", "S12"),
        FP(pairingStackedPageNextGen, "pairingStackedWidget"),
        FW(pairingTxGroupBox_3, "QGroupBox", "pairingStackedPageNextGen", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_4, "QLabel", "pairingTxGroupBox_3", "S12"),
        FN(rxPairingInstructionsLabel_2, "QLabel", "pairingTxGroupBox_3", "S12"),
        FN(txPairHdmiImageLabel_2, "QLabel", "pairingTxGroupBox_3", nullptr),
        FP(pairingStackedPageOld2KRx, "pairingStackedWidget"),
        FW(pairingRxGroupBox_2, "QGroupBox", "pairingStackedPageOld2KRx", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_5, "QLabel", "pairingRxGroupBox_2", "S12"),
        FN(rxPairingInstructionsLabel_3, "QLabel", "pairingRxGroupBox_2", "S12"),
        FN(pairingSelectTx2KBtn, "QPushButton", "pairingRxGroupBox_2", nullptr),
        FN(pairingScanForTx2KBtn, "QPushButton", "pairingRxGroupBox_2", nullptr),
        FP(pairingStackedPageAwaitingInfo, "pairingStackedWidget"),
        FW(pairingRxGroupBox_3, "QGroupBox", "pairingStackedPageAwaitingInfo", 20, 10, 561, 391, "G14", 'b'),
        FW(awaitingModelInfoLabel, "QLabel", "pairingRxGroupBox_3", 10, 20, 541, 101, "S12", 0),
        FP(pairingStackedPagePleaseConnect, "pairingStackedWidget"),
        FW(pairingRxGroupBox_4, "QGroupBox", "pairingStackedPagePleaseConnect", 20, 10, 561, 391, "G14", 'b'),
        FN(usbConnectAndPowerTitleLabel, "QLabel", "pairingRxGroupBox_4", "S12"),
        FN(usbConnectAndPowerLabel_gen2, "QLabel", "pairingRxGroupBox_4", "S12"),
        FN(usbConnectAndPowerLabel, "QLabel", "pairingRxGroupBox_4", "S12"),
        FN(usbConnectAndPowerLabel_gen3, "QLabel", "pairingRxGroupBox_4", "S12"),
        FN(usbConnectAndPowerLabel_gen4, "QLabel", "pairingRxGroupBox_4", "S12"),
        FP(pairingStackedPageNoPairing, "pairingStackedWidget"),
        FW(pairingRxGroupBox_5, "QGroupBox", "pairingStackedPageNoPairing", 20, 10, 561, 391, "G14", 'b'),
        FN(usbConnectAndPowerLabel_3, "QLabel", "pairingRxGroupBox_5", "S12"),
        FP(pairingStackedGenericPageNewGen, "pairingStackedWidget"),
        FW(pairingTxGroupBox_4, "QGroupBox", "pairingStackedGenericPageNewGen", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_7, "QLabel", "pairingTxGroupBox_4", "S12"),
        FN(rxPairingInstructionsLabel_5, "QLabel", "pairingTxGroupBox_4", "S12"),
        FN(wiredPairingModeButton, "QPushButton", "pairingTxGroupBox_4", nullptr),
        FN(unpairAllButton_ThirdGen, "QPushButton", "pairingTxGroupBox_4", nullptr),
        FN(rxPairingInstructionsLabel_unpairAll, "QLabel", "pairingTxGroupBox_4", "S12"),
        FP(wiredPairingPage, "pairingStackedWidget"),
        FW(connectedDevicesTableWidget, "QTableWidget", "wiredPairingPage", 20, 190, 561, 171, "T12", 0),
        FW(startWiredPairingButton, "QPushButton", "wiredPairingPage", 409, 370, 151, 32, "S12", 0),
        FW(cancelWiredPairingButton, "QPushButton", "wiredPairingPage", 40, 370, 114, 32, "S12", 0),
        FW(scanningConnectedDevicesLabel, "QLabel", "wiredPairingPage", 120, 90, 361, 71, "S16", 0),
        FW(pairingConnectedDevicesLabel, "QLabel", "wiredPairingPage", 120, 90, 361, 71, "S16", 0),
        FW(pairingConnectedDevicesLabel_2, "QLabel", "wiredPairingPage", 110, 20, 380, 71, "S22", 0),
        FP(pairingStackedPageNewGen, "pairingStackedWidget"),
        FW(pairingTxGroupBox_5, "QGroupBox", "pairingStackedPageNewGen", 20, 10, 561, 391, "G14", 'b'),
        FN(pairingWarningLabel_8, "QLabel", "pairingTxGroupBox_5", "S12"),
        FN(rxPairingInstructionsLabel_6, "QLabel", "pairingTxGroupBox_5", "S12"),
        FN(txPairHdmiImageLabel_5, "QLabel", "pairingTxGroupBox_5", nullptr),
        FN(cancelWirelessPairingButton, "QPushButton", "pairingTxGroupBox_5", nullptr),
        FN(pairModeButton, "QPushButton", "pairingTxGroupBox_5", nullptr),
        FP(pairingStackedGenericPageDosk4K, "pairingStackedWidget"),
        FW(pairingTxGroupBox_6, "QGroupBox", "pairingStackedGenericPageDosk4K", 20, 10, 561, 371, "G14", 'b'),
        FW(rxPairingInstructionsLabel_7, "QLabel", "pairingTxGroupBox_6", 10, 20, 531, 311, "S12", 0),
        FW(wiredPairingModeButton_2, "QPushButton", "pairingTxGroupBox_6", 190, 140, 120, 30, "S12", 0),
        FW(unpairAllButton, "QPushButton", "pairingTxGroupBox_6", 389, 300, 121, 31, "S12", 0),
        FP(page, "pairingStackedWidget"),
        FW(groupBox, "QGroupBox", "page", 0, 10, 601, 401, "G14", 0),
        FW(usbConnectAndPowerLabel_2, "QLabel", "groupBox", 300, 36, 271, 51, "S12", 0),
        FW(usbConnectAndPowerTitleLabel_2, "QLabel", "groupBox", 20, 25, 261, 71, "S12", 0),

        // Settings
        FP(settingsTab, "doskOptionsTabs"),
        FW(settingsGroupBox, "QGroupBox", "settingsTab", 150, 20, 301, 361, "G13", 'b'),
        FW(selectFreqChannelsButton, "QPushButton", "settingsGroupBox", 40, 80, 221, 32, "S12", 0),
        FW(selectRegionButton, "QPushButton", "settingsGroupBox", 40, 40, 221, 32, "S12", 0),
        FW(selectFanModeButton, "QPushButton", "settingsGroupBox", 40, 120, 221, 32, "S12", 0),
        FW(setAudioPhaseButton, "QPushButton", "settingsGroupBox", 40, 240, 221, 32, "S12", 0),
        FW(setTxNameButton, "QPushButton", "settingsGroupBox", 40, 120, 221, 32, "S12", 0),
        FW(setHighQualityModeButton, "QPushButton", "settingsGroupBox", 40, 160, 221, 32, "S12", 0),
        FW(setBroadcastModeButton, "QPushButton", "settingsGroupBox", 40, 200, 221, 32, "S12", 0),

        // Color Processing
        FP(colorProcessingTab, "doskOptionsTabs"),
        FW(loadLutGroupBox, "QGroupBox", "colorProcessingTab", 12, 4, 470, 105, nullptr, 0),
        FN(loadLutUploadCheckBox, "QCheckBox", "loadLutGroupBox", nullptr),
        FN(loadLutFilenameLineEdit, "QLineEdit", "loadLutGroupBox", nullptr),
        FN(label, "QLabel", "loadLutGroupBox", nullptr),
        FN(loadLutBrowseBtn, "QPushButton", "loadLutGroupBox", nullptr),
        FN(openPlayerBtn, "QPushButton", "loadLutGroupBox", nullptr),
        FW(editPresetsGroupBox, "QGroupBox", "colorProcessingTab", 12, 110, 581, 291, nullptr, 0),
        FW(editPresetsTableWidget, "QTableWidget", "editPresetsGroupBox", 10, 27, 461, 215, "", 0),
        FN(editPresetsUpBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsDownBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsAddBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsModifyBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsDeleteBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsLoadBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsApplyBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsSyncBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(editPresetsResetBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FN(loadLutUploadBtn, "QPushButton", "editPresetsGroupBox", nullptr),
        FW(colorProcessingLabel, "QLabel", "colorProcessingTab", 69, 87, 461, 51, "S14", 0),
        FW(controlLutGroupBox, "QGroupBox", "colorProcessingTab", 482, 4, 111, 105, nullptr, 0),
        FN(loadLutSplitBtn, "QPushButton", "controlLutGroupBox", nullptr),
        FN(loadLutOnBtn, "QPushButton", "controlLutGroupBox", nullptr),
        FN(loadLutOffBtn, "QPushButton", "controlLutGroupBox", nullptr),

        // Upgrade
        FP(upgradeTab, "doskOptionsTabs"),
        FW(upgradeStackedWidget, "QStackedWidget", "upgradeTab", 0, 0, 601, 411, "", 0),
        FP(advancedUpdatePage, "upgradeStackedWidget"),
        FW(upgradeBtn, "QPushButton", "advancedUpdatePage", 430, 370, 151, 31, "S12", 0),
        FW(fwpackageTreeWidget, "QTreeWidget", "advancedUpdatePage", 310, 20, 271, 151, "S11", 0),
        FW(loadAndUpgradeLabel, "QLabel", "advancedUpdatePage", 10, 10, 291, 20, "B13", 'b'),
        FW(tableWidget, "QTableWidget", "advancedUpdatePage", 20, 190, 561, 171, "T12", 0),
        FW(updateFromFileBtn, "QPushButton", "advancedUpdatePage", 200, 40, 101, 31, "S12", 0),
        FW(checkUpdatesBtn, "QPushButton", "advancedUpdatePage", 100, 40, 91, 31, "S12", 0),
        FW(fwInfoGroupBox, "QGroupBox", "advancedUpdatePage", 20, 90, 271, 81, "G13", 'b'),
        FW(fwVerLabel, "QLabel", "fwInfoGroupBox", 10, 30, 251, 20, "I12", 'i'),
        FW(deviceCompatibleLabel, "QLabel", "fwInfoGroupBox", 10, 50, 251, 20, "I12", 'i'),
        FW(simplifyUpgradeOptionsBtn, "QPushButton", "advancedUpdatePage", 20, 370, 151, 31, "", 0),
        FW(radioVerDelayLabel, "QLabel", "advancedUpdatePage", 170, 360, 261, 51, "O11", 'i'),
        FW(s2_modelComboBox, "QComboBox", "advancedUpdatePage", 10, 40, 81, 31, "C0", 0),
        FW(recoveryUpgradeBtn, "QPushButton", "advancedUpdatePage", 230, 370, 151, 31, "S12", 0),
        FP(wizardUpgradePage1, "upgradeStackedWidget"),
        FW(s1_loadLabel, "QLabel", "wizardUpgradePage1", 30, 10, 551, 20, "B14", 'b'),
        FW(s1_updateFromFileBtn, "QPushButton", "wizardUpgradePage1", 351, 43, 131, 31, "S12", 0),
        FW(s1_checkUpdatesBtn, "QPushButton", "wizardUpgradePage1", 211, 43, 131, 31, "S12", 0),
        FW(s1_fwInfoGroupBox, "QGroupBox", "wizardUpgradePage1", 50, 90, 511, 261, "G13", 'b'),
        FW(s1_fwVerLabel, "QLabel", "s1_fwInfoGroupBox", 10, 28, 491, 20, "I12", 'i'),
        FW(s1_releaseNotesTextBrowser, "QTextBrowser", "s1_fwInfoGroupBox", 20, 75, 471, 126, "S11", 0),
        FW(s1_deviceCompatibleLabel, "QLabel", "s1_fwInfoGroupBox", 180, 55, 311, 20, "I12", 'i'),
        FW(s1_releaseNotesLabel, "QLabel", "s1_fwInfoGroupBox", 20, 55, 151, 20, "B12", 'b'),
        FW(s1_advancedUpgradeOptionsBtn, "QPushButton", "s1_fwInfoGroupBox", 15, 215, 151, 31, "", 0),
        FW(s1_nextBtn, "QPushButton", "wizardUpgradePage1", 450, 370, 131, 31, "S12", 0),
        FW(s1_nextBtnLabel, "QLabel", "wizardUpgradePage1", 30, 370, 411, 31, "I12", 'i'),
        FW(s1_modelComboBox, "QComboBox", "wizardUpgradePage1", 120, 43, 80, 31, "C0", 0),
        FP(wizardUpgradePage2, "upgradeStackedWidget"),
        FW(s2_backBtn, "QPushButton", "wizardUpgradePage2", 20, 370, 131, 31, "S12", 0),
        FW(s2_upgradeLabel, "QLabel", "wizardUpgradePage2", 30, 10, 551, 20, "B14", 'b'),
        FW(s2_backBtnLabel, "QLabel", "wizardUpgradePage2", 160, 370, 401, 31, "I12", 'i'),
        FW(s2_doskDeviceFwInfoGroupBox, "QGroupBox", "wizardUpgradePage2", 50, 50, 511, 301, "G13", 'b'),
        FW(s2_doskDeviceFwInfoLabel, "QLabel", "s2_doskDeviceFwInfoGroupBox", 10, 20, 491, 231, "S12", 0),
        FW(s2_upgradeBtn, "QPushButton", "s2_doskDeviceFwInfoGroupBox", 345, 255, 151, 31, "S12", 0),
        FW(s2_advancedUpgradeOptionsBtn, "QPushButton", "s2_doskDeviceFwInfoGroupBox", 15, 255, 151, 31, "", 0),
        FW(recoveryUpgradeBtn_2, "QPushButton", "s2_doskDeviceFwInfoGroupBox", 180, 255, 151, 31, "S12", 0),

        // Screen Controls
        FP(screenKeysTab, "doskOptionsTabs"),
        FW(navCtrlsGroupBox, "QGroupBox", "screenKeysTab", 140, 150, 251, 251, "G13", 'b'),
        FW(irCmdDownBtn, "QPushButton", "navCtrlsGroupBox", 90, 170, 71, 71, "", 0),
        FW(irCmdSelectBtn, "QPushButton", "navCtrlsGroupBox", 90, 90, 71, 71, "", 0),
        FW(irCmdLeftBtn, "QPushButton", "navCtrlsGroupBox", 10, 90, 71, 71, "", 0),
        FW(irCmdRightBtn, "QPushButton", "navCtrlsGroupBox", 170, 90, 71, 71, "", 0),
        FW(irCmdUpBtn, "QPushButton", "navCtrlsGroupBox", 90, 10, 71, 71, "", 0),
        FW(inputCtrlsGroupBox, "QGroupBox", "screenKeysTab", 410, 50, 171, 351, "G13", 'b'),
        FW(irCmdInput8Btn, "QPushButton", "inputCtrlsGroupBox", 90, 260, 71, 71, "", 0),
        FW(irCmdInput5Btn, "QPushButton", "inputCtrlsGroupBox", 90, 20, 71, 71, "", 0),
        FW(irCmdInput3Btn, "QPushButton", "inputCtrlsGroupBox", 10, 180, 71, 71, "", 0),
        FW(irCmdInput6Btn, "QPushButton", "inputCtrlsGroupBox", 90, 100, 71, 71, "", 0),
        FW(irCmdInput2Btn, "QPushButton", "inputCtrlsGroupBox", 10, 100, 71, 71, "", 0),
        FW(irCmdInput7Btn, "QPushButton", "inputCtrlsGroupBox", 90, 180, 71, 71, "", 0),
        FW(irCmdInput1Btn, "QPushButton", "inputCtrlsGroupBox", 10, 20, 71, 71, "", 0),
        FW(irCmdInput4Btn, "QPushButton", "inputCtrlsGroupBox", 10, 260, 71, 71, "", 0),
        FW(menuCtrlsGroupBox, "QGroupBox", "screenKeysTab", 30, 50, 91, 351, "G13", 'b'),
        FW(irCmdOpenBtn, "QPushButton", "menuCtrlsGroupBox", 10, 20, 71, 71, "", 0),
        FW(irCmdEscBtn, "QPushButton", "menuCtrlsGroupBox", 10, 100, 71, 71, "", 0),
        FW(irCmdAddBtn, "QPushButton", "menuCtrlsGroupBox", 10, 180, 71, 71, "", 0),
        FW(irCmdDeleteBtn, "QPushButton", "menuCtrlsGroupBox", 10, 260, 71, 71, "", 0),
        FW(topCtrlsGroupBox, "QGroupBox", "screenKeysTab", 140, 50, 251, 91, "G13", 'b'),
        FW(irCmdStatusBtn, "QPushButton", "topCtrlsGroupBox", 130, 10, 71, 71, "", 0),
        FW(irCmdSetupBtn, "QPushButton", "topCtrlsGroupBox", 50, 10, 71, 71, "", 0),
        FW(warningLabel, "QLabel", "screenKeysTab", 30, 0, 551, 51, "S12", 0),

        // Frequency Presets
        FP(tab, "doskOptionsTabs"),
        FW(SendFreqPresetBtn, "QPushButton", "tab", 380, 190, 111, 61, "", 0),
        FW(AddFreqPresetBtn, "QPushButton", "tab", 380, 30, 111, 61, "", 0),
        FW(RemoveFreqPresetBtn, "QPushButton", "tab", 380, 260, 111, 61, "", 0),
        FW(ReadFreqPresetBtn, "QPushButton", "tab", 380, 120, 111, 61, "", 0),
        FW(FormatFreqPresetBtn, "QPushButton", "tab", 380, 330, 111, 61, "", 0),
        FW(addFreqPreset_Freq_Line, "QLineEdit", "tab", 150, 70, 171, 20, "", 0),
        FW(freqPresetTableWidget, "QTableWidget", "tab", 130, 140, 241, 241, "", 0),
        FW(addFreqPreset_Name_Line, "QLineEdit", "tab", 150, 40, 171, 20, "", 0),
        FW(AddFreqPreset_NameLabel, "QLabel", "tab", 330, 40, 41, 16, "", 0),
        FW(AddFreqPreset_Title, "QLabel", "tab", 160, 20, 151, 16, "", 0),
        FW(AddFreqPreset_FreqLabel, "QLabel", "tab", 330, 70, 41, 16, "", 0),
        FW(LoadedFreqPreset_Title, "QLabel", "tab", 150, 120, 201, 16, "", 0),

        // Status
        FP(statusDebugTab, "doskOptionsTabs"),
        FW(debugOutputGroupBox, "QGroupBox", "statusDebugTab", 20, 10, 561, 351, "G14", 'b'),
        FW(debugOutputTextBrowser, "QTextBrowser", "debugOutputGroupBox", 10, 30, 541, 311, "S11", 0),
        FW(sendMessageBtn, "QPushButton", "statusDebugTab", 230, 370, 141, 31, "", 0),

        // About
        FP(aboutTab, "doskOptionsTabs"),
        FW(aboutGroupBox, "QGroupBox", "aboutTab", 20, 20, 561, 141, "G14", 'b'),
        FW(aboutCopyrightLabel, "QLabel", "aboutGroupBox", 140, 30, 411, 20, "I12", 'i'),
        FW(aboutCopyrightTitleLabel, "QLabel", "aboutGroupBox", 10, 30, 111, 20, "S12", 0),
        FW(aboutVersionTitleLabel, "QLabel", "aboutGroupBox", 10, 50, 111, 20, "S12", 0),
        FW(aboutVersionLabel, "QLabel", "aboutGroupBox", 140, 40, 411, 41, "I12", 'i'),
        FW(aboutDiagnosticsBtn, "QPushButton", "aboutGroupBox", 460, 10, 91, 21, "S12", 0),
        FW(aboutVersionTitleLabel_Branch, "QLabel", "aboutGroupBox", 10, 70, 111, 20, "S12", 0),
        FW(aboutVersionLabel_Branch, "QLabel", "aboutGroupBox", 140, 60, 411, 41, "I12", 'i'),
        FW(aboutVersionTitleLabel_Branch_2, "QLabel", "aboutGroupBox", 10, 90, 111, 20, "S12", 0),
        FW(aboutVersionTitleLabel_Branch_3, "QLabel", "aboutGroupBox", 10, 110, 111, 20, "S12", 0),
        FW(aboutVersionLabel_BuildNumber, "QLabel", "aboutGroupBox", 140, 80, 411, 41, "I12", 'i'),
        FW(aboutVersionLabel_CommitHash, "QLabel", "aboutGroupBox", 140, 100, 411, 41, "I12", 'i'),
        FW(licenseGroupBox, "QGroupBox", "aboutTab", 20, 170, 561, 231, "G14", 'b'),
        FW(licenseTextBrowser, "QTextBrowser", "licenseGroupBox", 10, 20, 541, 201, "S11", 0),

        // Logs
        FP(logsTab, "doskOptionsTabs"),
        FW(logGroupBox, "QGroupBox", "logsTab", 0, 130, 601, 271, "G14", 'b'),
        FW(logTextBrowser, "QTextBrowser", "logGroupBox", 10, 30, 581, 231, "S11", 0),
        FW(traceLogPrintCheckBox, "QCheckBox", "logGroupBox", 470, 9, 121, 21, "", 0),
        FW(logSetupGroupBox, "QGroupBox", "logsTab", 0, 0, 601, 131, "", 0),
        FW(appTraceFilenameLineEdit, "QLineEdit", "logSetupGroupBox", 94, 20, 200, 20, "", 0),
        FW(label_2, "QLabel", "logSetupGroupBox", 12, 20, 81, 16, "", 0),
        FW(appTraceFileBrowseBtn, "QPushButton", "logSetupGroupBox", 300, 19, 91, 23, "", 0),
        FW(label_3, "QLabel", "logSetupGroupBox", 430, 10, 91, 20, "", 0),
        FW(traceLevelComboBox, "QComboBox", "logSetupGroupBox", 432, 30, 81, 21, "S12", 0),
        FW(traceLogFileBrowseBtn, "QPushButton", "logSetupGroupBox", 300, 80, 91, 23, "", 0),
        FW(label_4, "QLabel", "logSetupGroupBox", 46, 78, 51, 16, "", 0),
        FW(traceLogFilenameLineEdit, "QLineEdit", "logSetupGroupBox", 94, 78, 200, 20, "", 0),
        FW(traceLogStartBtn, "QPushButton", "logSetupGroupBox", 430, 80, 91, 23, "", 0),
        FW(label_5, "QLabel", "logSetupGroupBox", 12, 49, 81, 16, "", 0),
        FW(macTraceFilenameLineEdit, "QLineEdit", "logSetupGroupBox", 94, 49, 200, 20, "", 0),
        FW(macTraceFileBrowseBtn, "QPushButton", "logSetupGroupBox", 300, 48, 91, 23, "", 0),
        FW(appTraceLogEnableCheckBox, "QCheckBox", "logSetupGroupBox", 100, 104, 121, 21, "", 0),
        FW(macTraceLogEnableCheckBox, "QCheckBox", "logSetupGroupBox", 230, 104, 121, 21, "", 0),

        // Outside the tabs
        FW(doskInfoGroupBox, "QGroupBox", "updatesdialog", 20, 10, 351, 91, "G13", 'b'),
        FW(deviceTypeLabel, "QLabel", "doskInfoGroupBox", 170, 23, 201, 20, "I12", 'i'),
        FW(deviceTypeTitleLabel, "QLabel", "doskInfoGroupBox", 10, 23, 151, 20, "S12", 0),
        FW(serialNumTitleLabel, "QLabel", "doskInfoGroupBox", 10, 43, 151, 20, "S12", 0),
        FW(serialNumLabel, "QLabel", "doskInfoGroupBox", 170, 43, 201, 20, "I12", 'i'),
        FW(connectionStatusLabel, "QLabel", "doskInfoGroupBox", 170, 63, 201, 20, "I12", 'i'),
        FW(connectionStatusTitleLabel, "QLabel", "doskInfoGroupBox", 10, 63, 151, 20, "S12", 0),
        FW(origDoskComboBox, "QComboBox", "doskInfoGroupBox", 20, 28, 311, 31, "S12", 0),
        FW(doskLogoLabel, "QLabel", "updatesdialog", 380, 20, 261, 91, "", 0),
        FW(warningStatusLabel, "QLabel", "updatesdialog", 10, 540, 481, 61, "R12", 'i'),
        FW(doskManageUpdateBtn, "QPushButton", "updatesdialog", 501, 7, 131, 25, "UPD", 0),
        FW(internalUseStatusLabel, "QLabel", "updatesdialog", 204, 550, 241, 51, "R18", 0),
        FW(sadriLogoLabel, "QLabel", "updatesdialog", 130, 540, 371, 81, "", 0),
        FW(controllerTypeStatusTitleLabel, "QLabel", "updatesdialog", 330, 30, 151, 20, "S12", 0),
        FW(firmwareTypeStatusTitleLabel, "QLabel", "updatesdialog", 330, 60, 151, 20, "S12", 0),
        FW(controllerTypeStatusTitleLabelValue, "QLabel", "updatesdialog", 490, 30, 111, 20, "S12", 0),
        FW(firmwareTypeStatusTitleLabelValue, "QLabel", "updatesdialog", 490, 60, 111, 20, "S12", 0),
    };
    // The vector is constant once built, so pointers and references to its rows stay valid as long
    // as the program runs. There is no index by name: finding a row means walking the table, which
    // is cheap at this size.
    return w;
}

#undef FW
#undef FN
#undef FP

// The handlers the form connects by name: object, signal, argument kind.
struct Handler {
    // An object name as plain text, so unlike a widget row a misspelling here still compiles.
    // "updatesdialog" needs care when it is resolved: findChild() called on the dialog searches
    // only below it and never returns the dialog itself, so that name has to be compared with the
    // root first.
    const char *object;
    // Written without spaces, const or reference marks, and without the prefix that the SIGNAL()
    // macro adds, because the lookup by QMetaObject::indexOfSignal() compares text:
    // "linkActivated(QString)" is found, "linkActivated(const QString &)" is not. The arguments
    // count as well. A button's clicked signal has a default argument, so Qt knows it both as
    // clicked(bool) and as clicked(), and the rows here name the one without.
    const char *signal;  // signature as the toolkit normalises it
};

// The connections meant here are those QMetaObject::connectSlotsByName() makes at the end of
// setupUi(): the row {"upgradeBtn", "clicked()"} stands for a slot on_upgradeBtn_clicked().
// Nothing about that link is checked by the compiler. If the widget or the slot is renamed, the
// program still builds and the button just does nothing, with at most a warning at run time, and
// this list exists to make such a loss visible. The bare QDialog in formshot has no such slots, so
// the rows hold for the real window only.
inline const std::vector<Handler> &handlers()
{
    // The rows follow the areas of the form, not the order of widgets(): irCmdInput1Btn to
    // irCmdInput8Btn run by number here but not there, so match the two tables by name and never
    // by position. Buttons whose place and style are left open, such as pairingSelectTxBtn, are
    // listed as well, which is why their names must stay even though their look may change. The
    // first row depends on the dialog being called "updatesdialog": setupUi() sets that name only
    // if the dialog has none yet, so a window that names itself differently beforehand loses this
    // connection.
    static const std::vector<Handler> h = {
        {"updatesdialog", "finished(int)"},
        {"doskOptionsTabs", "currentChanged(int)"},
        {"origDoskComboBox", "activated(int)"},
        {"doskManageUpdateBtn", "clicked()"},
        {"upgradeBtn", "clicked()"},
        {"updateFromFileBtn", "clicked()"},
        {"checkUpdatesBtn", "clicked()"},
        {"simplifyUpgradeOptionsBtn", "clicked()"},
        {"recoveryUpgradeBtn", "clicked()"},
        {"s1_updateFromFileBtn", "clicked()"},
        {"s1_checkUpdatesBtn", "clicked()"},
        {"s1_advancedUpgradeOptionsBtn", "clicked()"},
        {"s1_nextBtn", "clicked()"},
        {"s2_backBtn", "clicked()"},
        {"s2_upgradeBtn", "clicked()"},
        {"s2_advancedUpgradeOptionsBtn", "clicked()"},
        {"recoveryUpgradeBtn_2", "clicked()"},
        {"sendMessageBtn", "clicked()"},
        {"aboutDiagnosticsBtn", "clicked()"},
        {"appTraceFileBrowseBtn", "clicked()"},
        {"traceLevelComboBox", "currentIndexChanged(int)"},
        {"traceLogFileBrowseBtn", "clicked()"},
        {"traceLogStartBtn", "clicked()"},
        {"macTraceFileBrowseBtn", "clicked()"},
        {"startWiredPairingButton", "clicked()"},
        {"cancelWiredPairingButton", "clicked()"},
        {"wiredPairingModeButton_2", "clicked()"},
        {"unpairAllButton", "clicked()"},
        {"pairingSelectTxBtn", "clicked()"},
        {"pairingScanForTxBtn", "clicked()"},
        {"pairingStartRegistrationBtn", "clicked()"},
        {"pairingSelectTx2KBtn", "clicked()"},
        {"pairingScanForTx2KBtn", "clicked()"},
        {"usbConnectAndPowerLabel_gen2", "linkActivated(QString)"},
        {"usbConnectAndPowerLabel_gen3", "linkActivated(QString)"},
        {"usbConnectAndPowerLabel_gen4", "linkActivated(QString)"},
        {"wiredPairingModeButton", "clicked()"},
        {"unpairAllButton_ThirdGen", "clicked()"},
        {"cancelWirelessPairingButton", "clicked()"},
        {"pairModeButton", "clicked()"},
        {"selectFreqChannelsButton", "clicked()"},
        {"selectRegionButton", "clicked()"},
        {"selectFanModeButton", "clicked()"},
        {"setAudioPhaseButton", "clicked()"},
        {"setTxNameButton", "clicked()"},
        {"setHighQualityModeButton", "clicked()"},
        {"setBroadcastModeButton", "clicked()"},
        {"loadLutBrowseBtn", "clicked()"},
        {"openPlayerBtn", "clicked()"},
        {"editPresetsUpBtn", "clicked()"},
        {"editPresetsDownBtn", "clicked()"},
        {"editPresetsAddBtn", "clicked()"},
        {"editPresetsModifyBtn", "clicked()"},
        {"editPresetsDeleteBtn", "clicked()"},
        {"editPresetsLoadBtn", "clicked()"},
        {"editPresetsApplyBtn", "clicked()"},
        {"editPresetsSyncBtn", "clicked()"},
        {"editPresetsResetBtn", "clicked()"},
        {"loadLutUploadBtn", "clicked()"},
        {"loadLutSplitBtn", "clicked()"},
        {"loadLutOnBtn", "clicked()"},
        {"loadLutOffBtn", "clicked()"},
        {"irCmdDownBtn", "clicked()"},
        {"irCmdSelectBtn", "clicked()"},
        {"irCmdLeftBtn", "clicked()"},
        {"irCmdRightBtn", "clicked()"},
        {"irCmdUpBtn", "clicked()"},
        {"irCmdInput1Btn", "clicked()"},
        {"irCmdInput2Btn", "clicked()"},
        {"irCmdInput3Btn", "clicked()"},
        {"irCmdInput4Btn", "clicked()"},
        {"irCmdInput5Btn", "clicked()"},
        {"irCmdInput6Btn", "clicked()"},
        {"irCmdInput7Btn", "clicked()"},
        {"irCmdInput8Btn", "clicked()"},
        {"irCmdOpenBtn", "clicked()"},
        {"irCmdEscBtn", "clicked()"},
        {"irCmdAddBtn", "clicked()"},
        {"irCmdDeleteBtn", "clicked()"},
        {"irCmdStatusBtn", "clicked()"},
        {"irCmdSetupBtn", "clicked()"},
        {"SendFreqPresetBtn", "clicked()"},
        {"AddFreqPresetBtn", "clicked()"},
        {"RemoveFreqPresetBtn", "clicked()"},
        {"ReadFreqPresetBtn", "clicked()"},
        {"FormatFreqPresetBtn", "clicked()"},
    };
    // A new on_..._... slot in the window needs a row above, or its name in the list below if the
    // form has no such widget.
    return h;
}

// Slots of the window that the design declares without a widget of that
// name in the form; they alone may stay unconnected.
inline QStringList allowedUnconnectedSlots()
{
    // The bare slot name without parentheses, so compare it with QMetaMethod::name() and not with
    // methodSignature(), which would give "on_wirelessPairingModeButton_clicked()". The table of
    // widgets has wiredPairingModeButton and pairModeButton but no wirelessPairingModeButton.
    // Should one be added to the form, the slot would be connected by its name, and the entry
    // belongs in handlers() from then on. Unlike the tables above, this list is built anew for
    // each call and returned by value, so keep a copy instead of a pointer into the result.
    return {"on_wirelessPairingModeButton_clicked"};
}

} // namespace formspec
