#pragma once

#include "catalogue/devicemodels.h"
#include "device/doskcommstypes.h"
#include "device/usbtransport.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QTcpSocket>
#include <QWaitCondition>

#include <functional>

class flashfilesystem;

// The device worker: one object that owns every conversation with the unit
// over USB, living on a thread of its own. The window posts requests through
// the request operations (GUI thread), reads gathered state through the
// queries (any thread), and hears back through the signals.
//
// Implementation by concern: worker_thread.cpp (construction, lifecycle,
// loop skeleton, shared stamp), worker_requests.cpp, worker_queries.cpp,
// worker_connection.cpp (open and close), dude_protocol.cpp (the exchange),
// dude_commands.cpp (the single-command operations).
class DoskCommsThread : public QObject
{
    Q_OBJECT
public:
    // Every pass of the loop waits at most this long for a request.
    static constexpr int kLoopWaitMs = 2000;
    static constexpr int kTcpRequestBytes = 128;
    static constexpr int kOsdNameBytes = 30;
    static constexpr int kChannelTableBytes = 52;
    static constexpr const char *kSharedStampKey = "RxkcSvppejqWlxqajAdd";

    explicit DoskCommsThread(QObject *parent = nullptr);
    ~DoskCommsThread() override;

    // Tests give each worker a segment of its own; applies to workers built
    // afterwards. An empty key restores kSharedStampKey.
    static void setSharedStampKey(const QString &key);

    // ---- handed over by the window before startThread; the worker only uses them
    flashfilesystem *flashFilesystemPtr = nullptr;
    QList<ConnectedDevice> *connectedDevicesPtr = nullptr;

    // ---- thread control
    void startThread();
    // Sets the stop request (when running) and wakes the loop.
    void stopThread();

    // ---- request operations (GUI thread): store, set a bit, wake the loop
    bool setRegion(signed char *region, bool viaApi);
    bool setFrequencyChannels(unsigned char *table);
    bool setApiFrequencyChannels(unsigned char *table, signed char *count, unsigned char *bandwidth);
    bool setApiTxOsdName(char *name);
    bool setFanOperationMode(unsigned char *mode);
    bool setAudioPhase(unsigned char *mode);
    bool setHighQualityMode(unsigned char *mode);
    bool setUplinkMode(bool *on);
    bool setPairingStartRegistration();
    bool setPairingScanForTx();
    bool setPairingSelectTx();
    bool setWiredPairingMode(int mode);
    void cancelWiredPairing();
    bool unpairAll();
    bool setIrCommand(unsigned char key);
    bool setSendStringCommand(const QString &text);
    // Refused (false, nothing stored) for more than kTcpRequestBytes.
    bool setTcpClientRequest(QTcpSocket *socket, unsigned char *data, unsigned short length);
    void setLoadedLUTOn();
    void setLoadedLUTOff();
    void setLoadedLUTSplitScreen();
    void uploadLUT(flashfilesystem *fs);
    void writeFPGAFilesystem(flashfilesystem *fs);
    void readFPGAFilesystem();
    void setAmimonTraceLevel(unsigned char level);
    void setAmimonTraceMode(unsigned char on);
    void setAmimonAppTraceFile(QString path);
    void setAmimonMacTraceFile(QString path);
    // Images and scripts are copied (implicitly shared), so the caller may
    // drop or replace its own copy at any time.
    void upgradeXmega(const QByteArray *image, const QString *name);
    void upgradeXmegaWithDFUProgrammer(const QByteArray *hexText);
    void upgradeFpga(const QByteArray *image);
    void upgradeFx3(const QByteArray *image);
    void upgradeAmimonApp(const QByteArray *image, const QByteArray *script);
    void upgradeAmimonMac(const QByteArray *image);
    void upgradeAmimonDual(QString rirPath, const QByteArray *image);
    void upgradeAmimonStorage(const QByteArray *script);
    void cancelUpgrade();
    void setDoskIdentityOverride(DoskModelInfo *info, bool on);

