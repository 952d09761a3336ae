// The settings pass: after the poll, the pending requests are served one by
// one in a fixed order, each by the common rule of serveSettingsStep. This
// file holds the pass, the region, name, IR key, LUT switch and radio trace
// requests, and the remote command; the other steps live with their concern.
#include "device/doskcommsthread.h"

#include "app/brand.h"
#include "device/vornaglue.h"

#include <cstring>

namespace {

// Walks a table of request bits and handler methods, one table for controller mode and one for
// radio USB mode, and passes each row to serveSettingsStep. That function tests the bit, runs the
// handler without the lock and turns its outcome into mask changes and a setFinished signal.
// Handlers copy their arguments under the mutex, talk to the device, and mark cached values as
// unread where they changed them. A failed step ends the pass, so the order of the rows matters.
constexpr quint16 kApiRegionWrite = 0x58;
constexpr quint16 kApiOsdNameWrite = 0x159;
constexpr quint16 kApiTraceLevel = 0x3EF;
constexpr quint8 kCmdBatchFinish = 0x15;
constexpr int kBatchFinishMs = 2000;
constexpr quint8 kCmdVideoReset = 0x27;
constexpr int kVideoResetMs = 1000;
constexpr int kVideoResetReplyRoom = 128;
constexpr int kTraceLevelAttempts = 2;
constexpr quint16 kStorageCellRegion = 1;

// The remote command's classes, its limits and its answers.
constexpr quint8 kRemoteQuery = 0x10;
constexpr quint8 kRemoteController = 0x11;
constexpr quint8 kRemoteRadio = 0x12;
constexpr int kRemoteHeaderBytes = 3;
constexpr int kRemoteControllerMs = 7000;
constexpr int kRemoteControllerReplyRoom = 1;
constexpr int kRemoteRadioReplyRoom = 128;
constexpr char kRemoteControllerError[] = "Error Executing cmd\n";
constexpr char kRemoteRadioError[] = "Error Executing cmd";
constexpr char kRemoteUnknown[] = "Command Not Recognized";

template <int N>
QByteArray textReply(const char (&text)[N])
{
    // N counts the literal's closing zero, which must not be sent: "Error Executing cmd\n" is an
    // array of 21 and gives 20 bytes.
    return QByteArray(text, N - 1);
}

} // namespace

// Returns false only after a failure, which tells the caller to stop the pass. A request that is
// not pending counts as fine.
bool DoskCommsThread::serveSettingsStep(quint64 bit, SettingsStep step, UsbHandle handle)
{
    {
        QMutexLocker l(&mutex);
        if (!(settingsRequestMask & bit))
            return true;
    }
    // The mutex is free during the step, because steps lock it themselves and may wait seconds for
    // the device.
    const SettingsOutcome outcome = (this->*step)(handle);
    // A step may report under another id; 0 means that the request's own bit is used.
    const qlonglong id = qlonglong(outcome.reportedId ? outcome.reportedId : bit);
    switch (outcome.kind) {
    case SettingsOutcome::Succeeded:
        {
            QMutexLocker l(&mutex);
            settingsRequestMask &= ~bit;
        }
        emit setFinished(true, id);
        return true;
    case SettingsOutcome::EndsSilently: {
        QMutexLocker l(&mutex);
        settingsRequestMask &= ~bit;
        return true;
    }
    // The bit stays set and nothing is reported, so the step runs again on the next pass.
    case SettingsOutcome::StaysPending:
        return true;
    case SettingsOutcome::Failed:
        break;
    }
    {
        // A remote command stays: its client waits for an answer that no
        // report of another step gives, and it is served next pass or
        // failed by the disconnect report.
        QMutexLocker l(&mutex);
        // One failure drops the other pending settings as well, yet only the failed one is
        // reported.
        settingsRequestMask &= SETTINGS_REQUEST_TCP_REQUEST;
    }
    emit setFinished(false, id);
    return false;
}

