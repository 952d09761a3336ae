#pragma once

#include "catalogue/devicemodels.h"
#include "catalogue/downloadmanager.h"
#include "colour/flashfilesystem.h"
#include "device/doskcommstypes.h"

#include "ui/remotecommandreader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTcpSocket>
#include <QTextStream>

#include <functional>

class DoskCommsThread;
class QCheckBox;
class QFileSystemWatcher;
class QProgressBar;
class QTableWidgetItem;
class QTcpServer;
class QThread;
class QTimer;
class analyticsacceptDialog;
class googleAnalytics;
class OriginaDoskResetlUpdateDialog;
class reconnectUSBcableDialog;
class gen2PairInstructionsDialog;
class gen3PairInstructionsDialog;
class SelectDoskModelDialog;
class ConfigFreqChannelsDialog;
class FanControlDialog;
class AudioPhaseControlDialog;
class highqualitymodedialog;
class apihighqualitymodedialog;
class uplinkmodedialog;
class OriginalDoskModelSelectDialog;
class Camera;
class Configuration;
class QMessageBox;
class apiconfiguration;
class osdnamedialog;
class PresetsEditDialog;
class vornaconfiguration;

namespace Ui {
class updatesdialog;
}

// The program's one main window. Its slots answer what the device worker,
// the download manager and the analytics client report; its pages post
// requests to the worker.
//
// Implementation by concern:
//   updatesdialog_construction.cpp  constructor, look, firmware table, wiring, shutdown
//   updatesdialog_shell.cpp         log sinks, tab visibility, small window handlers
//   updatesdialog_status.cpp        connection state, identity, version columns
//   updatesdialog_requests.cpp      completion of every settings request
//   updatesdialog_packages.cpp      package loading, catalogue and package downloads
//   updatesdialog_upgrades.cpp      simulated erase progress, end of the recovery state
//   updatesdialog_upgrade.cpp       upgrade starts: advanced page, wizard, region migration
//   updatesdialog_progress.cpp      upgrade progress, results, cancel, retry and recovery
//   updatesdialog_settings.cpp      settings pages (region, range)
//   updatesdialog_presets.cpp       frequency presets, default LUTs, format
//   updatesdialog_colour.cpp        Color Processing page: live LUT, LUT presets, controls
//   updatesdialog_pairing.cpp       wired pairing
//   updatesdialog_models.cpp        model selection
//   updatesdialog_remote.cpp        remote commands over TCP
class updatesdialog : public QDialog
{
    Q_OBJECT

public:
    // Indexes of the tabs of doskOptionsTabs.
    enum tabNumbering {
        TAB_PAIRING = 0,
        TAB_SETTINGS = 1,
        TAB_COLOR_PROCESSING = 2,
        TAB_UPGRADE = 3,
        TAB_SCREEN_CONTROLS = 4,
        TAB_FREQUENCY_PRESETS = 5,
        TAB_STATUS = 6,
        TAB_ABOUT = 7,
        TAB_LOGS = 8,
    };

    // Rows of the firmware table (tableWidget), in table order.
    enum FirmwareRowIndex {
        FW_ROW_CONTROLLER = 0,
        FW_ROW_VIDEO_PROCESSOR = 1,
        FW_ROW_USB_DRIVER = 2,
        FW_ROW_RADIO_1 = 3,
        FW_ROW_RADIO_2 = 4,
        FW_ROW_RADIO = 5,
        FW_ROW_STORAGE = 6,
        FW_ROW_BLE = 7,
        FW_ROW_COUNT = 8,
    };

    // The cells of one firmware row; the BLE row has no check box and no bar.
    struct FirmwareRow {
        QTableWidgetItem *nameItem = nullptr;
        QTableWidgetItem *currentItem = nullptr;
        QTableWidgetItem *newItem = nullptr;
        QCheckBox *checkBox = nullptr;
        QProgressBar *progressBar = nullptr;
    };