    // ---- queries (any thread)
    bool isConnected();
    int getUsbCommsMode();
    quint32 getUpgradeActionsPending();
    DoskModelInfo getDoskModelInfo();
    quint32 getXmegaVersion();
    quint32 getFpgaVersion();
    quint32 getFx3Version();
    qint64 getAmimonVersion();
    quint16 getBleVersion();
    int getDoskSide();
    bool isRecoveryUpgradeLpcBeingHandled();
    bool isLpcBootloaderConnected();
    qint64 LpcDevice_getModelSerialForUI();
    bool LpcDevice_useBrickedDeviceUI();
    bool get_amimon_dual_upgrade_status();
    qint64 get_flash_memory_size();
    bool getMaxRange(short *out);
    bool getRegionReadyFlag(bool *out);
    bool getRegion(signed char *out);
    bool getBandwidth(unsigned char *out);
    bool getFreqChannelsReadyFlag(bool *out);
    bool getFrequencyChannels(unsigned char *table, signed char *count);
    bool getTxNameReadyFlag(bool *out);
    // out holds at least kOsdNameBytes + 1 bytes; always terminated.
    bool getApiTxOsdName(char *out);
    bool getFanOperationMode(unsigned char *out);
    bool getAudioPhase(unsigned char *out);
    bool getHighQualityMode(unsigned char *out);
    bool getUplinkMode(bool *out);
    bool getHighQualityReadyFlag(bool *out);
    bool getUplinkReadyFlag(bool *out);
    bool getWiredPairingMode(int *out);
    // The simulated erase progress that the window's timer advances.
    void getTimerProgress(quint32 *ticks, quint32 *step, quint32 *total);
    quint32 advanceTimerProgressTicks();

    // Emits upgradeProgess; called from the radio library's reader thread.
    int sendUpgradeProgess(qlonglong done, qlonglong total, int fileId);

    // ---- controller command protocol (worker thread only)
    // One exchange: 0 when the matching reply arrived, 1 when only other bytes
    // came before the time ran out, else the negative transport code (-7 for a
    // unit that does not answer). respLen holds the room on entry and the
    // reply's data length on success.
    int dude_send_cmd(UsbHandle handle, quint8 cmd, quint8 *data, int len, quint8 *resp, int *respLen,
                      int timeoutMs);
    int dude_read_ping(UsbHandle handle);
    int dude_read_model_info(UsbHandle handle, DoskModelInfo *info);
    int dude_read_version_xmega(XmegaVer *v);
    int dude_read_controller_info(UsbHandle handle, DoskModelInfo *info);
    int dude_read_version_fpga(FpgaVer *v);
    int dude_read_version_fx3(Fx3Ver *v);
    int dude_read_version_ble(BleVer *v);
    int dude_read_audio_phase_mode(quint8 *mode);
    int dude_write_fan_mode(quint8 *mode);
    int dude_write_audio_phase_mode(quint8 *mode);
    int dude_batch_upgrade_start();
    int dude_batch_upgrade_finish();
    bool dude_setLpcToBootloaderMode();
    int dude_tx_rebuild_storage_pkg();
    // True on failure; refused when n does not fit its one length byte.
    bool dude_send_data_over_UART(quint8 op, bool flag, quint16 key, quint8 *data, quint64 n, quint8 *resp,
                                  int *respLen);
    // Runs radioOp inside pass-through (0x31 ... 0x32). With examineOff the
    // result of 0x32 replaces a successful radioOp result when it failed.
    int dude_pass_through(UsbHandle handle, const std::function<int()> &radioOp, bool examineOff = true,
                          int switchTimeoutMs = kPassThroughSwitchMs);

    // ---- connection (worker thread only)
    bool disconnectFromDosk(bool keepPending, bool quiet);

    // ---- shared bootloader timestamp
    quint32 readSharedStamp();
    void writeSharedStamp(quint32 secondsSinceEpoch);

    static constexpr int kPassThroughSwitchMs = 7000;

public slots:
    // The worker loop; started by the thread's started signal.
    void threadTask();

signals:
    void threadStartRequested();
    void threadStopped();
    void killTaskWait();
    void connectionChange(bool isConnected, int usbCommsMode);
    void upgradeProgess(qlonglong bytesRead, qlonglong totalBytes, int fileId);
    void upgradeFinished(bool succeeded, int fileId, int upgradeErrorCodes, int libusbErrorCode);
    void deviceInfoChanged(qlonglong deviceInfoId);
    void setFinished(bool succeeded, qlonglong deviceInfoId);
    void upgradeFailed();
    void promptRecoverBrickedBootloaderDevice();
    void hide_recoveryUpgradeBtn();
    void hide_recoveryUpgradeBtn_2();
    void updateFirmwareUpgradeForLPCBootloader();
    void wiredPairingStatus(int deviceIndex, bool active, int errorCode);
    void sendDebugOutput(QString qsDebugOutput);
    void sendAppLogOutput(QString qsLogOutput);
    void sendMacLogOutput(QString qsLogOutput);
    void upgradeProgressByTimer(bool bStart, int fileId);
    // The reply bytes travel by value, so they outlive the worker's buffer.
    void sendCmdResponse(QTcpSocket *socket, QByteArray data);
    void updateRadioNoteLabelonAdvFwUpgrade();

protected:
    // One pass of the loop after its wait, on the worker thread: look for a
    // unit, or serve the one that is open.
    void runPass();

