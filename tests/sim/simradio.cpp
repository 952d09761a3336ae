/*
 * Turns the transfers of a simulated unit into lists of reads, using state that a test has set
 * beforehand. answerLocked sorts a transfer into MAC data, a foreign transfer or a request frame;
 * a frame then passes scripted faults, the bootloader, raw answers and the built-in replies, in
 * that order. One mutex guards the scripted state and the records, and methods ending in Locked
 * expect the caller to hold it. Hooks are picked under that lock but run after its release. The
 * MAC pull is a state machine kept between transfers, in which an answer queues the next request.
 */
#include "sim/simradio.h"

#include "device/clock.h"

#include <QtEndian>

namespace {

constexpr quint8 kApiWriteOp = 0x01;
constexpr quint8 kApiReadOp = 0x02;
constexpr quint16 kNameAddress = 0x3050;
constexpr int kNameBytes = 30;

} // namespace

// The unit's sink captures this, so the destructor has to clear it. The unit itself is held
// weakly: the radio does not keep it alive, and users of m_unit lock it first.
SimRadio::SimRadio(const std::shared_ptr<SimulatedUnit> &unit)
    : m_unit(unit)
    , m_appVersion(QByteArray::fromHex("070809"))
{
    m_memory.insert(0x0010, QByteArray::fromHex("01020304"));
    m_memory.insert(kNameAddress, QByteArray("Radio name").leftJustified(kNameBytes, '\0'));
    m_storage.insert(0x0001, QByteArray(1, '\x05'));
    unit->setRadioSink([this](const QByteArray &t) { return answer(t); });
}

SimRadio::~SimRadio()
{
    if (auto unit = m_unit.lock())
        unit->setRadioSink(nullptr);
}

void SimRadio::setSide(quint8 side)
{
    QMutexLocker l(&m_mutex);
    m_side = side;
}

void SimRadio::setSideZeroAnswers(int count)
{
    QMutexLocker l(&m_mutex);
    m_sideZeroAnswers = count;
}

void SimRadio::setAppVersion(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_appVersion = version;
}

void SimRadio::setStorageCell(quint16 key, const QByteArray &value)
{
    QMutexLocker l(&m_mutex);
    m_storage.insert(key, value);
}

QByteArray SimRadio::storageCell(quint16 key) const
{
    QMutexLocker l(&m_mutex);
    return m_storage.value(key);
}

void SimRadio::setMemory(quint16 address, const QByteArray &bytes)
{
    QMutexLocker l(&m_mutex);
    m_memory.insert(address, bytes);
}

QByteArray SimRadio::memory(quint16 address, int length) const
{
    // The lookup needs the exact start address of a stored block. With the name stored at 0x3050,
    // asking for 0x3052 gives an empty array, and a short block is returned without padding,
    // unlike the answer to 0x1D.
    QMutexLocker l(&m_mutex);
    return m_memory.value(address).left(length);
}

void SimRadio::setApiValue(quint16 id, const QByteArray &data)
{
    QMutexLocker l(&m_mutex);
    m_api.insert(id, data);
}

void SimRadio::setRestartAbsence(qint64 ms)
{
    QMutexLocker l(&m_mutex);
    m_restartAbsenceMs = ms;
}

// Entries are tried in the order they were added. A negative times never runs out, and 0 never
// matches.
void SimRadio::addFault(RadioFault fault, int times, int cmd)
{
    QMutexLocker l(&m_mutex);
    m_faults.append({fault, times, cmd});
}

void SimRadio::setRawAnswer(quint8 cmd, const QList<QByteArray> &reads)
{
    QMutexLocker l(&m_mutex);
    m_raw.insert(cmd, reads);
}

// The header is eight bytes long, which the split faults rely on. The length takes a single byte,
// so a payload must stay within 255 bytes.
QByteArray SimRadio::replyFrame(quint8 cmd, const QByteArray &payload, quint8 kind)
{
    QByteArray f;
    f.append(char(0x00));
    f.append(char(0x24));
    f.append(char(0x01));
    f.append(char(kind));
    f.append(char(0x00));
    f.append(char(cmd));
    f.append(char(0x00));
    f.append(char(quint8(payload.size())));
    f.append(payload);
    return f;
}

