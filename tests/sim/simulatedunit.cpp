/*
 * Models one unit as the host sees it over USB, in controller, bootloader or radio form. Bulk
 * packets enter hostWrite() and gather into a transfer, which is checked as one frame and answered
 * by a test's handler or a built-in reply; hostRead() takes the answers from m_in. HID reports
 * follow a similar path through m_hidIn. Scripted faults are used up at fixed points on the way,
 * and restarts bring the unit back with a higher generation. One mutex guards the state: methods
 * ending in Locked need it held, and it is released around handlers, radio sinks and the peer
 * check.
 */
#include "sim/simulatedunit.h"

#include "device/clock.h"
#include "catalogue/devicemodels.h"
#include "device/dudeframe.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr quint16 kControllerVendorId = 0x03EB;
constexpr quint16 kControllerProductId = 0x2FDE;
constexpr quint16 kDfuBcdDevice = 0x0004;
constexpr quint16 kRadioVendorId = 0x22CA;
constexpr quint16 kRadioProductId = 0x1111;
constexpr quint16 kControllerBcdDevice = 0x0100;
constexpr quint16 kLpcVendorId = 0x1FC9;
constexpr quint16 kLpcProductId = 0x0021;
// Four header bytes and up to kHidPacketBytes of payload: 4 + 32 = 36.
constexpr int kHidReportBytes = 36;
constexpr int kHidPacketBytes = 32;
constexpr quint32 kLpcRejectStatus = 10001;
// Long enough that a host slowed down by a loaded machine (or a sanitizer)
// still reads the acknowledgement; reading it restarts the bootloader at once.
constexpr qint64 kLpcResetDelayMs = 1000;
// Sim time between two reads of a babbling unit, so a host loop cannot spin.
constexpr qint64 kBabbleIntervalMs = 5;
constexpr int kBabbleBytes = 16;
// Declared in place of the real payload size: 65520, which still fits the 16-bit length field.
constexpr quint16 kOversizeLength = 0xFFF0;

} // namespace

// The serial number is the model times 100000 plus the unit number: model 2541 and unit 42 give
// 254100042. firmwareUsesPassThroughLocked() divides it back, so unit has to stay below 100000 for
// the model to come out right.
SimulatedUnit::SimulatedUnit(int model, quint32 unit)
    : m_serial(quint32(model) * 100000u + unit)
    , m_xmegaVersion(QByteArray::fromHex("022801"))
    , m_fpgaVersion(QByteArray::fromHex("010203"))
    , m_fx3Version(QByteArray::fromHex("040506"))
    , m_bleVersion(QByteArray::fromHex("0107"))
    , m_lpcUnitNumber(unit)
    , m_lpcModel(quint16(model))
{
    // Command 0xFE has no built-in reply, so answerLocked() applies this restart at once. The unit
    // returns without delay as the LPC bootloader, and -1 lets that happen any number of times.
    m_restarts.append({0xFE, Form::LpcBootloader, 0, -1});
}

// Replaces an earlier entry for the same command. With times 0 the entry is just removed, and a
// negative times has no limit. A negative absentMs keeps the unit away until replug().
void SimulatedUnit::restartAfter(quint8 cmd, Form form, qint64 absentMs, int times)
{
    QMutexLocker l(&m_mutex);
    for (int i = 0; i < m_restarts.size(); ++i)
        if (m_restarts[i].cmd == cmd)
            m_restarts.removeAt(i--);
    if (times != 0)
        m_restarts.append({cmd, form, absentMs, times});
}

bool SimulatedUnit::takeRestartLocked(quint8 cmd, Restart *restart)
{
    for (int i = 0; i < m_restarts.size(); ++i) {
        if (m_restarts[i].cmd != cmd)
            continue;
        *restart = m_restarts[i];
        // With times 2, two commands restart the unit and the third does not. A negative count is
        // left as it is. The entry was copied out above, so removing it here is harmless to the
        // caller.
        if (m_restarts[i].times > 0 && --m_restarts[i].times == 0)
            m_restarts.removeAt(i);
        return true;
    }
    return false;
}

void SimulatedUnit::clearRestarts()
{
    QMutexLocker l(&m_mutex);
    // This also drops the 0xFE entry the constructor made.
    m_restarts.clear();
}

void SimulatedUnit::setLpcIdentity(quint32 unitNumber, quint8 revision, quint16 model)
{
    QMutexLocker l(&m_mutex);
    m_lpcUnitNumber = unitNumber;
    m_lpcRevision = revision;
    m_lpcModel = model;
}

QByteArray SimulatedUnit::lpcImage() const
{
    QMutexLocker l(&m_mutex);
    return m_lpcImage;
}

bool SimulatedUnit::lpcErased() const
{
    QMutexLocker l(&m_mutex);
    return m_lpcErased;
}

QList<QByteArray> SimulatedUnit::hidReports() const
{
    QMutexLocker l(&m_mutex);
    return m_hidReports;
}

// Presence changes when somebody asks, not on a timer of its own. That is why const getters such
// as present() and generation() have to be able to change the state.
void SimulatedUnit::refreshPresenceLocked() const
{
    const_cast<SimulatedUnit *>(this)->refreshLocked();
}

