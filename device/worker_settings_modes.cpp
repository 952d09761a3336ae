// Settings requests of the fan, audio phase, quality, uplink and frequency
// channel items, in controller mode and in radio USB mode.
#include "device/doskcommsthread.h"

#include <cstring>

namespace {

constexpr quint16 kCellQualityMode = 0x7C;
constexpr quint16 kCellChannelsRx = 0x76;
constexpr quint16 kCellChannelsTx = 0x7F;
constexpr quint16 kApiUplinkMode = 0x4E;
constexpr quint8 kCmdVideoReset = 0x27;
constexpr int kVideoResetMs = 1000;
constexpr int kVideoResetReplyRoom = 128;
// The radio's channel cell holds 14 pairs (old form) or 14 values (new).
constexpr int kChannelCellBytes = 28;

} // namespace

int DoskCommsThread::videoProcessorReset(UsbHandle handle)
{
    quint8 reply[kVideoResetReplyRoom];
    int room = kVideoResetReplyRoom;
    return dude_send_cmd(handle, kCmdVideoReset, nullptr, 0, reply, &room, kVideoResetMs);
}

// After a radio setting is stored: the video processor reset on an RX, the
// radio restart (inside pass-through where the controller needs it) on a TX.
void DoskCommsThread::restartSideAfterRadioWrite(UsbHandle handle, int unitSide)
{
    if (unitSide == DOSK_SIDE_RX)
        videoProcessorReset(handle);
    else if (unitSide == DOSK_SIDE_TX)
        dude_radio_system_restart(handle, false);
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveFanModeRequest(UsbHandle)
{
    quint8 value;
    {
        QMutexLocker l(&mutex);
        value = wantedFanMode;
    }
    // The fan mode has no read flag: this edition never reads it back.
    return SettingsOutcome::of(dude_write_fan_mode(&value));
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveAudioPhaseRequest(UsbHandle)
{
    quint8 value;
    {
        QMutexLocker l(&mutex);
        value = wantedAudioPhase;
    }
    if (dude_write_audio_phase_mode(&value) != 0)
        return SettingsOutcome::failure();
    QMutexLocker l(&mutex);
    audioPhaseRead = false;
    audioReadAttempts = 0;
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveQualityModeRequest(UsbHandle handle)
{
    quint8 value;
    {
        QMutexLocker l(&mutex);
        value = wantedQualityMode;
    }
    if (dude_pass_through(handle, [&] { return dosk_storage_set(kCellQualityMode, &value, 1); }) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        qualityModeRead = false;
    }
    dude_radio_system_restart(handle, false);
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUplinkModeRequest(UsbHandle handle)
{
    quint8 value;
    {
        QMutexLocker l(&mutex);
        value = wantedUplinkMode;
    }
    if (dude_api_write(handle, kApiUplinkMode, &value, 1) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        uplinkModeRead = false;
    }
    videoProcessorReset(handle);
    return SettingsOutcome::success();
}

// The wanted channel table and the cell it goes to; false when the side is
// not known, or when the table holds more than the cell keeps (the pairs
// after the 14th would be lost while the write reported success).
bool DoskCommsThread::wantedChannelCell(quint8 *table, quint16 *cell, int *unitSide)
{
    qint8 count;
    {
        QMutexLocker l(&mutex);
        memcpy(table, wantedChannelTable, kChannelTableBytes);
        count = wantedChannelCount;
        *unitSide = side;
    }
    if (*unitSide != DOSK_SIDE_RX && *unitSide != DOSK_SIDE_TX)
        return false;
    *cell = *unitSide == DOSK_SIDE_RX ? kCellChannelsRx : kCellChannelsTx;
    if (count > kChannelCellBytes)
        return false;
    for (int i = kChannelCellBytes; i < kChannelTableBytes; ++i)
        if (table[i] != 0)
            return false;
    return true;
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveFrequencyChannelsRequest(UsbHandle handle)
{
    quint8 table[kChannelTableBytes];
    quint16 cell = 0;
    int unitSide = DOSK_SIDE_UNKNOWN;
    if (!wantedChannelCell(table, &cell, &unitSide))
        return SettingsOutcome::failure();
    if (dude_pass_through(handle, [&] { return dosk_storage_set(cell, table, kChannelCellBytes); }) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        channelsRead = false;
        bandwidthRead = false;
    }
    restartSideAfterRadioWrite(handle, unitSide);
    return SettingsOutcome::success();
}

// In radio USB mode nothing reaches the controller's fan or audio phase:
// the requests fail rather than leave the window's busy dialog waiting.
DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeFanModeRequest(UsbHandle)
{
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeAudioPhaseRequest(UsbHandle)
{
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeFrequencyChannelsRequest(UsbHandle handle)
{
    quint8 table[kChannelTableBytes];
    quint16 cell = 0;
    int unitSide = DOSK_SIDE_UNKNOWN;
    if (!wantedChannelCell(table, &cell, &unitSide))
        return SettingsOutcome::failure();
    if (dosk_storage_set(cell, table, kChannelCellBytes) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        channelsRead = false;
    }
    restartSideAfterRadioWrite(handle, unitSide);
    return SettingsOutcome::success();
}