void DoskCommsThread::serveSettings()
{
    // The place in this table is the priority: a step that fails clears the requests of the rows
    // after it before they have run. The remote command comes last and is the one that survives
    // such a failure.
    static const struct {
        quint64 bit;
        SettingsStep serve;
    } kOrder[] = {
        {SETTINGS_REQUEST_REGION, &DoskCommsThread::serveRegionRequest},
        {SETTINGS_REQUEST_FAN_MODE, &DoskCommsThread::serveFanModeRequest},
        {SETTINGS_REQUEST_AUDIO_PHASE, &DoskCommsThread::serveAudioPhaseRequest},
        {SETTINGS_REQUEST_OSD_NAME, &DoskCommsThread::serveOsdNameRequest},
        {SETTINGS_REQUEST_HIGH_QUALITY, &DoskCommsThread::serveQualityModeRequest},
        {SETTINGS_REQUEST_UPLINK, &DoskCommsThread::serveUplinkModeRequest},
        {SETTINGS_REQUEST_FREQ_CHANNELS, &DoskCommsThread::serveFrequencyChannelsRequest},
        {SETTINGS_REQUEST_IR_COMMAND, &DoskCommsThread::serveIrKeyRequest},
        {SETTINGS_REQUEST_SEND_STRING, &DoskCommsThread::serveConsoleCommandRequest},
        {SETTINGS_REQUEST_PAIRING_START_REGISTRATION, &DoskCommsThread::serveWirelessRegistrationRequest},
        {SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX, &DoskCommsThread::serveScanForTxRequest},
        {SETTINGS_REQUEST_PAIRING_SELECT_TX, &DoskCommsThread::serveSelectTxRequest},
        {SETTINGS_REQUEST_READ_FLASH_FS, &DoskCommsThread::serveReadFlashFilesystemRequest},
        {SETTINGS_REQUEST_WRITE_FLASH_FS, &DoskCommsThread::serveWriteFlashFilesystemRequest},
        {SETTINGS_REQUEST_LUT_ON, &DoskCommsThread::serveLutOnRequest},
        {SETTINGS_REQUEST_LUT_OFF, &DoskCommsThread::serveLutOffRequest},
        {SETTINGS_REQUEST_LUT_SPLIT_SCREEN, &DoskCommsThread::serveLutSplitScreenRequest},
        {SETTINGS_REQUEST_UPLOAD_LUT, &DoskCommsThread::serveUploadLutRequest},
        {SETTINGS_REQUEST_UNPAIR_ALL, &DoskCommsThread::serveUnpairAllRequest},
        {SETTINGS_REQUEST_WIRED_PAIRING, &DoskCommsThread::serveWiredPairingRequest},
        {SETTINGS_REQUEST_TRACE_LEVEL, &DoskCommsThread::serveTraceLevelRequest},
        {SETTINGS_REQUEST_TRACE_MODE, &DoskCommsThread::serveTraceModeRequest},
        {SETTINGS_REQUEST_TCP_REQUEST, &DoskCommsThread::serveRemoteCommand},
    };
    // Read once, so that all steps of a pass talk to the same unit.
    const UsbHandle handle = currentUsbHandle();
    for (const auto &step : kOrder)
        if (!serveSettingsStep(step.bit, step.serve, handle))
            return;
}