    // The widgets of one row of the wired-pairing table; they belong to the table.
    struct WiredPairingRow {
        QTableWidgetItem *modelItem = nullptr;
        QTableWidgetItem *serialItem = nullptr;
        QTableWidgetItem *regionItem = nullptr;
        QCheckBox *checkBox = nullptr;
        QProgressBar *progressBar = nullptr;
    };

    // Caps of the Status page and of the Logs page, in characters.
    static constexpr int kStatusPageMaxChars = 10000;
    static constexpr int kLogsPageMaxChars = 2000;
    // Period of the simulated erase progress.
    static constexpr int kProgressTimerPeriodMs = 1000;
    // Window flags of the busy face of progressDialog: a title bar, no close button.
    static constexpr Qt::WindowFlags::Int kBusyDialogFlags = 0x2001003;
    // The identity handed to the worker when the user names a unit whose
    // controller cannot be read: no known model. The serial is what model -1
    // with unit number 0 would carry; as the record's u32 it reads 4294867296,
    // a serial no unit reports, so reopening by serial finds nothing.
    static constexpr DOSK_MODEL kUnknownModelId = -1;
    static constexpr quint32 kUnknownModelSerial = quint32(-100000);
    // The catalogue entry asked for at start-up: the application's own.
    static constexpr DM_PACKAGE kStartupCatalogueEntry = DM_PACKAGE_MANAGER_WIN;
    // The build's values shown on the About page.
    static const char *const kBuildBranch;
    static const char *const kBuildNumber;
    static const char *const kBuildCommit;
    static const char *const kBuildNotice;

    explicit updatesdialog(QWidget *parent = nullptr);
    ~updatesdialog() override;

    // The text of the Status page with message appended, cut to at most
    // maxChars by dropping the oldest text and then the rest of its line.
    static QString appendCapped(const QString &page, const QString &message, int maxChars);
    // The first three dotted parts of a version text, white space simplified.
    static QString displayVersion(const QString &text);
    // The serial number as the identity box shows it.
    static QString serialNumberText(quint32 serial, quint8 hardwareRevision);

    void setTabVisibility(tabNumbering tab, bool visible);
    bool getTabVisibility(tabNumbering tab);

    // Device status display.
    void updateGuiCurrentVersions();
    void updateGuiDoskPkgVersions();
    void showSelectModelOption(bool show);
    void setSettingsGroupBoxSizeByNumberOfVisibleButtons();

    // Packages.
    bool loadUpdatePackage(const QByteArray &data, bool showResult, bool quiet);
    void updateFirmwareUpgradeTable();
    void checkUpdatesFunction(DM_PACKAGE dmpackage);

    // Called out by the status display and request completion; each lives
    // in the file of its page.
    void updateGuiWizardFirmwareInfo();
    void deviceInfoChanged_Range();
    void deviceInfoChanged_Region(QString &warning);
    void resetPresetsDisplay();
    void showSelectModelDialog();
    void formatFilesytem();
    void readDefaultFreqPresets();
    void updateFreqPresetsDisplay(QVector<FreqPresetStruct> PresetsVector);
    void update3DLUTPresetsDisplay(QVector<Preset3DLUTStruct> PresetsVector);
    // Replaces the LUT presets by the files of the default folder next to
    // the application (defaultLUTsFolder), or of folder.
    void readDefaultLUTs();
    void readDefaultLUTsFrom(const QString &folder);
    // The default LUT folder for the application's folder A; a walk up to a
    // folder named Qt that finds none ends at the root and takes A.
    static QString defaultLUTsFolder(const QString &applicationFolder);
    // Screen controls: checks the connection and posts the key.
    void irCommandClicked(IR_CMD key);