void SimulatedUnit::refreshLocked()
{
    // A restart with a due time comes first. applyPendingRestartLocked() refreshes once more
    // itself, so a return without delay is already handled when it comes back here.
    if (m_restartPending && m_restartDueMs >= 0 && Clock::instance().nowMs() >= m_restartDueMs) {
        m_restartDueMs = -1;
        applyPendingRestartLocked();
        return;
    }
    // A negative m_returnAtMs means that no return is planned, as after unplug().
    if (m_present || m_returnAtMs < 0 || Clock::instance().nowMs() < m_returnAtMs)
        return;
    m_present = true;
    m_form = m_returnForm;
    // The bus compares this number with the one stored in its handles, which is how handles from
    // before the restart go stale.
    ++m_generation;
    m_returnAtMs = -1;
}

void SimulatedUnit::applyPendingRestartLocked()
{
    // Both marks are cleared before refreshPresenceLocked() runs below, or it would find the
    // restart still due and enter this method again.
    m_restartPending = false;
    m_restartDueMs = -1;
    m_present = false;
    // Answers not yet read and half-sent transfers belong to the old connection and must not show
    // up on the new one.
    m_in.clear();
    m_ioErrorDue = false;
    m_hidIn.clear();
    m_transfer.clear();
    m_babble = false;
    m_passThrough = false;
    m_radioLinkOpen = false;
    // The image and its erased and bootable marks are left alone, so they outlast the restart.
    m_lpcWriting = false;
    m_returnForm = m_pendingRestart.form;
    // With absentMs 0 the refresh below brings the unit back at once; with 500 it returns at the
    // first query 500 ms or more from now; a negative value leaves it away.
    m_returnAtMs = m_pendingRestart.absentMs < 0 ? -1 : Clock::instance().nowMs() + m_pendingRestart.absentMs;
    refreshPresenceLocked();
    // Readers waiting in hostRead() or hidHostRead() have to look at the changed state.
    m_inReady.wakeAll();
}

void SimulatedUnit::setSerialNumber(quint32 serial)
{
    QMutexLocker l(&m_mutex);
    m_serial = serial;
}

quint32 SimulatedUnit::serialNumber() const
{
    QMutexLocker l(&m_mutex);
    return m_serial;
}

void SimulatedUnit::setHardwareRevision(quint8 revision)
{
    QMutexLocker l(&m_mutex);
    m_hardwareRevision = revision;
}

void SimulatedUnit::setControllerInfo(quint8 controllerType, quint8 firmwareType)
{
    QMutexLocker l(&m_mutex);
    m_controllerType = controllerType;
    m_firmwareType = firmwareType;
}

void SimulatedUnit::setXmegaVersion(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_xmegaVersion = version;
}

void SimulatedUnit::setFpgaVersion(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_fpgaVersion = version;
}

void SimulatedUnit::setFx3Version(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_fx3Version = version;
}

void SimulatedUnit::setBleVersion(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_bleVersion = version;
}

void SimulatedUnit::setPacketSize(int bytes)
{
    QMutexLocker l(&m_mutex);
    m_packetSize = bytes;
}

void SimulatedUnit::setReplyTrailer(bool on)
{
    QMutexLocker l(&m_mutex);
    m_trailer = on;
}

QByteArray SimulatedUnit::pairingData() const
{
    QMutexLocker l(&m_mutex);
    return pairingDataLocked();
}

QByteArray SimulatedUnit::pairingDataLocked() const
{
    // Serial 254100042 is 0x0F25424A, so the bytes are A7 4A 42 25 0F and then the hardware
    // revision.
    QByteArray d(6, '\0');
    d[0] = char(0xA7);
    qToLittleEndian<quint32>(m_serial, reinterpret_cast<uchar *>(d.data() + 1));
    d[5] = char(m_hardwareRevision);
    return d;
}

QByteArray SimulatedUnit::pairingInfo() const
{
    QMutexLocker l(&m_mutex);
    return pairingInfoLocked();
}

QByteArray SimulatedUnit::pairingInfoLocked() const
{
    // Setting empty information brings the generated one back.
    if (!m_pairingInfo.isEmpty())
        return m_pairingInfo;
    // The text and the bytes both come from the serial number, so units with different serials can
    // be told apart by the bus's peer check. Serial 254100042 gives 6 + 9 + 24 = 39 bytes; the
    // first two opaque ones are 0x4A and 0x42 ^ 0x25 = 0x67.
    QByteArray info("WPINFO");
    info.append(QByteArray::number(m_serial));
    // Opaque bytes of every value, as the firmware's blob would hold.
    for (int i = 0; i < 24; ++i)
        info.append(char((m_serial >> (i % 4) * 8) ^ quint32(i * 37)));
    return info;
}

void SimulatedUnit::setPairingInfo(const QByteArray &info)
{
    QMutexLocker l(&m_mutex);
    m_pairingInfo = info.left(128);
}

void SimulatedUnit::setPeerInfoCheck(PeerInfoCheck check)
{
    QMutexLocker l(&m_mutex);
    m_peerInfoCheck = std::move(check);
}

void SimulatedUnit::setPairingStatuses(const QList<int> &statuses)
{
    QMutexLocker l(&m_mutex);
    // The list must not become empty, since command 0x74 reads its last entry once the polls run
    // past the end.
    m_pairingStatuses = statuses.isEmpty() ? QList<int>{0} : statuses;
    m_pairingPolls = 0;
}

// A handler takes the place of the built-in reply for its command; passing an empty one brings the
// built-in reply back.
void SimulatedUnit::setHandler(quint8 cmd, Handler handler)
{
    QMutexLocker l(&m_mutex);
    if (handler)
        m_handlers.insert(cmd, std::move(handler));
    else
        m_handlers.remove(cmd);
}