QByteArray SimRadio::nakFrame(quint8 cmd)
{
    return replyFrame(cmd, QByteArray(), 2);
}

QByteArray SimRadio::report(quint8 count)
{
    // Six header bytes, seven per record and one trailing byte: a count of 1 makes 14 bytes, a
    // count of 2 makes 21. Bytes not set below keep the filler 0x11.
    QByteArray r(7 * count + 7, char(0x11));
    r[0] = char(0xB7);
    r[1] = char(0xBB);
    r[2] = 0;
    r[3] = 0;
    r[4] = 0;
    r[5] = char(count);
    return r;
}

QList<SimRadio::Frame> SimRadio::frames() const
{
    QMutexLocker l(&m_mutex);
    return m_frames;
}

QList<quint8> SimRadio::commandIds() const
{
    QMutexLocker l(&m_mutex);
    QList<quint8> ids;
    for (const Frame &f : m_frames)
        ids.append(f.cmd);
    return ids;
}

QList<QByteArray> SimRadio::rawTransfers() const
{
    QMutexLocker l(&m_mutex);
    return m_rawTransfers;
}

QStringList SimRadio::protocolErrors() const
{
    QMutexLocker l(&m_mutex);
    return m_errors;
}

int SimRadio::restarts() const
{
    QMutexLocker l(&m_mutex);
    return m_restarts;
}

void SimRadio::clearRecords()
{
    QMutexLocker l(&m_mutex);
    m_frames.clear();
    m_rawTransfers.clear();
    m_errors.clear();
}

// Asking spends the fault: a true result has used up one of its times. Callers must therefore ask
// only at the point where they will act on it.
bool SimRadio::takeFaultLocked(RadioFault fault, quint8 cmd)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        ScriptedFault &f = m_faults[i];
        if (f.fault != fault || f.times == 0 || (f.cmd != kAnyCommand && f.cmd != cmd))
            continue;
        // The first test keeps negative counts from being decremented, which makes them permanent.
        // The entry is removed when its last use is spent, and f must not be touched after that.
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return true;
    }
    return false;
}

// Computes the reply's payload and applies the command's side effects. An empty payload is a valid
// reply, so send tells it apart from silence, which is the outcome for unknown commands and for
// payloads too short to parse.
QByteArray SimRadio::builtInPayloadLocked(quint8 cmd, const QByteArray &p, bool *send)
{
    *send = true;
    switch (cmd) {
    case 0x7A:
        if (m_sideZeroAnswers > 0) {
            --m_sideZeroAnswers;
            return QByteArray(1, '\0');
        }
        return QByteArray(1, char(m_side));
    case 0xE2:
        return m_appVersion;
    case 0xD2:
        if (p.size() < 2)
            break;
        // Keys are little-endian: the bytes 01 00 name cell 0x0001, which the constructor filled
        // with 05. An unknown key is answered with an empty payload rather than with silence.
        return m_storage.value(qFromLittleEndian<quint16>(p.constData()));
    case 0x8B:
        if (p.size() < 2)
            break;
        m_storage.insert(qFromLittleEndian<quint16>(p.constData()), p.mid(2));
        return QByteArray();
    case 0x8A:
    case 0x20:
    case 0x2A:
    case 0xFF:
        return QByteArray();
    case 0x1D: {
        if (p.size() < 4)
            break;
        const quint16 address = qFromLittleEndian<quint16>(p.constData());
        // The third byte is the length wanted, and the answer always has that length. Six bytes
        // from 0x0010 with the initial memory give 01 02 03 04 00 00.
        return m_memory.value(address).left(quint8(p[2])).leftJustified(quint8(p[2]), '\0');
    }
    case 0x1C: {
        if (p.size() < 4)
            break;
        const quint16 address = qFromLittleEndian<quint16>(p.constData());
        // The write replaces the whole block stored at this address instead of overlaying it. Two
        // bytes written to 0x3050 leave a two-byte block, and a later 0x1D read pads the rest with
        // zeros.
        m_memory.insert(address, p.mid(4, quint8(p[2])));
        return QByteArray();
    }
    case 0x03: {
        if (p.size() < 3)
            break;
        const quint16 id = qFromLittleEndian<quint16>(p.constData() + 1);
        if (quint8(p[0]) == kApiWriteOp) {
            m_api.insert(id, p.mid(3));
            return QByteArray(3, '\0');
        }
        // A read echoes the operation and the id before the data, so an id without a value still
        // gets a three-byte payload.
        if (quint8(p[0]) == kApiReadOp)
            return p.left(3) + m_api.value(id);
        break;
    }
    default:
        break;
    }
    *send = false;
    return QByteArray();
}