    // The window's own pieces, for the pages and for tests.
    DoskCommsThread *commsWorker() const { return worker; }
    // For tests: the window builds its worker with factory (a subclass that
    // exposes state), instead of a plain DoskCommsThread; null restores it.
    static void setWorkerFactory(std::function<DoskCommsThread *()> factory);
    QThread *commsThread() const { return workerThread; }
    googleAnalytics *analyticsClient() const { return analytics; }
    analyticsacceptDialog *analyticsConsentDialog() const { return analyticsDialog; }
    QProgressDialog *sharedProgressDialog() { return &progressDialog; }
    const FirmwareRow &firmwareRow(int row) const { return firmwareRows[row]; }
    const QList<WiredPairingRow> &wiredPairingTableRows() const { return wiredPairingRows; }
    QProgressDialog *wiredPairingDialog() { return &wiredPairingProgressDialog; }
    flashfilesystem &flashFilesystem() { return flashFs; }
    bool isSwallowingNextResult() const { return swallowNextResult; }
    // Remote commands waiting or at the worker.
    int remoteRequestsQueued() const { return int(remoteQueue.size()); }
    // Technician mode unlocks the full region choice; the maintenance
    // console turns it on.
    bool isTechnicianMode() const { return technicianMode; }
    void setTechnicianMode(bool on) { technicianMode = on; }
    // The region and name dialogs; the Vorna region dialog exists only while
    // the region button uses it.
    vornaconfiguration *vornaRegionDialog() const { return vornaRegionConfig; }
    apiconfiguration *apiRegionDialog() const { return apiRegionConfig; }
    Configuration *oldApiRegionDialog() const { return oldApiRegionConfig; }
    osdnamedialog *osdNameDialog() const { return osdNameConfig; }
    PresetsEditDialog *presetsEditDialog() const { return presetsDialog; }
    bool hasUnsentPresetChanges() const { return presetsChanged; }
    // Null until the first range warning.
    QMessageBox *rangeWarningBox() const { return rangeWarning; }
    void armSwallowNextResult() { swallowNextResult = true; }

    // Upgrade starts (advanced page and wizard) and the region migration.
    int radio_region_UNII5_converter();
    int radio_region_UNII5_converter_helper(VORNA_REGION current, VORNA_REGION from, VORNA_REGION to);
    // The file through which the combined radio image reaches the worker.
    static QString radioDualTempFilePath();
    // Radio 2 versions as the wizard compares them.
    static bool radio2VersionsDiffer(const QString &a, const QString &b);
    // A row's unit version as the wizard compares it: the controller with
    // all three parts the unit reports, the others as the table shows them.
    QString unitVersionForWizard(int row) const;
    // The two instruction dialogs of an upgrade.
    OriginaDoskResetlUpdateDialog *upgradeDirectionsDialog();
    reconnectUSBcableDialog *reconnectCableDialog();
    ConfigFreqChannelsDialog *channelDialog() const { return freqChannelsDialog; }
    SelectDoskModelDialog *modelSelectionDialog() const { return selectModelDialog; }
    OriginalDoskModelSelectDialog *originalModelSelectionDialog() const { return originalModelDialog; }
    qint32 batchBytesTotal() const { return upgradeBytesTotal; }
    qint32 batchBytesDone() const { return upgradeBytesDone; }

public slots:
    // Log sinks.
    void outputDebugString(const QString &message);
    void outputAppLogString(const QString &line);
    void outputMacLogString(const QString &line);

    // Worker reports.
    void connectionChanged(bool isConnected, int usbCommsMode);
    void deviceInfoChanged(qlonglong deviceInfoId);
    void setFinished(bool succeeded, qlonglong deviceInfoId);
    void upgradeProgess(qlonglong bytesRead, qlonglong totalBytes, int fileId);
    void upgradeFinished(bool succeeded, qlonglong fileId, int upgradeErrorCodes, int libusbErrorCode);
    void upgradeFailed();
    void promptRecoverBrickedBootloaderDevice();
    void hide_recoveryUpgradeBtn();
    void hide_recoveryUpgradeBtn_2();
    void updateFirmwareUpgradeForLPCBootloader();
    void upgradeProgressByTimer(bool bStart, int fileId);
    void onTimerTimeout();
    void updateRadioNoteLabelonAdvFwUpgrade();
    void cancelUpgrade();
    void wiredPairingStatus(int deviceIndex, bool active, int errorCode);
    void cancelWiredPairing();
    // Draws the wired-pairing table; true when the list holds a TX.
    bool updateConnectedDevicesDisplay(QList<ConnectedDevice> ConnectedDeviceList);
    void onReplyWrite(QTcpSocket *socket, const QByteArray &data);
    void mainTabSelected();
    void LUTFileChanged(const QString &path);
    // Model selection: no caller in this edition.
    void showOriginalDoskModelSelectDialog(DoskModelInfo sbmi);

