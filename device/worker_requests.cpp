// Request operations: called on the GUI thread, each stores its arguments and
// sets one bit of a pending mask under the mutex, then wakes the loop.
#include "device/doskcommsthread.h"

#include <cstring>

// Turns calls from the GUI into work for the loop: settings go through postSettings, upgrades
// through upgradeBatch, each with its own mask. Arguments and bit change under one lock, so the
// loop cannot see a bit without its values. A setter's true means queued, not done, and there is
// one slot per argument, so a second call before service replaces the first. The store callback
// runs with the mutex held and must neither lock it nor take long. The wake and the signal follow
// after the unlock.
void DoskCommsThread::postSettings(quint64 bit, const std::function<void()> &store)
{
    {
        QMutexLocker l(&mutex);
        if (store)
            store();
        settingsRequestMask |= bit;
    }
    wakeCondition.wakeAll();
    emit killTaskWait();
}

bool DoskCommsThread::setRegion(signed char *newRegion, bool viaApi)
{
    if (!newRegion)
        return false;
    const VORNA_REGION value = *newRegion;
    // Both kinds of region request share wantedRegion, so posting one while the other is pending
    // changes the value for both.
    postSettings(viaApi ? SETTINGS_REQUEST_REGION_VIA_API : SETTINGS_REQUEST_REGION,
                 [&] { wantedRegion = value; });
    return true;
}

bool DoskCommsThread::setFrequencyChannels(unsigned char *table)
{
    if (!table)
        return false;
    postSettings(SETTINGS_REQUEST_FREQ_CHANNELS, [&] {
        memcpy(wantedChannelTable, table, kChannelTableBytes);
        // -1 says that no count came with the table, which tells this call from
        // setApiFrequencyChannels, as both set the same bit.
        wantedChannelCount = -1;
    });
    return true;
}

bool DoskCommsThread::setApiFrequencyChannels(unsigned char *table, signed char *count, unsigned char *wanted)
{
    if (!table || !count || !wanted)
        return false;
    // The callback has run by the time postSettings returns, so the caller's pointers need to be
    // valid only during this call. table must hold kChannelTableBytes readable bytes.
    postSettings(SETTINGS_REQUEST_FREQ_CHANNELS, [&] {
        memcpy(wantedChannelTable, table, kChannelTableBytes);
        // Kept apart from channelCount, which is what the poll read.
        wantedChannelCount = *count;
        wantedBandwidth = *wanted;
    });
    return true;
}

bool DoskCommsThread::setApiTxOsdName(char *name)
{
    if (!name)
        return false;
    postSettings(SETTINGS_REQUEST_OSD_NAME, [&] {
        // A shorter name ends up padded with zeros. A name of 30 bytes or more fills the field
        // without a terminator, so readers must not treat it as a C string.
        memset(wantedOsdName, 0, kOsdNameBytes);
        strncpy(wantedOsdName, name, kOsdNameBytes);
    });
    return true;
}

bool DoskCommsThread::setFanOperationMode(unsigned char *mode)
{
    if (!mode)
        return false;
    postSettings(SETTINGS_REQUEST_FAN_MODE, [&] { wantedFanMode = *mode; });
    return true;
}

bool DoskCommsThread::setAudioPhase(unsigned char *mode)
{
    if (!mode)
        return false;
    postSettings(SETTINGS_REQUEST_AUDIO_PHASE, [&] { wantedAudioPhase = *mode; });
    return true;
}

bool DoskCommsThread::setHighQualityMode(unsigned char *mode)
{
    if (!mode)
        return false;
    postSettings(SETTINGS_REQUEST_HIGH_QUALITY, [&] { wantedQualityMode = *mode; });
    return true;
}

bool DoskCommsThread::setUplinkMode(bool *on)
{
    if (!on)
        return false;
    postSettings(SETTINGS_REQUEST_UPLINK, [&] { wantedUplinkMode = *on ? 1 : 0; });
    return true;
}

bool DoskCommsThread::setPairingStartRegistration()
{
    // A null store means there are no arguments: only the bit is set.
    postSettings(SETTINGS_REQUEST_PAIRING_START_REGISTRATION, nullptr);
    return true;
}

bool DoskCommsThread::setPairingScanForTx()
{
    postSettings(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX, nullptr);
    return true;
}