    // Sets bits of a mask under mutex after store() ran, then wakes the loop.
    void postSettings(quint64 bit, const std::function<void()> &store);
    void postUpgrade(quint64 bit, const std::function<void()> &store);
    // Sends the batch-finish command that a cancel left due.
    void serveCancelledBatch();

    // ---- lifecycle and synchronisation
    bool running = false;
    bool stopRequested = false;
    QMutex mutex;
    QWaitCondition wakeCondition;
    QSharedMemory sharedStamp;
    bool usbLibraryStarted = false;

    // ---- connection
    UsbHandle usbHandle;
    bool connected = false;
    int usbCommsMode = USB_COMMS_NONE;
    quint8 connectAttempts = 100;
    bool lpcRecoveryPending = false;
    bool lpcFoundBricked = false;
    bool lpcBootloaderOpen = false;
    bool lpcBrickedDeviceUi = false;
    bool traceModeActive = false;
    bool dualUpgradeRunning = false;
    bool cancelBatchFinishDue = false;
    bool batchRunning = false;

    // ---- pending requests
    quint64 upgradeRequestMask = 0;
    quint64 settingsRequestMask = 0;

    // ---- identity and versions, as read
    DoskModelInfo modelInfo;
    bool identityOverride = false;
    bool modelInfoRead = false;
    bool controllerInfoRead = false;
    quint8 controllerInfoAttempts = 0;
    XmegaVer xmegaVersion;
    FpgaVer fpgaVersion;
    Fx3Ver fx3Version;
    AmimonAppVer amimonAppVersion;
    AmimonMacVer amimonMacVersion;
    BleVer bleVersion;
    int side = DOSK_SIDE_UNKNOWN;
    VORNA_REGION region = 0;
    qint16 maxRange = 0;
    quint8 bandwidth = 0;
    quint8 channelTable[kChannelTableBytes] = {};
    qint8 channelCount = 0;
    quint8 fanMode = 0;
    quint8 audioPhase = 0;
    quint8 qualityMode = 0;
    quint8 uplinkMode = 0;
    // The name as the poll read it; a pending request's name is wantedOsdName.
    char osdName[kOsdNameBytes] = {};

    // which items the poll has read on this connection
    bool xmegaVersionRead = false;
    bool fpgaVersionRead = false;
    bool fx3VersionRead = false;
    bool bleVersionRead = false;
    bool sideRead = false;
    bool radioVersionRead = false;
    bool macVersionRead = false;
    bool regionRead = false;
    bool channelsRead = false;
    bool bandwidthRead = false;
    bool osdNameRead = false;
    bool qualityModeRead = false;
    bool uplinkModeRead = false;
    bool audioPhaseRead = false;
    bool maxRangeRead = false;
    quint8 radioVersionFailures = 0;
    quint8 bleReadFailures = 0;
    quint8 audioReadAttempts = 0;

    // ---- request arguments
    VORNA_REGION wantedRegion = 0;
    quint8 wantedChannelTable[kChannelTableBytes] = {};
    quint8 wantedBandwidth = 0;
    char wantedOsdName[kOsdNameBytes] = {};
    quint8 wantedFanMode = 0;
    quint8 wantedAudioPhase = 0;
    quint8 wantedQualityMode = 0;
    quint8 wantedUplinkMode = 0;
    IR_CMD irKey = 0;
    QString consoleText;
    qint8 wiredPairingMode = 0;
    bool wiredPairingCancel = false;
    quint8 traceLevel = 0;
    bool traceModeRequested = false;
    QString appTraceFile;
    QString macTraceFile;
    quint8 tcpRequest[kTcpRequestBytes] = {};
    quint16 tcpRequestLength = 0;
    QTcpSocket *tcpSocket = nullptr;
    QByteArray xmegaImage;
    QString xmegaImageName;
    QByteArray fpgaImage;
    QByteArray fx3Image;
    QByteArray amimonAppImage;
    QByteArray amimonAppScript;
    bool amimonAppScriptGiven = false;
    QByteArray amimonMacImage;
    QByteArray amimonStorageScript;
    QString amimonDualPath;
    qint64 amimonDualImageSize = 0;
    quint32 timerProgressTicks = 0;
    quint32 timerProgressStep = 0;
    quint32 timerProgressTotal = 0;

private:
    void attachSharedStamp();
    // A copy of what the protocol's predicates are asked with.
    void protocolIdentity(DoskModelInfo *info, XmegaVer *version);
};

// The one worker, set by the window before the worker's thread starts.
extern DoskCommsThread *m_pDoskCommsThread;