    // Download manager reports.
    void downloadFinished(DM_STATUS dmstatus, DM_PACKAGE dmpackage);
    void downloadProgess(qlonglong bytesRead, qlonglong totalBytes);
    void cancelDownload();

private slots:
    // Connected by name to the form's widgets.
    void on_updatesdialog_finished(int result);
    void on_doskManageUpdateBtn_clicked();
    void on_doskOptionsTabs_currentChanged(int index);
    void on_aboutDiagnosticsBtn_clicked();
    void on_openPlayerBtn_clicked();
    void on_origDoskComboBox_activated(int index);

    // Package buttons, upgrade starts, wizard navigation and recovery.
    void on_updateFromFileBtn_clicked();
    void on_s1_updateFromFileBtn_clicked();
    void on_checkUpdatesBtn_clicked();
    void on_s1_checkUpdatesBtn_clicked();
    void on_upgradeBtn_clicked();
    void on_s2_upgradeBtn_clicked();
    void on_s1_nextBtn_clicked();
    void on_s2_backBtn_clicked();
    void on_simplifyUpgradeOptionsBtn_clicked();
    void on_s1_advancedUpgradeOptionsBtn_clicked();
    void on_s2_advancedUpgradeOptionsBtn_clicked();
    void on_recoveryUpgradeBtn_clicked();
    void on_recoveryUpgradeBtn_2_clicked();

    // Settings page: channels, quality, broadcast, fan and audio phase.
    void on_selectFreqChannelsButton_clicked();
    void on_setHighQualityModeButton_clicked();
    void on_setBroadcastModeButton_clicked();
    void on_selectFanModeButton_clicked();
    void on_setAudioPhaseButton_clicked();

    // Pairing tab: wired pairing, unpairing and the wireless pages.
    void on_wiredPairingModeButton_2_clicked();
    void on_wiredPairingModeButton_clicked();
    void on_startWiredPairingButton_clicked();
    void on_cancelWiredPairingButton_clicked();
    void on_unpairAllButton_clicked();
    void on_unpairAllButton_ThirdGen_clicked();
    void on_pairingStartRegistrationBtn_clicked();
    void on_pairingScanForTxBtn_clicked();
    void on_pairingSelectTxBtn_clicked();
    void on_pairingScanForTx2KBtn_clicked();
    void on_pairingSelectTx2KBtn_clicked();
    void on_pairModeButton_clicked();
    void on_cancelWirelessPairingButton_clicked();
    void on_usbConnectAndPowerLabel_gen2_linkActivated(const QString &link);
    void on_usbConnectAndPowerLabel_gen3_linkActivated(const QString &link);
    void on_usbConnectAndPowerLabel_gen4_linkActivated(const QString &link);

    // Frequency presets page.
    void on_ReadFreqPresetBtn_clicked();
    void on_SendFreqPresetBtn_clicked();
    void on_AddFreqPresetBtn_clicked();
    void on_RemoveFreqPresetBtn_clicked();
    void on_FormatFreqPresetBtn_clicked();

    // Color Processing page (updatesdialog_colour.cpp; Reset beside the other
    // file-system layouts in updatesdialog_presets.cpp).
    void on_loadLutBrowseBtn_clicked();
    void on_loadLutUploadBtn_clicked();
    void on_loadLutOnBtn_clicked();
    void on_loadLutOffBtn_clicked();
    void on_loadLutSplitBtn_clicked();
    void on_editPresetsLoadBtn_clicked();
    void on_editPresetsSyncBtn_clicked();
    void on_editPresetsAddBtn_clicked();
    void on_editPresetsModifyBtn_clicked();
    void on_editPresetsDeleteBtn_clicked();
    void on_editPresetsUpBtn_clicked();
    void on_editPresetsDownBtn_clicked();
    void on_editPresetsApplyBtn_clicked();
    void on_editPresetsResetBtn_clicked();