void DoskCommsThread::serveRadioModeSettings()
{
    static const struct {
        quint64 bit;
        SettingsStep serve;
    } kOrder[] = {
        {SETTINGS_REQUEST_REGION, &DoskCommsThread::serveRadioModeRegionRequest},
        {SETTINGS_REQUEST_FAN_MODE, &DoskCommsThread::serveRadioModeFanModeRequest},
        {SETTINGS_REQUEST_AUDIO_PHASE, &DoskCommsThread::serveRadioModeAudioPhaseRequest},
        {SETTINGS_REQUEST_FREQ_CHANNELS, &DoskCommsThread::serveRadioModeFrequencyChannelsRequest},
        {SETTINGS_REQUEST_IR_COMMAND, &DoskCommsThread::serveRadioModeIrKeyRequest},
        {SETTINGS_REQUEST_SEND_STRING, &DoskCommsThread::serveRadioModeConsoleCommandRequest},
        {SETTINGS_REQUEST_PAIRING_START_REGISTRATION, &DoskCommsThread::serveRadioModeWirelessRegistrationRequest},
        {SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX, &DoskCommsThread::serveRadioModeScanForTxRequest},
        {SETTINGS_REQUEST_PAIRING_SELECT_TX, &DoskCommsThread::serveRadioModeSelectTxRequest},
    };
    const UsbHandle handle = currentUsbHandle();
    quint64 served = 0;
    for (const auto &step : kOrder) {
        // Collects the bits this mode can serve, whether pending or not, so that the check below
        // spares them even when they are posted during the pass.
        served |= step.bit;
        if (!serveSettingsStep(step.bit, step.serve, handle))
            return;
    }

    // Nothing else can be served without a controller, and the window's
    // busy dialog cannot be cancelled: every other request fails now rather
    // than block the window until the module is unplugged. The region
    // conversion waits for the radio upgrade that takes it, the remote
    // command and unpair all for a controller. A request of the steps above
    // posted after its step was passed is served by the next pass.
    constexpr quint64 kWaitForController =
        SETTINGS_REQUEST_REGION_VIA_API | SETTINGS_REQUEST_TCP_REQUEST | SETTINGS_REQUEST_UNPAIR_ALL;
    quint64 refused;
    {
        QMutexLocker l(&mutex);
        // Taken and cleared under one lock, so a request posted afterwards is not lost unreported.
        refused = settingsRequestMask & ~(kWaitForController | served);
        if (!refused)
            return;
        settingsRequestMask &= kWaitForController | served;
    }
    // A number ANDed with its two's complement leaves its lowest set bit: 10100 in binary gives
    // 00100. One signal thus stands for all the requests refused here.
    emit setFinished(false, qlonglong(refused & (~refused + 1)));
}