bool DoskCommsThread::setPairingSelectTx()
{
    postSettings(SETTINGS_REQUEST_PAIRING_SELECT_TX, nullptr);
    return true;
}

bool DoskCommsThread::setWiredPairingMode(int mode)
{
    postSettings(SETTINGS_REQUEST_WIRED_PAIRING, [&] {
        // The mode is narrowed to eight signed bits, so it must lie within -128 to 127. The
        // counter moves even if the mode is the same, which tells a repeated set from none.
        wiredPairingMode = qint8(mode);
        ++wiredPairingModeSets;
    });
    return true;
}

void DoskCommsThread::cancelWiredPairing()
{
    // A running pairing tests the flag after each exchange; no wake.
    QMutexLocker l(&mutex);
    wiredPairingCancel = true;
}

bool DoskCommsThread::unpairAll()
{
    postSettings(SETTINGS_REQUEST_UNPAIR_ALL, nullptr);
    return true;
}

bool DoskCommsThread::setIrCommand(unsigned char key)
{
    postSettings(SETTINGS_REQUEST_IR_COMMAND, [&] { irKey = key; });
    return true;
}

bool DoskCommsThread::setSendStringCommand(const QString &text)
{
    postSettings(SETTINGS_REQUEST_SEND_STRING, [&] { consoleText = text; });
    return true;
}

bool DoskCommsThread::setTcpClientRequest(QTcpSocket *socket, unsigned char *data, unsigned short length)
{
    // Data that is too long is refused, not cut. A null pointer is accepted only with length 0.
    if (length > kTcpRequestBytes || (length > 0 && !data))
        return false;
    postSettings(SETTINGS_REQUEST_TCP_REQUEST, [&] {
        // Clearing first keeps the tail of a longer earlier request from showing behind a shorter
        // one. The socket is replaced together with the data, so the answer goes with the request
        // that is stored.
        memset(tcpRequest, 0, kTcpRequestBytes);
        if (length > 0)
            memcpy(tcpRequest, data, length);
        tcpRequestLength = length;
        tcpSocket = socket;
    });
    return true;
}

void DoskCommsThread::setLoadedLUTOn()
{
    postSettings(SETTINGS_REQUEST_LUT_ON, nullptr);
}

void DoskCommsThread::setLoadedLUTOff()
{
    postSettings(SETTINGS_REQUEST_LUT_OFF, nullptr);
}

void DoskCommsThread::setLoadedLUTSplitScreen()
{
    postSettings(SETTINGS_REQUEST_LUT_SPLIT_SCREEN, nullptr);
}

void DoskCommsThread::uploadLUT(flashfilesystem *fs)
{
    // Only the pointer is kept, so the object must live until the request has been served.
    // writeFPGAFilesystem uses the same pointer: posting one while the other is pending redirects
    // both.
    postSettings(SETTINGS_REQUEST_UPLOAD_LUT, [&] { flashFilesystemPtr = fs; });
}

void DoskCommsThread::writeFPGAFilesystem(flashfilesystem *fs)
{
    postSettings(SETTINGS_REQUEST_WRITE_FLASH_FS, [&] { flashFilesystemPtr = fs; });
}

void DoskCommsThread::readFPGAFilesystem()
{
    postSettings(SETTINGS_REQUEST_READ_FLASH_FS, [&] { flashReadRepeats = 0; });
}

void DoskCommsThread::setRadioTraceLevel(unsigned char level)
{
    postSettings(SETTINGS_REQUEST_TRACE_LEVEL, [&] { traceLevel = level; });
}

void DoskCommsThread::setRadioTraceMode(unsigned char on)
{
    postSettings(SETTINGS_REQUEST_TRACE_MODE, [&] { traceModeRequested = on != 0; });
}

void DoskCommsThread::setRadioAppTraceFile(QString path)
{
    // Bit 0 adds nothing to the mask: the path is stored and the loop woken, but no request is
    // left pending.
    postSettings(0, [&] { appTraceFile = path; });
}

void DoskCommsThread::setRadioMacTraceFile(QString path)
{
    postSettings(0, [&] { macTraceFile = path; });
}