// The sink the unit calls. Hooks run before the answer is returned, so a change they make to the
// radio comes too late for this answer but before the unit receives it. They run unlocked because
// a hook may call the public setters, which would deadlock on the non-recursive mutex.
SimulatedUnit::RadioAnswer SimRadio::answer(const QByteArray &t)
{
    SimulatedUnit::RadioAnswer a;
    std::function<void()> hook;
    std::function<void()> frameHook;
    {
        QMutexLocker l(&m_mutex);
        const int before = m_dataCount;
        answerLocked(t, &a);
        // Fires on the transfer that moves the count across the mark: with k at 3, when it goes
        // from 2 to 3. The count is never reset, so a k already reached does not fire.
        if (m_hook && before < m_hookAt && m_dataCount >= m_hookAt)
            hook = m_hook;
        // The swap empties the member, which makes this hook run once.
        if (m_frameHook && t.size() >= 3 && quint8(t[0]) == 0xAA && quint8(t[1]) == 0xBB
            && quint8(t[2]) == m_frameHookCmd)
            std::swap(frameHook, m_frameHook);
    }
    if (hook)
        hook();
    if (frameHook)
        frameHook();
    return a;
}

// The order of the checks matters. MAC data is raw and may look like anything, so a pull waiting
// for bytes claims the transfer before it is tested for being a frame.
void SimRadio::answerLocked(const QByteArray &t, SimulatedUnit::RadioAnswer *out)
{
    SimulatedUnit::RadioAnswer &a = *out;
    // This comes before the test for an active pull because the 64-byte answer may have been the
    // last one, with the pull already finished. A transfer that is not empty is logged as an error
    // and then still handled below.
    if (m_macZlpDue) {
        m_macZlpDue = false;
        if (t.isEmpty()) {
            ++m_macZlps;
            return;
        }
        m_errors.append(QStringLiteral("no zero-length packet after a 64-byte MAC answer"));
    }
    if (m_macActive && m_macAsked >= 0) {
        macAnswerLocked(t, &a);
        return;
    }
    // The shortest frame is five bytes: AA BB, command, length 0 and check byte. Anything else is
    // recorded and declined, which leaves it to another model on the unit.
    if (t.size() < 5 || quint8(t[0]) != 0xAA || quint8(t[1]) != 0xBB) {
        if (t.isEmpty() && m_macActive)
            m_errors.append(QStringLiteral("zero-length packet without a 64-byte MAC answer"));
        m_rawTransfers.append(t);
        a.declined = true;
        return;
    }
    const quint8 cmd = quint8(t[2]);
    const int n = quint8(t[3]);
    if (t.size() != n + 5) {
        m_errors.append(QStringLiteral("frame of command 0x%1: %2 bytes for payload %3")
                            .arg(cmd, 2, 16, QLatin1Char('0'))
                            .arg(t.size())
                            .arg(n));
        return;
    }
    // The check byte is the XOR of all bytes before it. For AA BB 7A 00 that is 11 after two
    // bytes, then 6B, so the whole frame is AA BB 7A 00 6B.
    quint8 check = 0;
    for (int i = 0; i < n + 4; ++i)
        check ^= quint8(t[i]);
    if (check != quint8(t[n + 4])) {
        m_errors.append(QStringLiteral("frame of command 0x%1: bad check byte").arg(cmd, 2, 16, QLatin1Char('0')));
        return;
    }
    const QByteArray payload = t.mid(4, n);
    // Tested before the frame is recorded: a write that failed on the bus never reached the radio
    // and must not show up in frames().
    if (takeFaultLocked(RadioFault::WriteFails, cmd)) {
        a.writeError = UsbError::Io;
        return;
    }
    m_frames.append({cmd, payload, t, Clock::instance().nowMs()});

    // The restart takes effect ahead of the reply faults, so it counts even when its reply is
    // dropped or turned into a NAK.
    if (cmd == 0xFF) {
        ++m_restarts;
        // The new version appears only if 0x90 ended an upload and the radio is still in its
        // bootloader at this restart.
        if (m_inBootloader && m_uploaded && !m_appVersionAfterUpload.isEmpty())
            m_appVersion = m_appVersionAfterUpload;
        // Without an application the radio comes back in its bootloader.
        m_inBootloader = m_appErased;
        auto unit = m_unit.lock();
        if (unit && unit->form() == SimulatedUnit::Form::RadioUsb) {
            a.restart = true;
            a.restartForm = SimulatedUnit::Form::RadioUsb;
            a.restartMs = m_restartAbsenceMs;
        }
    }
    // Reports and the foreign reply are queued without returning, so they precede whatever
    // follows, including a NAK, and remain even if the reply is dropped.
    if (takeFaultLocked(RadioFault::ReportsBefore, cmd)) {
        a.reads.append(report(1));
        a.reads.append(report(2));
    }
    if (takeFaultLocked(RadioFault::ForeignReply, cmd))
        a.reads.append(replyFrame(quint8(cmd ^ 0x40), QByteArray("\x01\x02", 2)));
    // A refused command has no further effect: a NAK to 0x8B stores nothing, and a NAK to 0x92
    // leaves the bootloader state alone.
    if (takeFaultLocked(RadioFault::Nak, cmd)) {
        a.reads.append(nakFrame(cmd));
        return;
    }
    // The radio restarts into its bootloader whether or not it answers.
    if (cmd == 0x92)
        m_inBootloader = true;
    if (takeFaultLocked(RadioFault::DropReply, cmd))
        return;
    // Faults tied to one storage key. Returning here skips the built-in handling, so a write that
    // gets no reply is not stored either.
    if ((cmd == 0xD2 || cmd == 0x8B) && payload.size() >= 2) {
        const quint16 key = qFromLittleEndian<quint16>(payload.constData());
        for (int i = 0; i < m_storageFaults.size(); ++i) {
            StorageFault &f = m_storageFaults[i];
            if (f.cmd != cmd || f.key != key || f.times == 0)
                continue;
            if (f.times > 0 && --f.times == 0)
                m_storageFaults.removeAt(i);
            return;
        }
    }
    // Bootloader and MAC start commands are finished here, so raw answers and the split faults do
    // not apply to them.
    if (bootloaderLocked(cmd, payload, &a))
        return;
    const auto raw = m_raw.constFind(cmd);
    if (raw != m_raw.constEnd()) {
        a.reads.append(raw.value());
        return;
    }
    bool send = false;
    const QByteArray reply = replyFrame(cmd, builtInPayloadLocked(cmd, payload, &send));
    if (!send)
        return;
    // At most one split is applied and spent per reply. The first cuts after the eight-byte
    // header, so a reply without payload yields an empty second read.
    if (takeFaultLocked(RadioFault::SplitReply, cmd)) {
        a.reads.append(reply.left(8));
        a.reads.append(reply.mid(8));
    } else if (takeFaultLocked(RadioFault::SplitHeader, cmd)) {
        a.reads.append(reply.left(3));
        a.reads.append(reply.mid(3));
    } else {
        a.reads.append(reply);
    }
}