// The fault skips the first after matching checks and then strikes times times: after 2 and times
// 1 hit the third check alone. A negative times has no limit, and 0 does not strike.
void SimulatedUnit::addFault(Fault fault, int times, int cmd, int after)
{
    QMutexLocker l(&m_mutex);
    m_faults.append({fault, times, cmd, after});
}

void SimulatedUnit::clearFaults()
{
    QMutexLocker l(&m_mutex);
    m_faults.clear();
    // Babbling goes on after the fault that started it has been used up, so it has to be stopped
    // separately.
    m_babble = false;
}

bool SimulatedUnit::takeFault(Fault fault, int cmd)
{
    QMutexLocker l(&m_mutex);
    return takeFaultLocked(fault, cmd);
}

bool SimulatedUnit::hasFault(Fault fault) const
{
    QMutexLocker l(&m_mutex);
    // Looks without using anything up, and ignores the command filter and the checks still to be
    // skipped.
    for (const ScriptedFault &f : m_faults)
        if (f.fault == fault && f.times != 0)
            return true;
    return false;
}

bool SimulatedUnit::takeFaultLocked(Fault fault, int cmd)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        ScriptedFault &f = m_faults[i];
        if (f.fault != fault || f.times == 0)
            continue;
        // kAnyCommand on either side matches, so a fault bound to one command also strikes where
        // the caller names none.
        if (f.cmd != kAnyCommand && cmd != kAnyCommand && f.cmd != cmd)
            continue;
        // The search goes on after counting down, so a later entry for the same fault can still
        // strike in this call, and several waiting entries count down together.
        if (f.after > 0) {
            --f.after;
            continue;
        }
        // The return must follow at once, because f no longer refers to a valid entry after the
        // removal.
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return true;
    }
    return false;
}

QList<QByteArray> SimulatedUnit::packets() const
{
    QMutexLocker l(&m_mutex);
    return m_packets;
}

QList<SimulatedUnit::Command> SimulatedUnit::commands() const
{
    QMutexLocker l(&m_mutex);
    return m_commands;
}

QList<quint8> SimulatedUnit::commandIds() const
{
    QMutexLocker l(&m_mutex);
    QList<quint8> ids;
    for (const Command &c : m_commands)
        ids.append(c.cmd);
    return ids;
}

QStringList SimulatedUnit::protocolErrors() const
{
    QMutexLocker l(&m_mutex);
    return m_protocolErrors;
}

bool SimulatedUnit::passThroughOn() const
{
    QMutexLocker l(&m_mutex);
    return m_passThrough;
}

void SimulatedUnit::clearRecords()
{
    QMutexLocker l(&m_mutex);
    m_packets.clear();
    m_commands.clear();
    m_protocolErrors.clear();
}

SimulatedUnit::Form SimulatedUnit::form() const
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    return m_form;
}

bool SimulatedUnit::present() const
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    return m_present;
}

void SimulatedUnit::unplug()
{
    QMutexLocker l(&m_mutex);
    m_present = false;
    // Cancels a planned return as well, so the unit stays away until replug(). The generation does
    // not change here.
    m_returnAtMs = -1;
    m_restartPending = false;
    m_restartDueMs = -1;
    m_in.clear();
    m_ioErrorDue = false;
    m_transfer.clear();
    m_babble = false;
    m_passThrough = false;
    m_radioLinkOpen = false;
    m_inReady.wakeAll();
}

void SimulatedUnit::replug(Form form)
{
    QMutexLocker l(&m_mutex);
    m_present = true;
    m_form = form;
    // Raised even if the unit was still present, so a handle opened before goes stale in either
    // case.
    ++m_generation;
    m_returnAtMs = -1;
    m_restartPending = false;
    m_restartDueMs = -1;
    m_in.clear();
    m_ioErrorDue = false;
    m_transfer.clear();
    m_babble = false;
    m_passThrough = false;
    m_radioLinkOpen = false;
    m_inReady.wakeAll();
}

int SimulatedUnit::generation() const
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    return m_generation;
}

// The caller supplies bus and address, because the unit does not know its slot.
UsbDeviceInfo SimulatedUnit::descriptor(quint8 bus, quint8 address) const
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    UsbDeviceInfo info;
    info.bus = bus;
    info.address = address;
    info.descriptorRead = true;
    switch (m_form) {
    case Form::Controller:
        info.vendorId = kControllerVendorId;
        info.productId = kControllerProductId;
        info.bcdDevice = kControllerBcdDevice;
        info.deviceClass = 0xFF;
        break;
    // The ids are the same as for the controller; the host can tell the two apart by bcdDevice,
    // 0x0004 against 0x0100, and by the device class.
    case Form::DfuBootloader:
        info.vendorId = kControllerVendorId;
        info.productId = kControllerProductId;
        info.bcdDevice = kDfuBcdDevice;
        info.deviceClass = 0;
        break;
    case Form::RadioUsb:
        info.vendorId = kRadioVendorId;
        info.productId = kRadioProductId;
        info.bcdDevice = 0;
        info.deviceClass = 0;
        break;
    case Form::LpcBootloader:
        info.vendorId = kLpcVendorId;
        info.productId = kLpcProductId;
        info.bcdDevice = 0x0100;
        info.deviceClass = 0;
        break;
    }
    return info;
}