    // Screen controls page: one key of the unit's remote each.
    void on_irCmdSetupBtn_clicked();
    void on_irCmdStatusBtn_clicked();
    void on_irCmdUpBtn_clicked();
    void on_irCmdLeftBtn_clicked();
    void on_irCmdSelectBtn_clicked();
    void on_irCmdRightBtn_clicked();
    void on_irCmdDownBtn_clicked();
    void on_irCmdOpenBtn_clicked();
    void on_irCmdEscBtn_clicked();
    void on_irCmdAddBtn_clicked();
    void on_irCmdDeleteBtn_clicked();
    void on_irCmdInput1Btn_clicked();
    void on_irCmdInput2Btn_clicked();
    void on_irCmdInput3Btn_clicked();
    void on_irCmdInput4Btn_clicked();
    void on_irCmdInput5Btn_clicked();
    void on_irCmdInput6Btn_clicked();
    void on_irCmdInput7Btn_clicked();
    void on_irCmdInput8Btn_clicked();

    // Maintenance console (updatesdialog_console.cpp).
    void on_sendMessageBtn_clicked();

    // Settings tab (updatesdialog_settings.cpp).
    void on_selectRegionButton_clicked();
    void on_setTxNameButton_clicked();

    // Logs tab: radio trace logging (updatesdialog_trace.cpp).
    void on_appTraceFileBrowseBtn_clicked();
    void on_macTraceFileBrowseBtn_clicked();
    void on_traceLevelComboBox_currentIndexChanged(int index);
    void on_traceLogFileBrowseBtn_clicked();
    void on_traceLogStartBtn_clicked();

    // Remote commands over TCP (updatesdialog_remote.cpp).
    void onNewConnection();
    void onReadyRead();
    void onSocketStateChanged(QAbstractSocket::SocketState socketState);

private:
    // The close handler of a button the form does not have; a plain member,
    // so the connection by name does not look for that button.
    void on_closeBtn_clicked();
    // The same for the wireless pairing mode button, which this form lacks.
    void on_wirelessPairingModeButton_clicked();

    void initTableCheckBox(int row, int column, QCheckBox **box);
    void initTableProgressBar(int row, int column, QProgressBar **bar);
    void initTableText(int row, int column, QTableWidgetItem **item);
    void initWiredPairingTableCheckBox(int row, int column, QCheckBox **box);
    void initWiredPairingTableProgressBar(int row, int column, QProgressBar **bar);
    // Wired pairing: entering and the idle state's tabs and buttons.
    void enterWiredPairing();
    void setWiredPairingButtonsEnabled(bool enabled);
    int currentWiredPairingMode();
    void showWiredPairingBox(const QString &text);
    void setUpWiredPairingDialog(const QString &label, bool cancellable);
    // One wireless request button: the connection check, busy dialog and post.
    void postWirelessPairingRequest(const char *title, const char *busyLabel, const char *statusLine,
                                    bool (DoskCommsThread::*request)());

    void applyApplicationLook();
    void hideWhatNeedsAUnit();
    void fillAboutPage();
    void layoutUpgradePageButtons();
    void buildFirmwareTable();
    void setUpOtherTables();
    void setUpProgressDialog(QProgressDialog &dialog, QProgressBar **bar);
    void connectWorker();