void SimRadio::setBootloaderVersion(const QByteArray &reply)
{
    QMutexLocker l(&m_mutex);
    m_bootloaderVersion = reply;
}

void SimRadio::setEraseReport(EraseReport how)
{
    QMutexLocker l(&m_mutex);
    m_eraseReport = how;
}

void SimRadio::setAppVersionAfterUpload(const QByteArray &version)
{
    QMutexLocker l(&m_mutex);
    m_appVersionAfterUpload = version;
}

bool SimRadio::inBootloader() const
{
    QMutexLocker l(&m_mutex);
    return m_inBootloader;
}

int SimRadio::erases() const
{
    QMutexLocker l(&m_mutex);
    return m_erases;
}

QMap<quint32, quint8> SimRadio::flash() const
{
    QMutexLocker l(&m_mutex);
    return m_flash;
}

QList<QMap<quint32, quint8>> SimRadio::storedImages() const
{
    QMutexLocker l(&m_mutex);
    return m_images;
}

// Data frames of the bootloader and MAC answers advance the same counter, and a new hook replaces
// the earlier one.
void SimRadio::setDataHook(int k, std::function<void()> hook)
{
    QMutexLocker l(&m_mutex);
    m_hookAt = k;
    m_hook = std::move(hook);
}

void SimRadio::setFrameHook(quint8 cmd, std::function<void()> hook)
{
    QMutexLocker l(&m_mutex);
    m_frameHookCmd = cmd;
    m_frameHook = std::move(hook);
}