int SimulatedUnit::hostWrite(quint8 endpoint, const QByteArray &packet)
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    // Asked before the form check, which would refuse a unit in its radio form. Packets that go
    // this way are not recorded in m_packets.
    if (m_present && endpoint == DudeFrame::kOutEndpoint && routesToRadioLocked(packet))
        return radioWriteLocked(packet);
    if (!m_present || m_form != Form::Controller)
        return UsbError::NoDevice;
    if (endpoint != DudeFrame::kOutEndpoint) {
        m_protocolErrors.append(QStringLiteral("write to endpoint 0x%1").arg(endpoint, 2, 16, QLatin1Char('0')));
        return UsbError::Pipe;
    }
    // Recorded before the size check, so a test also sees the packet that was too long.
    m_packets.append(packet);
    if (packet.size() > m_packetSize) {
        m_protocolErrors.append(QStringLiteral("packet of %1 bytes exceeds %2").arg(packet.size()).arg(m_packetSize));
        m_transfer.clear();
        return UsbError::Overflow;
    }
    // The misalignment is noted for the test, but the packet is still taken.
    if (m_controllerType == 3 && packet.size() % DudeFrame::kLpcPacketAlignBytes != 0)
        m_protocolErrors.append(QStringLiteral("packet of %1 bytes is not a multiple of 8").arg(packet.size()));
    m_transfer.append(packet);
    // A packet shorter than the packet size ends the transfer. With 64-byte packets, a 100-byte
    // frame goes as 64 and 36, while a 128-byte frame needs 64, 64 and then an empty packet, or it
    // would stay unanswered.
    if (packet.size() < m_packetSize)
        transferCompleteLocked();
    return UsbError::Success;
}

// One USB transfer ended (short or zero-length packet): it must hold exactly
// one frame, followed at most by zero padding.
void SimulatedUnit::transferCompleteLocked()
{
    // Emptied before any check, so the next transfer starts fresh whichever way this one ends, and
    // before answerLocked() releases the mutex.
    const QByteArray t = m_transfer;
    m_transfer.clear();
    if (t.isEmpty()) {
        m_protocolErrors.append(QStringLiteral("zero-length packet that ends no frame"));
        return;
    }
    if (t.size() < DudeFrame::kFrameOverheadBytes || quint8(t[0]) != DudeFrame::kMagic0
        || quint8(t[1]) != DudeFrame::kMagic1) {
        m_protocolErrors.append(QStringLiteral("transfer of %1 bytes holds no frame").arg(t.size()));
        return;
    }
    const quint8 cmd = quint8(t[2]);
    // The length is sent high byte first: 01 2C means 300 payload bytes.
    const int n = quint8(t[3]) << 8 | quint8(t[4]);
    const int frameBytes = n + DudeFrame::kFrameOverheadBytes;
    if (t.size() < frameBytes) {
        m_protocolErrors.append(QStringLiteral("frame of command 0x%1 truncated: %2 of %3 bytes")
                                    .arg(cmd, 2, 16, QLatin1Char('0'))
                                    .arg(t.size())
                                    .arg(frameBytes));
        return;
    }
    // The two trailer bytes follow the payload: with n = 3 they are bytes 8 and 9. The truncation
    // check has to come first. A wrong trailer is noted, and the command is still answered.
    if (t[5 + n] != 0 || t[6 + n] != 0)
        m_protocolErrors.append(QStringLiteral("frame of command 0x%1 lacks its trailer").arg(cmd, 2, 16, QLatin1Char('0')));
    const QByteArray padding = t.mid(frameBytes);
    if (!padding.isEmpty()) {
        const bool zeros = padding.count('\0') == padding.size();
        // Padding is accepted from controller type 3 alone, and no more than alignment needs. With
        // 8-byte alignment a 13-byte frame may carry 3 zeros to reach 16, but not 11 to reach 24.
        const bool allowed = m_controllerType == 3 && t.size() % DudeFrame::kLpcPacketAlignBytes == 0
                             && padding.size() < DudeFrame::kLpcPacketAlignBytes;
        if (!zeros || !allowed)
            m_protocolErrors.append(QStringLiteral("%1 bytes after the frame of command 0x%2")
                                        .arg(padding.size())
                                        .arg(cmd, 2, 16, QLatin1Char('0')));
    }
    const QByteArray data = t.mid(DudeFrame::kHeaderBytes, n);
    m_commands.append({cmd, data});
    // A complete frame ends the babbling, so a host can recover by sending again. This stands
    // before answerLocked(), which may start it anew.
    m_babble = false;
    answerLocked(cmd, data);
}

QByteArray SimulatedUnit::frameLocked(quint8 cmd, const QByteArray &data, int declaredLength) const
{
    // A negative declaredLength means the real size. Any other value goes into the header as it
    // is, without changing the payload, which is how OversizeLength gets a header that disagrees
    // with its data.
    const int len = declaredLength >= 0 ? declaredLength : data.size();
    QByteArray f;
    f.append(char(DudeFrame::kMagic0));
    f.append(char(DudeFrame::kMagic1));
    f.append(char(cmd));
    f.append(char((len >> 8) & 0xFF));
    f.append(char(len & 0xFF));
    f.append(data);
    if (m_trailer)
        f.append(2, '\0');
    return f;
}