    // Request completion of the flash file system requests.
    void finishFlashRequest(bool succeeded, qint64 id);
    // Write, Add and Remove of the frequency presets page.
    void setFreqPresetsEditable(bool editable);
    // After a failed read: locked, table empty.
    void lockFreqPresetsPage();
    // The model check of Read, Write and Format: false (and the warning)
    // when the unit keeps no frequency presets.
    bool checkFreqPresetModel(const char *refusal);
    void screenControlPressed(const char *name, IR_CMD key);
    void setLutEditingState();
    void setLutBlockedState();
    // Color Processing page pieces.
    bool lutFirmwareAllows(const char *informationText);
    bool readLutFileIntoWorkBuffer(const QString &path);
    void uploadLiveLut(const QString &busyLabel);
    int selectedLutPreset() const;
    // The preset whose seqNum is row (Modify and Delete find it so), or -1.
    int lutPresetOfRow(int row) const;
    int lutPresetLimit() const;
    void rewriteLutRecord(int index);
    void setLutPresetRow(int row, const Preset3DLUTStruct &preset);
    void swapLutPresets(int row, int other);
    bool replaceLutPresetData(int index, const QString &path);
    // The flash requests read and write flashFs on the worker's thread:
    // posting one marks it in use until its result.
    void postFlashFsRequest(const std::function<void()> &post);
    void uploadDeferredLutChange();
    // Called by the request completion with each result.
    void noteFlashFsResult(qint64 id);
    // The trace level and mode requests need a unit; else the warning box.
    bool traceRequestAllowed();
    // Shows progressDialog as the busy dialog of a request.
    void showBusyDialog(const QString &title, const QString &label);
    // The pattern every settings button follows: the unit must answer (and,
    // with readyFlag, the setting must have been read), else a warning box;
    // runDialog reads the cached value, runs the dialog and gives the call
    // that hands the new value to the worker, or none when nothing is to be
    // sent; then the busy dialog, that call and statusLine. True when a
    // request was posted.
    bool runSettingsButton(const std::function<bool(bool *)> &readyFlag,
                           const std::function<std::function<void()>()> &runDialog, const QString &statusLine);

    // Maintenance console: the whole-entry keywords (false when the entry is
    // none of them), one component image from a file, the model override.
    bool runConsoleKeyword(const QString &lower);
    void loadConsoleFile(int component);
    void runModelOverride(const QString &value);

    // Status display pieces.
    void resetLutPage();
    void resetModelDialogs();
    // Writes the no-known-model identity as the worker's cached one and
    // leaves the override off.
    void setIdentityToUnknownModel(quint8 hardwareRevision);
    void setAwaitingText(const QString &deviceText);
    void showNewUnitRows();
    void loadCachedPackageQuietly();
    static QString cachedPackagePath(bool vorna);
    static QString cachedPackagePath(DM_PACKAGE package);
    void storeCachedPackage(DM_PACKAGE package, const QByteArray &bytes);