void SimRadio::setMacImage(const QByteArray &image)
{
    QMutexLocker l(&m_mutex);
    m_macImage = image;
}

void SimRadio::setMacRequestBytes(int bytes)
{
    QMutexLocker l(&m_mutex);
    m_macRequestBytes = bytes;
}

// A negative count disables StopRequesting, which is how the radio starts out. A count of 0 stops
// the pull before its first request. The other faults ignore the count.
void SimRadio::setMacFault(MacFault fault, int count)
{
    QMutexLocker l(&m_mutex);
    m_macFault = fault;
    m_macFaultCount = count;
}

QByteArray SimRadio::macServed(int block) const
{
    QMutexLocker l(&m_mutex);
    return block >= 0 && block < 3 ? m_macServed[block] : QByteArray();
}

bool SimRadio::macComplete() const
{
    QMutexLocker l(&m_mutex);
    return m_macComplete;
}

int SimRadio::macZeroLengthPackets() const
{
    QMutexLocker l(&m_mutex);
    return m_macZlps;
}

void SimRadio::addStorageFault(quint8 cmd, quint16 key, int times)
{
    QMutexLocker l(&m_mutex);
    m_storageFaults.append({cmd, key, times});
}

// Returns true when the command belongs to this method, even if it queued no reply. Outside the
// bootloader, the commands that need it are logged as protocol errors and met with silence.
bool SimRadio::bootloaderLocked(quint8 cmd, const QByteArray &p, SimulatedUnit::RadioAnswer *a)
{
    auto inBootloader = [&] {
        if (!m_inBootloader)
            m_errors.append(QStringLiteral("bootloader command 0x%1 outside the bootloader").arg(cmd, 2, 16, QLatin1Char('0')));
        return m_inBootloader;
    };
    switch (cmd) {
    case 0x92:
        m_inBootloader = true;
        a->reads.append(replyFrame(cmd, QByteArray()));
        return true;
    case 0x8D:
        if (inBootloader())
            a->reads.append(replyFrame(cmd, m_bootloaderVersion));
        return true;
    case 0x8C: {
        if (!inBootloader())
            return true;
        ++m_erases;
        m_flash.clear();
        // From here until 0x90, a restart leads back into the bootloader, as there is no
        // application to start.
        m_appErased = true;
        m_uploaded = false;
        const QByteArray reply = replyFrame(cmd, QByteArray(1, '\0'));
        const QByteArray report = replyFrame(0x93, QByteArray(1, '\0'));
        switch (m_eraseReport) {
        case EraseReport::SameRead:
            a->reads.append(reply + report);
            break;
        case EraseReport::LaterRead:
            a->reads.append(reply);
            a->reads.append(report);
            break;
        case EraseReport::SplitAcrossReads:
            // The report is nine bytes long, so four of them share the read with the reply and
            // five arrive in the next.
            a->reads.append(reply + report.left(4));
            a->reads.append(report.mid(4));
            break;
        case EraseReport::Never:
            a->reads.append(reply);
            break;
        }
        return true;
    }
    case 0x8E: {
        if (!inBootloader())
            return true;
        const int n = p.size() - 8;
        // The payload starts with the data length in four-byte words, rounded up, then three zeros
        // and a little-endian address. Five data bytes need a count of 2, and the maximum of 128
        // needs 32. The test for a negative n comes first because it guards the indexing after it.
        if (n < 0 || n > 128 || quint8(p[0]) != (n + 3) / 4 || p[1] != 0 || p[2] != 0 || p[3] != 0) {
            m_errors.append(QStringLiteral("malformed data frame: %1").arg(QString::fromLatin1(p.left(8).toHex(' '))));
            return true;
        }
        const quint32 address = qFromLittleEndian<quint32>(p.constData() + 4);
        for (int i = 0; i < n; ++i)
            m_flash.insert(address + quint32(i), quint8(p[8 + i]));
        ++m_dataCount;
        a->reads.append(replyFrame(cmd, QByteArray()));
        return true;
    }
    case 0x8F:
        if (inBootloader()) {
            // The flash is copied, not cleared, so a later image's snapshot also holds the earlier
            // ones unless an erase came between.
            m_images.append(m_flash);
            a->reads.append(replyFrame(cmd, QByteArray()));
        }
        return true;
    case 0x90:
        if (inBootloader()) {
            // The application is in place: the next restart starts it.
            m_uploaded = true;
            m_appErased = false;
            a->reads.append(replyFrame(cmd, QByteArray()));
        }
        return true;
    case 0x7B:
        macStartLocked(p, a);
        return true;
    default:
        return false;
    }
}