// Gives the reply for a command without a handler. A case that leaves r.data empty still answers,
// with a frame that has no payload.
SimulatedUnit::Reply SimulatedUnit::builtInReplyLocked(quint8 cmd, const QByteArray &data)
{
    Reply r;
    switch (cmd) {
    case 0x00: // ping
    case 0x14: // batch start
    case 0x15: // batch finish
        break;
    case 0x02: { // identity
        r.data.resize(5);
        qToLittleEndian<quint32>(m_serial, reinterpret_cast<uchar *>(r.data.data()));
        r.data[4] = char(m_hardwareRevision);
        break;
    }
    case 0x03:
        // An empty payload asks for the values; one with data sets the mode and gets an empty
        // frame as its acknowledgement. Command 0x04 works the same way.
        if (data.isEmpty()) {
            r.data.append(char(m_controllerType));
            r.data.append(char(m_firmwareType));
        } else {
            m_fanMode = quint8(data[0]);
        }
        break;
    case 0x04:
        if (data.isEmpty())
            r.data.append(char(m_audioPhase));
        else
            m_audioPhase = quint8(data[0]);
        break;
    case 0x10:
        r.data = m_xmegaVersion;
        break;
    case 0x20:
        r.data = m_fpgaVersion;
        break;
    case 0x40:
        r.data = m_fx3Version;
        break;
    case 0x4D:
        r.data = m_bleVersion;
        break;
    case 0x27: // video-processor reset; the host ignores what it says
        r.data = QByteArray(1, 0);
        break;
    case 0x60: // LUT on, off, split screen
    case 0x61:
    case 0x62:
    case 0x2A: // wireless registration
    case 0x78: // unpair all
        r.data = QByteArray(1, 0);
        break;
    case 0x31:
        // From here until 0x32, routesToRadioLocked() gives the radio those packets that do not
        // start a controller frame.
        m_passThrough = true;
        break;
    case 0x32:
        m_passThrough = false;
        break;
    case 0x35:
        // Prepares the radio link for an upload; answers a status byte.
        r.data = QByteArray(1, '\0');
        break;
    case 0x7A: { // pairing data, handed to freshly paired units
        r.data = pairingDataLocked();
        // The host gets 5 of the 6 bytes, in a frame whose length field agrees with them.
        if (takeFaultLocked(Fault::ShortReply, cmd))
            r.data.chop(1);
        break;
    }
    case 0x72: { // wired pairing information
        r.data = pairingInfoLocked();
        break;
    }
    case 0x73: { // another unit's information: accepted when it is one
        PeerInfoCheck check = m_peerInfoCheck;
        // The check takes the bus lock and other units' locks, and the bus in turn calls units
        // while holding its own. Keeping this mutex could therefore deadlock. It must be locked
        // again before returning, as the callers count on it.
        m_mutex.unlock();
        const bool known = check && check(this, data);
        m_mutex.lock();
        // An accepted partner starts the scripted statuses of 0x74 from the beginning.
        if (known)
            m_pairingPolls = 0;
        // A short reply here is a frame without its only byte. Otherwise 0 says accepted and 1
        // says refused.
        if (!takeFaultLocked(Fault::ShortReply, cmd))
            r.data = QByteArray(1, known ? '\0' : '\1');
        break;
    }
    case 0x74: { // registration status, as scripted
        // Each poll moves one entry on and the last one repeats: statuses 1, 1, 0 answer 1, 1, 0,
        // 0 and so on.
        const int at = qMin(m_pairingPolls++, m_pairingStatuses.size() - 1);
        const int status = m_pairingStatuses.at(at);
        // kNoStatusByte yields an answer with an empty payload, which is not the same as no
        // answer.
        if (status != kNoStatusByte)
            r.data = QByteArray(1, char(status));
        break;
    }
    case 0x76: // end of a unit's part in the pairing
    case 0x79: // pairing data of the partner, kept
        r.data = QByteArray(1, '\0');
        break;
    default:
        // An unknown command gets no answer, so the host runs into its timeout unless the test
        // sets a handler.
        r.send = false;
        break;
    }
    return r;
}

void SimulatedUnit::answerLocked(quint8 cmd, const QByteArray &data)
{
    // The command is already recorded, but neither its handler nor its built-in reply runs, so it
    // changes nothing in the unit.
    if (takeFaultLocked(Fault::Unplug, cmd)) {
        m_present = false;
        m_in.clear();
        m_inReady.wakeAll();
        return;
    }
    Reply reply;
    const auto handler = m_handlers.constFind(cmd);
    if (handler != m_handlers.constEnd()) {
        // The handler may call back into the unit; run it unlocked.
        Handler h = handler.value();
        // The copy in h stays valid even if the handler replaces or removes itself through
        // setHandler() while it runs.
        m_mutex.unlock();
        reply = h(cmd, data);
        m_mutex.lock();
    } else {
        reply = builtInReplyLocked(cmd, data);
    }
    // The restart is just marked here. When an answer is queued, hostRead() applies it after the
    // host has read everything, so that the answer is not lost.
    if (takeRestartLocked(cmd, &m_pendingRestart))
        m_restartPending = true;
    // No frame is queued; the next hostRead() reports the error once instead.
    if (reply.send && takeFaultLocked(Fault::IoError, cmd)) {
        m_ioErrorDue = true;
        m_inReady.wakeAll();
        return;
    }
    // The tests run from left to right, so a command that has no reply anyway does not use up a
    // DropReply or Silence fault.
    if (!reply.send || takeFaultLocked(Fault::DropReply, cmd) || takeFaultLocked(Fault::Silence, cmd)) {
        // Nothing for the host to read first: the unit restarts at once.
        if (m_restartPending)
            applyPendingRestartLocked();
        return;
    }
    if (takeFaultLocked(Fault::Babble, cmd)) {
        m_babble = true;
        m_inReady.wakeAll();
        return;
    }
    // Queued ahead of the real answer, so the host has to skip it. For command 0x02 the foreign
    // one is 0x82.
    if (takeFaultLocked(Fault::ForeignFrame, cmd))
        m_in.enqueue(frameLocked(quint8(cmd ^ 0x80), QByteArray("\x01\x02", 2)));
    QByteArray frame = takeFaultLocked(Fault::OversizeLength, cmd) ? frameLocked(cmd, reply.data, kOversizeLength)
                                                                     : frameLocked(cmd, reply.data);
    // The junk shares a queue entry with the frame, so the host has to search for the frame's
    // start within one read.
    if (takeFaultLocked(Fault::JunkBeforeFrame, cmd))
        frame.prepend(QByteArray::fromHex("55127799"));
    // The cut falls behind the header and half the payload, but at least one byte behind the
    // header. A 5-byte payload is cut at 5 + 2 = 7: of a 12-byte frame with trailer, 7 bytes come
    // first and then 5. Both parts hold at least one byte.
    if (takeFaultLocked(Fault::SplitReply, cmd) && frame.size() > DudeFrame::kHeaderBytes + 1) {
        const int cut = DudeFrame::kHeaderBytes + qMax(1, reply.data.size() / 2);
        m_in.enqueue(frame.left(cut));
        m_in.enqueue(frame.mid(cut));
    } else {
        m_in.enqueue(frame);
    }
    m_inReady.wakeAll();
}