    // Member order follows the window's start-up state.
    DownloadManager downloadManager;
    ConfigFreqChannelsDialog *freqChannelsDialog = nullptr;
    FanControlDialog *fanDialog = nullptr;
    AudioPhaseControlDialog *audioPhaseDialog = nullptr;
    highqualitymodedialog *qualityDialog = nullptr;
    apihighqualitymodedialog *apiQualityDialog = nullptr;
    uplinkmodedialog *uplinkDialog = nullptr;
    SelectDoskModelDialog *selectModelDialog = nullptr;
    OriginalDoskModelSelectDialog *originalModelDialog = nullptr;
    // No camera window is created in this edition; the pointer stays null.
    Camera *cameraWindow = nullptr;
    bool packageLoaded = false;
    qint32 upgradeBytesTotal = 0;
    qint32 upgradeBytesDone = 0;
    bool channelSelectionEnabled = false;
    bool technicianMode = false;
    bool presetsChanged = false;
    qint32 upgradePercent = 0;
    QProgressDialog progressDialog;
    QProgressDialog wiredPairingProgressDialog;
    QProgressBar *progressBar = nullptr;
    QProgressBar *wiredPairingProgressBar = nullptr;
    // Pairing instructions of earlier generations; this edition never shows them.
    gen2PairInstructionsDialog *gen2PairDialog = nullptr;
    gen3PairInstructionsDialog *gen3PairDialog = nullptr;
    Configuration *oldApiRegionConfig = nullptr;
    apiconfiguration *apiRegionConfig = nullptr;
    osdnamedialog *osdNameConfig = nullptr;
    vornaconfiguration *vornaRegionConfig = nullptr;
    QMessageBox *rangeWarning = nullptr;
    analyticsacceptDialog *analyticsDialog = nullptr;
    QTimer *progressTimer = nullptr;
    qint32 timerFileId = 0;
    FirmwareRow firmwareRows[FW_ROW_COUNT];
    DoskModelInfo lastDoskModelInfo;
    quint8 lastUsbCommsMode = 0;
    QString lastMessage;
    bool allChannelsCheckable = false;
    QThread *workerThread = nullptr;
    DoskCommsThread *worker = nullptr;
    flashfilesystem flashFs;
    // Owned here, changed by the worker: read only through
    // worker->getConnectedDevices() (under the worker's lock).
    QList<ConnectedDevice> connectedDevices;
    QList<WiredPairingRow> wiredPairingRows;
    googleAnalytics *analytics = nullptr;
    QFile traceLogFile;
    QTextStream traceLogStream;
    // Whether the last press of the start button asked for tracing; false
    // again after every failed level or mode request.
    bool tracingOn = false;
    Ui::updatesdialog *ui = nullptr;
    QFileSystemWatcher *lutFileWatcher = nullptr;
    PresetsEditDialog *presetsDialog = nullptr;
    bool flashFsInUse = false;
    // The last change of the watched file reported while flashFs was in use.
    QString deferredLutChange;
    bool swallowNextResult = false;
    // A trace switch-off that request completion posted after a failure.
    bool traceOffPostedByResult = false;
    // Remote commands: the server exists only when the settings name a port.
    static constexpr int kRemoteQueueLength = 16;
    struct RemoteRequest
    {
        QPointer<QTcpSocket> socket;
        QByteArray body;
    };
    QTcpServer *tcpServer = nullptr;
    QList<QTcpSocket *> tcpSockets;
    QHash<QTcpSocket *, RemoteCommandReader> tcpReaders;
    // In arrival order; while remoteRequestAtWorker, the first is at the worker.
    QList<RemoteRequest> remoteQueue;
    bool remoteRequestAtWorker = false;
    void startRemoteCommandServer();
    void stopRemoteCommandServer();
    bool isMessageValid(char *message, int length);
    // Queues a body for the worker; false (and its class's error text) when
    // it is too long or the queue is full.
    bool hasReceivedData(QTcpSocket *socket, const char *data, int length);
    void sendNextRemoteRequest();
    // Takes the queue's first request and writes reply to its client.
    void answerRemoteRequest(const QByteArray &reply);
    // The command at the worker was lost with the unit.
    void remoteRequestLost();

    // Upgrade starts, progress and recovery.
    enum class ControllerRules { Advanced, Wizard };
    bool controllerRulesAllow(ControllerRules which);
    bool handOverRadioImage(const QByteArray &image);
    void openUpgradeProgressDialog(const QString &label);
    void showRecoveryState();
    bool isRecoveryStateShown() const;
    void endRecoveryState();
    void loadPackageFile(bool wizard);
    DM_PACKAGE selectedFirmwarePackage() const;
    void sendUpgradeEvent(const QByteArray &action, const QByteArray &label = QByteArray(), qint32 value = -1);
    void restartControllerTotals(const QByteArray &image);
    OriginaDoskResetlUpdateDialog *directionsDialog = nullptr;
    reconnectUSBcableDialog *reconnectDialog = nullptr;
    // Set by a cancel: the next result ends the batch for the window.
    bool upgradeCancelRequested = false;

    // Downloads: the start-up version check runs without the shared dialog;
    // a firmware request made meanwhile waits for it and then runs.
    void showDownloadDialog();
    void startDownload(DM_PACKAGE dmpackage);
    void startupCheckFinished(DM_STATUS dmstatus, DM_PACKAGE dmpackage);
    bool startupCheckRunning = false;
    bool firmwareDownloadWaiting = false;
    DM_PACKAGE waitingFirmwarePackage = DM_PACKAGE_FIRMWARE_4K;
    // Set by the user's cancel of a firmware download, so its end is
    // reported as cancelled rather than failed.
    bool downloadCancelRequested = false;
};

// The remembered folder of the window's file dialogs ("PackageFileLocation").
void saveDirectory(QString &folder);
void retrieveDirectory(QString &folder);