// Checks the start frame against the image, lays out the three blocks to pull and queues the first
// request. Wrong mode bytes or a wrong descriptor are logged but do not stop the pull; a wrong
// payload size or an image under 66 bytes does.
void SimRadio::macStartLocked(const QByteArray &p, SimulatedUnit::RadioAnswer *a)
{
    const QByteArray &image = m_macImage;
    if (p.size() != 29 || image.size() < 66) {
        m_errors.append(QStringLiteral("MAC start frame of payload %1").arg(p.size()));
        return;
    }
    auto unit = m_unit.lock();
    const bool radioUsb = unit && unit->form() == SimulatedUnit::Form::RadioUsb;
    if (quint8(p[0]) != (radioUsb ? 1 : 0) || p[1] != 0)
        m_errors.append(QStringLiteral("MAC start frame: mode bytes %1").arg(QString::fromLatin1(p.left(2).toHex(' '))));
    // The image holds two sections, each a 33-byte header and its data, with the data length at
    // header offset 25 and the descriptor at offset 6. With l1 at 100, the second header starts at
    // 133, its length lies at 158 and its descriptor at 139. The sums use 64 bits so that a large
    // length cannot wrap.
    const qint64 l1 = qFromLittleEndian<quint32>(image.constData() + 25);
    const qint64 l2 = 66 + l1 + 27 <= image.size() ? qFromLittleEndian<quint32>(image.constData() + 58 + l1) : 0;
    const bool rx = m_side == 2;
    const qint64 descriptor = rx ? 39 + l1 : 6;
    if (p.mid(2) != image.mid(int(descriptor), 27))
        m_errors.append(QStringLiteral("MAC start frame: not the descriptor of side %1").arg(m_side));
    // The blocks are in pull order: header, body, section. With l1 at 100 and l2 at 200 the header
    // is at 366 and the body runs from 399 to the end; the section is 200 bytes at 166 for side 2,
    // otherwise 100 bytes at 33.
    m_macBlocks = {{66 + l1 + l2, 33}, {99 + l1 + l2, image.size() - (99 + l1 + l2)},
                   rx ? MacBlock{66 + l1, l2} : MacBlock{33, l1}};
    m_macBlock = 0;
    m_macDone = 0;
    m_macAnswers = 0;
    m_macComplete = false;
    m_macActive = true;
    for (QByteArray &b : m_macServed)
        b.clear();
    a->reads.append(replyFrame(0xF5, QByteArray()));
    macNextRequestLocked(a);
}