int SimulatedUnit::hostRead(quint8 endpoint, quint8 *data, int length, int *transferred, unsigned int timeoutMs)
{
    QMutexLocker l(&m_mutex);
    if (endpoint != DudeFrame::kInEndpoint)
        return UsbError::Pipe;
    Clock &clock = Clock::instance();
    // Fixed before the loop, so that being woken without data does not lengthen the wait. With a
    // timeout of 0, an empty queue gives Timeout at once.
    const qint64 deadline = clock.nowMs() + qint64(timeoutMs);
    while (m_present && m_in.isEmpty() && !m_babble && !m_ioErrorDue) {
        const qint64 left = deadline - clock.nowMs();
        if (left <= 0)
            return UsbError::Timeout;
        clock.waitMs(m_inReady, m_mutex, left);
    }
    // Absence is tested before the queue, so a reader woken by unplug() gets NoDevice.
    if (!m_present)
        return UsbError::NoDevice;
    if (m_ioErrorDue) {
        m_ioErrorDue = false;
        return UsbError::Io;
    }
    // With the unit present, no error due and nothing queued, just babbling can have ended the
    // loop. The mutex is released during the sleep so that another thread can stop it.
    if (m_in.isEmpty()) {
        // Babbling: a few bytes at a time that never make a frame.
        m_mutex.unlock();
        clock.sleepMs(kBabbleIntervalMs);
        m_mutex.lock();
        const int n = qMin(length, kBabbleBytes);
        std::memset(data, 0x55, size_t(n));
        *transferred = n;
        return UsbError::Success;
    }
    // A read takes from one queue entry and does not join two, which keeps the parts of a split
    // reply apart. What does not fit stays: a 12-byte entry read with length 5 gives 5 bytes and
    // then 7.
    QByteArray &head = m_in.head();
    const int n = qMin(length, head.size());
    std::memcpy(data, head.constData(), size_t(n));
    *transferred = n;
    if (n == head.size())
        m_in.dequeue();
    else
        head.remove(0, n);
    // The host has now read the last answer, so a restart marked by its command can take place.
    if (m_in.isEmpty() && m_restartPending)
        applyPendingRestartLocked();
    return UsbError::Success;
}

// Builds the status answer in the layout lpcCommandLocked() reads: payload length at byte 2, and
// from byte 4 a tag, the parameter count and the parameters. Two parameters make 4 + 2 * 4 = 12
// payload bytes, with the status at byte 8 and the answered command at byte 12.
void SimulatedUnit::lpcQueueGenericLocked(quint32 status, quint8 commandTag)
{
    QByteArray r(kHidReportBytes, '\0');
    r[0] = 3;
    r[2] = 12;
    r[4] = char(0xA0);
    r[7] = 2;
    qToLittleEndian<quint32>(status, reinterpret_cast<uchar *>(r.data()) + 8);
    qToLittleEndian<quint32>(commandTag, reinterpret_cast<uchar *>(r.data()) + 12);
    m_hidIn.enqueue(r);
}