// The caller must hold the mutex. fileId serves both as the case and as the mask bit, which is set
// last and only for a known component.
void DoskCommsThread::storeUpgradeLocked(const UpgradeRequest &r)
{
    switch (r.fileId) {
    case UPGRADE_XMEGA:
        xmegaImage = r.image;
        xmegaImageName = r.name;
        break;
    // Shares xmegaImage with UPGRADE_XMEGA, so if both are queued the later image serves for both.
    // The stored name is left alone.
    case UPGRADE_XMEGA_DFU:
        xmegaImage = r.image;
        break;
    case UPGRADE_FPGA:
        fpgaImage = r.image;
        break;
    case UPGRADE_FX3:
        fx3Image = r.image;
        break;
    case UPGRADE_RADIO_APP:
        radioAppImage = r.image;
        radioAppScript = r.script;
        // Tells a script that was not given from one that was given but is empty.
        radioAppScriptGiven = r.scriptGiven;
        break;
    case UPGRADE_RADIO_MAC:
        radioMacImage = r.image;
        break;
    case UPGRADE_RADIO_DUAL:
        radioDualPath = r.name;
        // Of the image only the size is kept here; the upgrade itself works from the path.
        radioDualImageSize = r.image.size();
        break;
    case UPGRADE_RADIO_STORAGE:
        radioStorageScript = r.image;
        break;
    default:
        // Not a component: nothing is queued for it.
        return;
    }
    upgradeRequestMask |= quint64(r.fileId);
}

void DoskCommsThread::upgradeBatch(const QList<UpgradeRequest> &components)
{
    // Leaving before the lock means that an empty batch does not undo an earlier cancel.
    if (components.isEmpty())
        return;
    {
        QMutexLocker l(&mutex);
        // A new batch starts afresh after an earlier cancel.
        upgradeCancelled = false;
        // The whole list is stored under one lock, so the loop cannot start on part of a batch. If
        // a component occurs twice, its later entry wins.
        for (const UpgradeRequest &r : components)
            storeUpgradeLocked(r);
    }
    wakeCondition.wakeAll();
    emit killTaskWait();
}

namespace {

DoskCommsThread::UpgradeRequest request(int fileId, const QByteArray *image, const QString &name = QString())
{
    DoskCommsThread::UpgradeRequest r;
    r.fileId = fileId;
    // A null image becomes an empty one and is still queued.
    r.image = image ? *image : QByteArray();
    r.name = name;
    return r;
}

} // namespace

void DoskCommsThread::upgradeXmega(const QByteArray *image, const QString *name)
{
    upgradeBatch({request(UPGRADE_XMEGA, image, name ? *name : QString())});
}

void DoskCommsThread::upgradeXmegaWithDFUProgrammer(const QByteArray *hexText)
{
    upgradeBatch({request(UPGRADE_XMEGA_DFU, hexText)});
}

void DoskCommsThread::upgradeFpga(const QByteArray *image)
{
    upgradeBatch({request(UPGRADE_FPGA, image)});
}

void DoskCommsThread::upgradeFx3(const QByteArray *image)
{
    upgradeBatch({request(UPGRADE_FX3, image)});
}

void DoskCommsThread::upgradeRadioApp(const QByteArray *image, const QByteArray *script)
{
    UpgradeRequest r = request(UPGRADE_RADIO_APP, image);
    r.script = script ? *script : QByteArray();
    r.scriptGiven = script != nullptr;
    upgradeBatch({r});
}

void DoskCommsThread::upgradeRadioMac(const QByteArray *image)
{
    upgradeBatch({request(UPGRADE_RADIO_MAC, image)});
}

void DoskCommsThread::upgradeRadioDual(QString rirPath, const QByteArray *image)
{
    upgradeBatch({request(UPGRADE_RADIO_DUAL, image, rirPath)});
}

void DoskCommsThread::upgradeRadioStorage(const QByteArray *script)
{
    upgradeBatch({request(UPGRADE_RADIO_STORAGE, script)});
}

void DoskCommsThread::cancelUpgrade()
{
    {
        QMutexLocker l(&mutex);
        // Clears all pending upgrades at once but leaves the stored images alone. The three fields
        // change under one lock, so the loop sees the cancel as a whole.
        upgradeRequestMask = 0;
        cancelBatchFinishDue = true;
        upgradeCancelled = true;
    }
    wakeCondition.wakeAll();
}

void DoskCommsThread::setDoskIdentityOverride(DoskModelInfo *info, bool on)
{
    QMutexLocker l(&mutex);
    // Turning the override on without info keeps the current model data and freezes nothing else
    // here; turning it off does not bring earlier data back.
    if (on && info)
        modelInfo = *info;
    identityOverride = on;
}