void SimRadio::macNextRequestLocked(SimulatedUnit::RadioAnswer *a)
{
    // Cleared first, so that when requests stop here, later transfers are parsed as frames again
    // instead of being taken as MAC data.
    m_macAsked = -1;
    if (m_macFault == MacFault::StopRequesting && m_macFaultCount >= 0 && m_macAnswers >= m_macFaultCount)
        return;
    // A loop rather than a single step, because blocks of length zero have to be skipped too.
    while (m_macBlock < m_macBlocks.size() && m_macDone >= m_macBlocks.at(m_macBlock).length) {
        ++m_macBlock;
        m_macDone = 0;
    }
    if (m_macBlock >= m_macBlocks.size()) {
        m_macComplete = true;
        m_macActive = false;
        return;
    }
    const MacBlock &b = m_macBlocks.at(m_macBlock);
    // A body of 250 bytes with requests of 100 is asked for as 100, 100 and 50.
    qint64 ask = m_macBlock == 0 ? b.length : qMin<qint64>(m_macRequestBytes, b.length - m_macDone);
    // Progress grows by the amount asked, so requests for 0 never finish the block and the pull
    // goes on without end.
    if (m_macFault == MacFault::ZeroRequests && m_macBlock > 0)
        ask = 0;
    // Drops the limit for the block that ends the image: in the 250-byte case the third request
    // asks for 100 although 50 remain.
    if (m_macFault == MacFault::RequestPastEnd && b.offset + b.length == m_macImage.size() && m_macBlock > 0)
        ask = m_macRequestBytes;
    m_macAsked = ask;
    QByteArray n(2, '\0');
    qToLittleEndian<quint16>(quint16(ask), n.data());
    a->reads.append(replyFrame(0xE3, n));
}

void SimRadio::macAnswerLocked(const QByteArray &t, SimulatedUnit::RadioAnswer *a)
{
    auto unit = m_unit.lock();
    if (unit && unit->form() == SimulatedUnit::Form::Controller && !unit->passThroughOn())
        m_errors.append(QStringLiteral("raw MAC data outside pass-through"));
    const MacBlock &b = m_macBlocks.at(m_macBlock);
    const qint64 at = b.offset + m_macDone;
    // The expected answer is cut at the image's end, so a request for 100 with 50 left expects 50
    // bytes. A start beyond the end expects none.
    const qint64 n = qBound<qint64>(0, qMin<qint64>(m_macAsked, m_macImage.size() - at), m_macAsked);
    if (t != m_macImage.mid(int(at), int(n)))
        m_errors.append(QStringLiteral("MAC answer at %1: %2 bytes, not the image's %3").arg(at).arg(t.size()).arg(n));
    m_macServed[m_macBlock].append(t);
    m_rawTransfers.append(t);
    // Advances by what was asked, not by what came, so a short or wrong answer is logged once and
    // does not shift the blocks that follow.
    m_macDone += m_macAsked;
    // A full 64-byte packet does not mark the end of a transfer, so through the controller an
    // empty one has to follow. answerLocked checks this on the next transfer.
    if (t.size() == 64 && unit && unit->form() == SimulatedUnit::Form::Controller)
        m_macZlpDue = true;
    ++m_macAnswers;
    ++m_dataCount;
    macNextRequestLocked(a);
}