// ---- controller mode

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRegionRequest(UsbHandle handle)
{
    quint8 value;
    int firmware;
    {
        QMutexLocker l(&mutex);
        value = quint8(wantedRegion);
        firmware = modelInfo.firmwareType;
    }
    // Nothing else has been touched yet, so a failed write leaves the cached region and the device
    // list as they were.
    if (vt_vorna_write_cmd(handle, kApiRegionWrite, &value, 1) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        // The cached region no longer holds; clearing the flag marks it for another read.
        regionRead = false;
    }
    // Firmware types 1 and 3 get the batch finish command, which expects no reply here, and the
    // others the video reset. Neither result is tested, since the region itself has already been
    // written.
    if (firmware == 1 || firmware == 3) {
        dude_send_cmd(handle, kCmdBatchFinish, nullptr, 0, nullptr, nullptr, kBatchFinishMs);
    } else {
        quint8 reply[kVideoResetReplyRoom];
        int room = kVideoResetReplyRoom;
        dude_send_cmd(handle, kCmdVideoReset, nullptr, 0, reply, &room, kVideoResetMs);
    }
    // The other units paired with the old region; the poll enters this unit
    // again with its new one.
    QList<UsbHandle> others;
    {
        QMutexLocker l(&mutex);
        if (connectedDevicesPtr) {
            // Only the handles are copied under the lock; the disconnects follow once it is
            // released. This unit's own handle and null handles are left out, though the list is
            // cleared completely.
            for (const ConnectedDevice &d : qAsConst(*connectedDevicesPtr))
                if (d.handle != handle && !d.handle.isNull())
                    others.append(d.handle);
            connectedDevicesPtr->clear();
        }
    }
    for (UsbHandle h : qAsConst(others))
        disconnectFromDoskUsbDevice(h);
    emit wiredPairingStatus(-1, false, 0);
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveOsdNameRequest(UsbHandle handle)
{
    // The wanted name fills its 30 bytes without a terminator when it is
    // that long.
    char name[kOsdNameBytes + 1] = {};
    {
        QMutexLocker l(&mutex);
        memcpy(name, wantedOsdName, kOsdNameBytes);
    }
    quint8 bytes[kOsdNameBytes + 1] = {};
    // name is one byte longer than what was copied into it, so strlen finds a zero even when all
    // 30 bytes are used.
    quint64 length = strlen(name);
    if (length == 0) {
        // The radio takes an empty name as this marker.
        bytes[0] = 0xFF;
        length = 1;
    } else {
        memcpy(bytes, name, size_t(length));
    }
    // The extra byte is the closing zero: "AB" goes out as 41 42 00, an empty name as FF 00, and a
    // name of 30 bytes as 31. That is why bytes has room for one more than the name.
    if (vt_vorna_write_cmd(handle, kApiOsdNameWrite, bytes, length + 1) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        osdNameRead = false;
    }
    quint8 reply[kVideoResetReplyRoom];
    int room = kVideoResetReplyRoom;
    // The result is not tested: the name has been accepted by now, and a failed reset does not
    // turn the request into a failure.
    dude_send_cmd(handle, kCmdVideoReset, nullptr, 0, reply, &room, kVideoResetMs);
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveIrKeyRequest(UsbHandle)
{
    IR_CMD key;
    {
        QMutexLocker l(&mutex);
        key = irKey;
    }
    // The key was copied out first so that the mutex is not held while the command is sent.
    return SettingsOutcome::of(dude_send_ir_command(key));
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveLutOnRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Enabling LUT\n"));
    return SettingsOutcome::of(dude_set_LUT_on());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveLutOffRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Disabling LUT\n"));
    return SettingsOutcome::of(dude_set_LUT_off());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveLutSplitScreenRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Set Split Screen\n"));
    return SettingsOutcome::of(dude_set_split_screen());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveTraceLevelRequest(UsbHandle handle)
{
    emit sendDebugOutput(QStringLiteral("Setting Status - Set Trace Level in %1\n").arg(brandDeviceName));
    quint8 level;
    {
        QMutexLocker l(&mutex);
        level = traceLevel;
    }
    // Starting at 1 lets the loop run at all. The second attempt is made only if the first failed,
    // and the last result is the one reported.
    int rc = 1;
    for (int i = 0; i < kTraceLevelAttempts && rc != 0; ++i)
        rc = vt_vorna_write_cmd(handle, kApiTraceLevel, &level, 1);
    return SettingsOutcome::of(rc);
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveTraceModeRequest(UsbHandle handle)
{
    emit sendDebugOutput(QStringLiteral("Setting Status - Set Trace Mode in %1\n").arg(brandDeviceName));
    return SettingsOutcome::of(runTraceModeRequest(handle));
}

// Byte 0 of the request is its class, bytes 1 and 2 are parameters and the payload starts at byte
// 3. Errors are sent to the client as text in the reply, so the step itself ends silently and does
// not stop the pass.
DoskCommsThread::SettingsOutcome DoskCommsThread::serveRemoteCommand(UsbHandle handle)
{
    quint8 request[kTcpRequestBytes];
    int length;
    QTcpSocket *socket;
    {
        QMutexLocker l(&mutex);
        memcpy(request, tcpRequest, kTcpRequestBytes);
        // Keeps the payload pointer and length inside the local buffer, whatever length is stored.
        length = qMin(int(tcpRequestLength), kTcpRequestBytes);
        socket = tcpSocket;
    }
    // Bytes the client did not send read as 0.
    auto byteAt = [&](int i) { return i < length ? request[i] : quint8(0); };
    const quint8 a = byteAt(1);
    const quint8 b = byteAt(2);
    // A request of two bytes would give -1, which becomes 0, and the payload pointer is then null.
    const int payloadLength = qMax(0, length - kRemoteHeaderBytes);
    quint8 *payload = payloadLength > 0 ? request + kRemoteHeaderBytes : nullptr;

    QByteArray reply;
    // An empty request is treated as class 0 and so gets the text for an unknown command.
    switch (length > 0 ? request[0] : 0) {
    case kRemoteQuery:
        // The reply's length is given explicitly because its third byte is 0, where a plain C
        // string would end. Other query numbers leave the reply empty.
        if (a == 1)
            reply = QByteArray("\x10\x01\x00", 3);
        break;
    case kRemoteController: {
        quint8 answer[kRemoteControllerReplyRoom];
        int room = kRemoteControllerReplyRoom;
        if (dude_send_cmd(handle, a, payload, payloadLength, answer, &room, kRemoteControllerMs) == 0) {
            reply.append(char(kRemoteController)).append(char(a)).append('\0');
            // room goes in as the buffer's size and is bounded again before use, so at most one
            // answer byte follows the header. Command 0x15 answered with 0x01 gives 11 15 00 01.
            reply.append(reinterpret_cast<const char *>(answer), qBound(0, room, kRemoteControllerReplyRoom));
        } else {
            reply = textReply(kRemoteControllerError);
        }
        break;
    }
    case kRemoteRadio: {
        // Bare glue calls: a diagnostic exchange, no trace files and no
        // pass-through switching of the worker's own radio calls.
        VornaGlue *glue = VornaGlue::instance();
        // The top bit of b selects a write, and its other seven bits are the high part of the id.
        // a = 0x59 with b = 0x01 reads 0x159, while a = 0x58 with b = 0x80 writes 0x58.
        const quint16 id = quint16((b & 0x7F) << 8 | a);
        const bool write = b & 0x80;
        quint8 answer[kRemoteRadioReplyRoom];
        quint64 answerLength = 0;
        // Stays 1 when there is no glue instance, so the client still gets the error text.
        int rc = 1;
        if (glue && write)
            rc = glue->vorna_write_cmd(handle, id, payload, quint64(payloadLength), QByteArray(), QByteArray());
        else if (glue)
            rc = glue->vorna_read_cmd(handle, id, payload, quint64(payloadLength), answer, &answerLength,
                                      QByteArray(), QByteArray());
        if (rc != 0) {
            reply = textReply(kRemoteRadioError);
            break;
        }
        // The write flag is masked out of the echoed id. A write to 0x58 is thus answered with 12
        // 58 00 00, where the last byte stands for success; a read has up to 128 bytes of data
        // there.
        reply.append(char(kRemoteRadio)).append(char(a)).append(char(b & 0x7F));
        if (write)
            reply.append('\0');
        else
            reply.append(reinterpret_cast<const char *>(answer), int(qMin<quint64>(answerLength, kRemoteRadioReplyRoom)));
        break;
    }
    default:
        reply = textReply(kRemoteUnknown);
        break;
    }
    // Sent for every class, even with an empty reply. The socket is only handed on here, not used.
    emit sendCmdResponse(socket, reply);
    return SettingsOutcome::silent();
}

// ---- radio USB mode

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeRegionRequest(UsbHandle handle)
{
    quint8 value;
    int unitSide;
    {
        QMutexLocker l(&mutex);
        value = quint8(wantedRegion);
        unitSide = side;
    }
    // In this mode the region goes into storage cell 1 instead of through the glue command that
    // serveRegionRequest uses. If that fails, nothing has been restarted and the cached region
    // still counts as read.
    if (dosk_storage_set(kStorageCellRegion, &value, 1) != 0)
        return SettingsOutcome::failure();
    {
        QMutexLocker l(&mutex);
        regionRead = false;
    }
    // The receiver side gets a video reset and the transmitter side a radio restart inside
    // pass-through; for another side nothing is restarted. The result is not tested, because the
    // region is already stored.
    if (unitSide == DOSK_SIDE_RX) {
        quint8 reply[kVideoResetReplyRoom];
        int room = kVideoResetReplyRoom;
        dude_send_cmd(handle, kCmdVideoReset, nullptr, 0, reply, &room, kVideoResetMs);
    } else if (unitSide == DOSK_SIDE_TX) {
        dude_pass_through(handle, [&] { return dosk_radio_system_restart(handle, false); });
    }
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeIrKeyRequest(UsbHandle)
{
    IR_CMD key;
    {
        QMutexLocker l(&mutex);
        key = irKey;
    }
    // Same request as in controller mode, but the key goes out through the dosk call instead of
    // the dude one.
    return SettingsOutcome::of(dosk_send_ir_command(key));
}