void SimulatedUnit::lpcCommandLocked(const quint8 *p, int length)
{
    if (length < 4)
        return;
    const quint8 tag = p[0];
    // The declared count is cut to what arrived: 12 bytes hold (12 - 4) / 4 = 2 parameters even if
    // 5 are declared. Parameters that are missing read as 0.
    const int count = qMin<int>(p[3], (length - 4) / 4);
    quint32 params[7] = {};
    for (int i = 0; i < count && i < 7; ++i)
        params[i] = qFromLittleEndian<quint32>(p + 4 + 4 * i);
    // The command is dropped whole: besides the missing answer, it has no effect on the unit.
    if (takeFaultLocked(Fault::HidNoAnswer, tag))
        return;
    const bool reject = takeFaultLocked(Fault::LpcRejectCommand, tag);
    switch (tag) {
    case 0x03: { // read memory: the identity block
        // The host reads three reports for this command: this announcement of 24 bytes, the data
        // report with those bytes, and a closing status.
        QByteArray r(kHidReportBytes, '\0');
        r[0] = 3;
        r[2] = 12;
        r[4] = char(0xA3);
        r[7] = 2;
        r[12] = 24;
        m_hidIn.enqueue(r);
        QByteArray d(kHidReportBytes, '\0');
        d[0] = 4;
        d[2] = 24;
        uchar *b = reinterpret_cast<uchar *>(d.data()) + 4;
        qToLittleEndian<quint32>(m_lpcUnitNumber, b);
        b[4] = m_lpcRevision;
        qToLittleEndian<quint16>(m_lpcModel, b + 8);
        m_hidIn.enqueue(d);
        lpcQueueGenericLocked(0, 0x03);
        break;
    }
    case 0x02:
        if (params[0] != 0 || params[1] != 0x00060000)
            m_protocolErrors.append(QStringLiteral("LPC erase of an unexpected region"));
        // A refused erase also takes back an earlier one, so a write after it is noted as out of
        // order. An accepted erase ends the bootable state until a whole new image is in.
        m_lpcErased = !reject;
        if (m_lpcErased)
            m_lpcBootable = false;
        lpcQueueGenericLocked(reject ? kLpcRejectStatus : 0, 0x02);
        break;
    case 0x04:
        m_lpcImage.clear();
        m_lpcExpected = params[1];
        // A refused or empty write opens no data phase, so data reports after it are noted as out
        // of place.
        m_lpcWriting = !reject && m_lpcExpected > 0;
        if (!m_lpcErased)
            m_protocolErrors.append(QStringLiteral("LPC write before erase"));
        lpcQueueGenericLocked(reject ? kLpcRejectStatus : 0, 0x04);
        break;
    case 0x0B:
        // The answer is queued before the restart is marked. A scripted restart for 0x0B takes
        // precedence over the default, which depends on the image.
        lpcQueueGenericLocked(takeFaultLocked(Fault::LpcBadResetAck, tag) ? 1 : 0, 0x0B);
        // The bootloader restarts shortly after its answer, read or not.
        m_restartPending = true;
        // The ROM boots the controller only from a whole accepted image.
        if (!takeRestartLocked(0x0B, &m_pendingRestart))
            m_pendingRestart = Restart{0x0B, m_lpcBootable ? Form::Controller : Form::LpcBootloader, 0, -1};
        // Whichever comes first counts: hidHostRead() applies the restart when it empties the
        // queue, and refreshLocked() does so once this time is reached. Restarts marked by
        // answerLocked() have no such time.
        m_restartDueMs = Clock::instance().nowMs() + kLpcResetDelayMs;
        break;
    default:
        lpcQueueGenericLocked(kLpcRejectStatus, tag);
        break;
    }
    m_inReady.wakeAll();
}

int SimulatedUnit::hidHostWrite(const quint8 *report, int length)
{
    QMutexLocker l(&m_mutex);
    refreshPresenceLocked();
    if (!m_present || m_form != Form::LpcBootloader || !report || length < 4)
        return -1;
    // Returns 0 and keeps no record of the report, unlike -1 for a unit that is gone or in another
    // form.
    if (takeFaultLocked(Fault::HidBusy, kAnyCommand))
        return 0;
    m_hidReports.append(QByteArray(reinterpret_cast<const char *>(report), length));
    // The length in the report is capped at 32 and at the bytes that came: a 20-byte report gives
    // 16 at most, whatever it declares.
    const int packetLength = qMin<int>(qFromLittleEndian<quint16>(report + 2), qMin(kHidPacketBytes, length - 4));
    if (report[0] == 1) {
        lpcCommandLocked(report + 4, packetLength);
    } else if (report[0] == 2 && m_lpcWriting) {
        // Checked for each data report during a write, so a fault for kLpcImageData with after 3
        // unplugs the unit at the fourth one.
        if (takeFaultLocked(Fault::Unplug, kLpcImageData)) {
            m_present = false;
            m_hidIn.clear();
            m_inReady.wakeAll();
            return -1;
        }
        // The last report may carry more than is still due, and the surplus is dropped: an image
        // of 70 bytes takes 32, 32 and 6.
        const int take = qMin<int>(packetLength, int(m_lpcExpected) - m_lpcImage.size());
        m_lpcImage.append(reinterpret_cast<const char *>(report + 4), take);
        if (m_lpcImage.size() >= int(m_lpcExpected)) {
            m_lpcWriting = false;
            // The write gets a second status under the same tag 0x04 once the image is complete;
            // the first one answered the command. This second status decides whether a reset boots
            // the controller.
            const bool refused = takeFaultLocked(Fault::LpcRejectImage, kAnyCommand);
            m_lpcBootable = !refused;
            lpcQueueGenericLocked(refused ? kLpcRejectStatus : 0, 0x04);
            m_inReady.wakeAll();
        }
    } else {
        m_protocolErrors.append(QStringLiteral("HID report %1 out of place").arg(report[0]));
    }
    return length;
}

int SimulatedUnit::hidHostRead(quint8 *report, int length, int timeoutMs)
{
    QMutexLocker l(&m_mutex);
    Clock &clock = Clock::instance();
    // A negative timeout counts as 0, so the call polls once.
    const qint64 deadline = clock.nowMs() + qMax(0, timeoutMs);
    for (;;) {
        // Refreshed on each pass, because a timed restart can fall due while the reader waits. The
        // result is then -1 for a unit that is gone or has another form, and 0 for a plain
        // timeout.
        refreshPresenceLocked();
        if (!m_present || m_form != Form::LpcBootloader)
            return -1;
        if (!m_hidIn.isEmpty())
            break;
        const qint64 left = deadline - clock.nowMs();
        if (left <= 0)
            return 0;
        clock.waitMs(m_inReady, m_mutex, left);
    }
    const QByteArray r = m_hidIn.dequeue();
    // The report has left the queue, so what does not fit into the buffer is lost, unlike in
    // hostRead().
    const int n = qMin(length, r.size());
    std::memcpy(report, r.constData(), size_t(n));
    // Reading the last queued answer brings on a marked restart without waiting for its due time.
    if (m_hidIn.isEmpty() && m_restartPending)
        applyPendingRestartLocked();
    return n;
}

