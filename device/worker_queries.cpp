// Query operations: any thread, each a short read under the mutex.
#include "device/doskcommsthread.h"

#include <cstring>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSmallFlashBytes = 8 * kMiB;
constexpr qint64 kMicroLargeFlashBytes = 16 * kMiB;
constexpr qint64 kVornaFlashBytes = 32 * kMiB;
// Micro units carry the larger flash from this controller version on.
constexpr XmegaVer kMicroLargeFlashVersion{2, 26, 1};
} // namespace

bool DoskCommsThread::isConnected()
{
    QMutexLocker l(&mutex);
    return connected;
}

int DoskCommsThread::getUsbCommsMode()
{
    QMutexLocker l(&mutex);
    return usbCommsMode;
}

quint32 DoskCommsThread::getUpgradeActionsPending()
{
    QMutexLocker l(&mutex);
    return quint32(upgradeRequestMask & 0xFFFFFFFFu);
}

DoskModelInfo DoskCommsThread::getDoskModelInfo()
{
    QMutexLocker l(&mutex);
    return modelInfo;
}

bool DoskCommsThread::isDoskIdentityOverrideOn()
{
    QMutexLocker l(&mutex);
    return identityOverride;
}

quint32 DoskCommsThread::getXmegaVersion()
{
    QMutexLocker l(&mutex);
    return xmegaVersion.packed();
}

quint32 DoskCommsThread::getFpgaVersion()
{
    QMutexLocker l(&mutex);
    return fpgaVersion.packed();
}

quint32 DoskCommsThread::getFx3Version()
{
    QMutexLocker l(&mutex);
    return fx3Version.packed();
}

qint64 DoskCommsThread::getRadioVersion()
{
    QMutexLocker l(&mutex);
    quint64 v = radioAppVersion.packed();
    for (int i = 0; i < 4; ++i)
        v |= quint64(radioMacVersion.v[i]) << (8 * (3 + i));
    return qint64(v);
}

quint16 DoskCommsThread::getBleVersion()
{
    QMutexLocker l(&mutex);
    return bleVersion.packed();
}

int DoskCommsThread::getDoskSide()
{
    QMutexLocker l(&mutex);
    return side;
}

bool DoskCommsThread::isRecoveryUpgradeLpcBeingHandled()
{
    QMutexLocker l(&mutex);
    return lpcRecoveryPending;
}

bool DoskCommsThread::isLpcBootloaderConnected()
{
    QMutexLocker l(&mutex);
    return lpcBootloaderOpen;
}

qint64 DoskCommsThread::LpcDevice_getModelSerialForUI()
{
    QMutexLocker l(&mutex);
    return qint64(modelInfo.model) * 100000 + qint64(modelInfo.serialNumber);
}

bool DoskCommsThread::LpcDevice_useBrickedDeviceUI()
{
    QMutexLocker l(&mutex);
    return lpcBrickedDeviceUi;
}

bool DoskCommsThread::get_radio_dual_upgrade_status()
{
    QMutexLocker l(&mutex);
    return dualUpgradeRunning;
}

qint64 DoskCommsThread::get_flash_memory_size()
{
    QMutexLocker l(&mutex);
    if (doesDeviceUseMicroFlash(modelInfo.model))
        return isLessThanVersion(xmegaVersion, kMicroLargeFlashVersion) ? kSmallFlashBytes : kMicroLargeFlashBytes;
    if (isVornaModel(modelInfo.model))
        return kVornaFlashBytes;
    return kSmallFlashBytes;
}

bool DoskCommsThread::getMaxRange(short *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = maxRange;
    return true;
}

bool DoskCommsThread::getRegionReadyFlag(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = regionRead;
    return true;
}

bool DoskCommsThread::getRegion(signed char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = region;
    return true;
}

bool DoskCommsThread::getBandwidth(unsigned char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = bandwidth;
    return true;
}

bool DoskCommsThread::getFreqChannelsReadyFlag(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = channelsRead;
    return true;
}

bool DoskCommsThread::getFrequencyChannels(unsigned char *table, signed char *count)
{
    if (!table || !count)
        return false;
    QMutexLocker l(&mutex);
    memcpy(table, channelTable, kChannelTableBytes);
    *count = channelCount;
    return true;
}

bool DoskCommsThread::getTxNameReadyFlag(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = osdNameRead;
    return true;
}

bool DoskCommsThread::getApiTxOsdName(char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    memcpy(out, osdName, kOsdNameBytes);
    out[kOsdNameBytes] = '\0';
    return true;
}

bool DoskCommsThread::getFanOperationMode(unsigned char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = fanMode;
    return true;
}

bool DoskCommsThread::getAudioPhase(unsigned char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = audioPhase;
    return true;
}

bool DoskCommsThread::getHighQualityMode(unsigned char *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = qualityMode;
    return true;
}

bool DoskCommsThread::getUplinkMode(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = uplinkMode != 0;
    return true;
}

bool DoskCommsThread::getHighQualityReadyFlag(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = qualityModeRead;
    return true;
}

bool DoskCommsThread::getUplinkReadyFlag(bool *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = uplinkModeRead;
    return true;
}

bool DoskCommsThread::getWiredPairingMode(int *out)
{
    if (!out)
        return false;
    QMutexLocker l(&mutex);
    *out = wiredPairingMode;
    return true;
}

void DoskCommsThread::getTimerProgress(quint32 *ticks, quint32 *step, quint32 *total)
{
    QMutexLocker l(&mutex);
    if (ticks)
        *ticks = timerProgressTicks;
    if (step)
        *step = timerProgressStep;
    if (total)
        *total = timerProgressTotal;
}

quint32 DoskCommsThread::advanceTimerProgressTicks()
{
    QMutexLocker l(&mutex);
    return ++timerProgressTicks;
}

bool DoskCommsThread::advanceTimerProgress(qint64 *next, qint64 *total)
{
    QMutexLocker l(&mutex);
    const qint64 value = qint64(timerProgressStep) * (qint64(timerProgressTicks) + 1);
    if (value >= qint64(timerProgressTotal))
        return false;
    ++timerProgressTicks;
    if (next)
        *next = value;
    if (total)
        *total = timerProgressTotal;
    return true;
}