SimulatedUnit::RadioSink SimulatedUnit::radioSink() const
{
    QMutexLocker l(&m_mutex);
    return m_radioSink;
}

void SimulatedUnit::setRadioSink(RadioSink sink)
{
    QMutexLocker l(&m_mutex);
    m_radioSink = std::move(sink);
}

void SimulatedUnit::setRadioLinkSink(RadioSink sink)
{
    QMutexLocker l(&m_mutex);
    m_radioLinkSink = std::move(sink);
}

void SimulatedUnit::setRadioLinkOpen(bool open)
{
    QMutexLocker l(&m_mutex);
    // An open link sends packets without the controller's frame start to the radio even with
    // pass-through off, and makes radioWriteLocked() prefer the link sink. Unplugging, replugging
    // and restarting close it.
    m_radioLinkOpen = open;
}

void SimulatedUnit::pushIn(const QByteArray &bytes)
{
    QMutexLocker l(&m_mutex);
    // Queued behind what is already there and read through hostRead() like any answer, without
    // framing or faults.
    m_in.enqueue(bytes);
    m_inReady.wakeAll();
}

bool SimulatedUnit::hostInPending() const
{
    QMutexLocker l(&m_mutex);
    return m_present && !m_in.isEmpty();
}

void SimulatedUnit::setBabbling(bool on)
{
    QMutexLocker l(&m_mutex);
    m_babble = on;
    m_inReady.wakeAll();
}

bool SimulatedUnit::firmwareUsesPassThroughLocked() const
{
    DoskModelInfo info;
    // Undoes the constructor's sum: 254100042 / 100000 = 2541.
    info.model = DOSK_MODEL(m_serial / 100000u);
    info.serialNumber = m_serial;
    info.controllerType = m_controllerType;
    info.firmwareType = m_firmwareType;
    XmegaVer v;
    // The version bytes 02 28 01 read as 2, 40 and 1. A missing major or minor counts as 0, a
    // missing build as 0xFF.
    v.major = m_xmegaVersion.size() > 0 ? quint8(m_xmegaVersion[0]) : 0;
    v.minor = m_xmegaVersion.size() > 1 ? quint8(m_xmegaVersion[1]) : 0;
    v.build = m_xmegaVersion.size() > 2 ? quint8(m_xmegaVersion[2]) : 0xFF;
    return doesDeviceUseRadioMode(info, v);
}

bool SimulatedUnit::routesToRadioLocked(const QByteArray &packet) const
{
    // Without a sink nobody could answer, so controller rules apply, and a write to the radio form
    // ends in NoDevice.
    if (!m_radioSink && !m_radioLinkSink)
        return false;
    if (m_form == Form::RadioUsb)
        return true;
    // A packet that continues a controller frame is the controller's.
    if (m_form != Form::Controller || !m_transfer.isEmpty())
        return false;
    // A firmware with pass-through hands the radio its bytes only while
    // pass-through is on (after 0x31, until 0x32); older firmware takes the
    // radio's frames (AA BB) directly.
    if (!firmwareUsesPassThroughLocked())
        return packet.size() >= 2 && quint8(packet[0]) == 0xAA && quint8(packet[1]) == 0xBB;
    // Controller frames pass to the controller even during pass-through, or command 0x32 could not
    // end it.
    const bool controllerFrame = packet.size() >= 2 && quint8(packet[0]) == DudeFrame::kMagic0
                                 && quint8(packet[1]) == DudeFrame::kMagic1;
    return (m_passThrough || m_radioLinkOpen) && !controllerFrame;
}

int SimulatedUnit::radioWriteLocked(const QByteArray &packet)
{
    // The link sink goes first when the link is open or there is no other sink, and then has no
    // fallback. Otherwise the radio sink is asked, and a packet it declines goes to the link sink
    // if one is set.
    const bool link = m_radioLinkSink && (m_radioLinkOpen || !m_radioSink);
    RadioSink sink = link ? m_radioLinkSink : m_radioSink;
    RadioSink fallback = link ? RadioSink() : m_radioLinkSink;
    // The radio model may call back into the unit; run it unlocked.
    m_mutex.unlock();
    RadioAnswer answer = sink(packet);
    if (answer.declined && fallback)
        answer = fallback(packet);
    m_mutex.lock();
    // A write error ends the matter: reads and a restart in the same answer are ignored.
    if (answer.writeError != 0)
        return answer.writeError;
    for (const QByteArray &r : answer.reads)
        m_in.enqueue(r);
    if (answer.restart) {
        m_restartPending = true;
        m_pendingRestart = Restart{0, answer.restartForm, answer.restartMs, -1};
        // With something left to read, the restart waits for hostRead() to empty the queue;
        // otherwise it happens now.
        if (m_in.isEmpty())
            applyPendingRestartLocked();
    }
    m_inReady.wakeAll();
    return UsbError::Success;
}
