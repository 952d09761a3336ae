/*
 * Plays the radio module at the far end of the host's serial link, as application or as
 * bootloader. Write sorts the host's bytes into application frames, bootloader packets and quick
 * burn frames; the answers are queued with a due time, and a delivery thread hands them to the
 * receiver. One mutex guards the shared state: command handlers and the receiver run without it,
 * while helpers such as takeFault, silentNow, restart and the boot packet functions expect the
 * caller to hold it. Injected faults are counters, used up where the answer is built.
 * RadioPacedClock keeps a fast clock from timing out while such an answer is still on its way.
 */
#include "radio/fakeradio.h"

#include "device/clock.h"

#include <QElapsedTimer>

namespace {
// The length byte of a frame holds the payload size plus 3, so a fragment of 248 bytes gives 251
// and still fits. A 600-byte payload goes out as 248, 248 and 104.
const int kFragmentPayloadBytes = 248;
const uint16_t kStrayEventId = 0x1234;
}

FakeRadio::FakeRadio()
{
    installBootloaderHandlers();
    // Started in the constructor's body, when the members the loop uses have been built.
    m_thread = std::thread([this] { deliveryLoop(); });
}

// The flag is set under the mutex, so the delivery thread cannot miss the wake-up between its
// check and its wait. The join comes after the unlock, because the loop needs the mutex to see the
// flag. Chunks still queued are not delivered.
FakeRadio::~FakeRadio()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    m_thread.join();
}

// CRC-8 with polynomial 0x07, start value 0 and the high bit first. The single byte 0x01 is
// shifted up to 0x80 in seven steps, and the eighth gives 0x07. Empty input gives 0.
uint8_t FakeRadio::crc8(const QByteArray &bytes)
{
    uint8_t crc = 0;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Builds 02 A1, protocol, length, count, number, header CRC, payload, final CRC: 8 bytes more than
// the payload. The length counts payload + 3, so a 5-byte payload gives 8 there and 13 bytes in
// all. Payloads must stay within 252 bytes for the length to fit its byte.
QByteArray FakeRadio::applicationFrame(uint8_t protocol, const QByteArray &payload, uint8_t number, uint8_t count)
{
    QByteArray frame;
    frame.append(char(0x02)).append(char(0xA1)).append(char(protocol)).append(char(uint8_t(payload.size() + 3)));
    frame.append(char(count)).append(char(number));
    // Covers the six bytes before it. It has to be in place before the final CRC, which covers it
    // too.
    frame.append(char(crc8(frame)));
    frame.append(payload);
    frame.append(char(crc8(frame)));
    return frame;
}

// The id goes low byte first: 0x015A becomes 5A 01. onHostFrame takes the same five leading bytes
// apart again.
QByteArray FakeRadio::commandPayload(uint8_t type, uint8_t token, uint16_t id, const QByteArray &params,
                                     uint8_t destination)
{
    QByteArray payload;
    payload.append(char(destination)).append(char(type)).append(char(token));
    payload.append(char(id & 0xFF)).append(char(id >> 8));
    payload.append(params);
    return payload;
}

// Adds no length of its own; packet types that need one carry it in the fields. The command goes
// low byte first, so 4098 (0x1002) becomes 02 10.
QByteArray FakeRadio::bootloaderPacket(uint8_t type, uint16_t command, const QByteArray &fields)
{
    QByteArray packet;
    packet.append(char(type)).append(char(command & 0xFF)).append(char(command >> 8));
    packet.append(fields);
    packet.append(char(crc8(packet)));
    return packet;
}

// A static callback, so the context must be the FakeRadio itself. The mutex is taken in short
// blocks because onHostFrame and queue lock it themselves. A write is recorded before the checks,
// so ignored ones also show up in writes().
size_t FakeRadio::Write(const uint8_t *data, size_t size, void *context)
{
    FakeRadio *radio = static_cast<FakeRadio *>(context);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QMutexLocker locker(&radio->m_mutex);
        radio->m_writes.append(bytes);
        // Claims one byte less than was given and does nothing more with the data, so no answer
        // follows. An empty write returns 0 rather than wrapping below zero.
        if (radio->takeFault(Fault::ShortWrite))
            return size ? size - 1 : 0;
    }
    {
        QMutexLocker locker(&radio->m_mutex);
        // During a restart the bytes are accepted in full but lost.
        if (radio->silentNow())
            return size;
    }
    // Application frames are taken in both modes; builtInAnswer refuses most of them in the
    // bootloader.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0x02 && uint8_t(bytes[1]) == 0xA1) {
        radio->onHostFrame(bytes);
        return size;
    }
    QList<QByteArray> out;
    {
        QMutexLocker locker(&radio->m_mutex);
        // The application does not speak the bootloader's packets.
        if (radio->m_mode == Mode::Application)
            return size;
        if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xA1 && uint8_t(bytes[1]) == 0xA2)
            radio->onQuickBurn(bytes, out);
        else
            radio->onBootPacket(bytes, out);
    }
    if (!out.isEmpty())
        radio->queue(out, 0);
    return size;
}

void FakeRadio::setReceiver(Receiver receiver)
{
    QMutexLocker locker(&m_mutex);
    m_receiver = std::move(receiver);
}

// Once this returns, the old receiver is no longer running and will not be called again, so what
// it refers to may be destroyed. It must not be called from inside the receiver, as it would wait
// for that very call to end.
void FakeRadio::detach()
{
    QMutexLocker locker(&m_mutex);
    m_receiver = nullptr;
    m_queue.clear();
    while (m_delivering)
        m_idle.wait(&m_mutex);
}

void FakeRadio::setHandler(uint16_t id, Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_handlers.insert(id, std::move(handler));
}

// Type -1 leaves the answer type for onCommand to derive from the command.
void FakeRadio::setReadAnswer(uint16_t id, const QByteArray &params)
{
    setHandler(id, [params](const Received &) { return Answer{params, -1}; });
}

// A positive count spoils that many answers, a negative one lasts until clearFaults, and 0
// switches the fault off. A new count replaces the old one.
void FakeRadio::inject(Fault fault, int answers)
{
    QMutexLocker locker(&m_mutex);
    m_faults[fault] = answers;
}

void FakeRadio::clearFaults()
{
    QMutexLocker locker(&m_mutex);
    m_faults.clear();
}

// The caller holds m_mutex. A true result uses up one count: 2 gives true, true, false, while -1
// is never counted down. Where the call stands behind another condition, the count is spent only
// if that condition lets it run.
bool FakeRadio::takeFault(Fault fault)
{
    auto it = m_faults.find(fault);
    if (it == m_faults.end() || it.value() == 0)
        return false;
    if (it.value() > 0)
        --it.value();
    return true;
}

QList<FakeRadio::Received> FakeRadio::commands() const
{
    QMutexLocker locker(&m_mutex);
    return m_commands;
}

QList<QByteArray> FakeRadio::writes() const
{
    QMutexLocker locker(&m_mutex);
    return m_writes;
}

int FakeRadio::frameWrites() const
{
    QMutexLocker locker(&m_mutex);
    return m_writes.size();
}

// A frame that is too short or has a wrong CRC is dropped without an answer. The least size of 8
// is the 7 header bytes plus the final CRC, with an empty payload.
void FakeRadio::onHostFrame(const QByteArray &frame)
{
    // The host writes one whole packet per write.
    if (frame.size() < 8 || uint8_t(frame[0]) != 0x02 || uint8_t(frame[1]) != 0xA1)
        return;
    if (crc8(frame.left(6)) != uint8_t(frame[6]) || crc8(frame.left(frame.size() - 1)) != uint8_t(frame.back()))
        return;
    const uint8_t count = uint8_t(frame[4]);
    const uint8_t number = uint8_t(frame[5]);
    const QByteArray payload = frame.mid(7, frame.size() - 8);
    QByteArray whole;
    {
        QMutexLocker locker(&m_mutex);
        // Fragment 0 starts afresh, so the remains of an abandoned message cannot leak into the
        // next one. With count 3, fragments 0 and 1 are only stored and fragment 2 completes the
        // message; count 0 or 1 is complete at once.
        if (number == 0)
            m_fragments.clear();
        m_fragments.append(payload);
        if (count > 1 && number + 1 != count)
            return;
        whole = m_fragments;
        m_fragments.clear();
    }
    // Only protocol 3 carries commands, and the five bytes are destination, type, token and the
    // two of the id.
    if (uint8_t(frame[2]) != 3 || whole.size() < 5)
        return;
    Received command;
    command.type = uint8_t(whole[1]);
    command.token = uint8_t(whole[2]);
    command.id = uint16_t(uint8_t(whole[3]) | (uint8_t(whole[4]) << 8));
    command.params = whole.mid(5);
    onCommand(command);
}

// The handler is copied under the mutex and called without it, so it may use the locking methods
// of this class. It takes the place of builtInAnswer entirely, including the mode check and
// changes of state. The faults then shape the finished answer in order, from single fields to the
// cutting into chunks.
void FakeRadio::onCommand(const Received &command)
{
    Handler handler;
    {
        QMutexLocker locker(&m_mutex);
        m_commands.append(command);
        handler = m_handlers.value(command.id);
    }
    Answer answer = handler ? handler(command) : builtInAnswer(command);

    QMutexLocker locker(&m_mutex);
    if (answer.silent || takeFault(Fault::Silence))
        return;
    QList<QByteArray> chunks;
    // These chunks share the due time of the real answer but stand before it in the queue, so the
    // host receives them first.
    if (takeFault(Fault::StrayFrames)) {
        chunks.append(QByteArray("\x55\x03\xEE", 3));
        chunks.append(applicationFrame(4, QByteArray("\x34\x12\x01", 3)));
    }
    if (takeFault(Fault::AckFirst))
        chunks.append(bootloaderPacket(0x10, 0, QByteArray(2, 0)));
    if (answer.nack || takeFault(Fault::Nack)) {
        QByteArray fields(2, 0);
        fields.append(char(nackCause & 0xFF)).append(char(nackCause >> 8));
        chunks.append(bootloaderPacket(0x11, 0, fields));
    } else {
        // Type 2 is answered with 3 and other types with 4, unless the handler chose one. BadType
        // then turns 3 into 4 and anything else into 3.
        uint8_t type = command.type == 2 ? 3 : 4;
        if (answer.type >= 0)
            type = uint8_t(answer.type);
        if (takeFault(Fault::BadType))
            type = type == 3 ? 4 : 3;
        uint8_t token = command.token;
        if (takeFault(Fault::BadToken))
            token = uint8_t(token + 1);
        uint16_t id = command.id;
        if (takeFault(Fault::BadId))
            id = uint16_t(id + 1);
        const QByteArray payload = commandPayload(type, token, id, answer.params, 0xFF);
        // Rounds up: 248 payload bytes make one frame, 249 make two. The five leading bytes keep
        // the count at 1 or more even without parameters.
        const int count = (payload.size() + kFragmentPayloadBytes - 1) / kFragmentPayloadBytes;
        // Taken once before the loop, so a single count spoils all fragments of this answer and
        // not just the first.
        const bool badHeader = takeFault(Fault::BadHeaderCrc);
        const bool badPayload = takeFault(Fault::BadPayloadCrc);
        for (int i = 0; i < count; ++i) {
            QByteArray frame = applicationFrame(3, payload.mid(i * kFragmentPayloadBytes, kFragmentPayloadBytes),
                                                uint8_t(i), uint8_t(count));
            // XOR with a nonzero value is sure to change the byte. The final CRC covers this one
            // as well, so it no longer matches either.
            if (badHeader)
                frame[6] = char(frame[6] ^ 0x5A);
            if (badPayload)
                frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
            chunks.append(frame);
        }
    }
    // Merging comes before splitting. With both faults set, the answer still arrives byte by byte.
    if (takeFault(Fault::MergedChunks)) {
        QByteArray all;
        for (const QByteArray &c : chunks)
            all.append(c);
        chunks = {all};
    }
    if (takeFault(Fault::SplitChunks)) {
        QList<QByteArray> bytes;
        for (const QByteArray &c : chunks)
            for (char b : c)
                bytes.append(QByteArray(1, b));
        chunks = bytes;
    }
    const int delay = takeFault(Fault::LateAnswer) ? lateAnswerMs : answerDelayMs;
    // queue takes the same mutex.
    locker.unlock();
    queue(chunks, delay);
}

void FakeRadio::sendRaw(const QByteArray &bytes, int delayMs)
{
    queue({bytes}, delayMs);
}

// The chunks of one call share a due time, and deliveryLoop keeps the order of equal times, so an
// answer stays in sequence.
void FakeRadio::queue(const QList<QByteArray> &chunks, int delayMs)
{
    QMutexLocker locker(&m_mutex);
    const qint64 due = Clock::instance().nowMs() + delayMs;
    for (const QByteArray &c : chunks)
        m_queue.push_back({due, c});
    m_wake.wakeAll();
}

// Picks the earliest chunk, waits until it is due and hands it over. After each wait it starts
// again from the top, since the queue, the stop flag or the earliest chunk may have changed
// meanwhile.
void FakeRadio::deliveryLoop()
{
    QMutexLocker locker(&m_mutex);
    for (;;) {
        if (m_stop)
            return;
        if (m_queue.empty()) {
            m_idle.wakeAll();
            m_wake.wait(&m_mutex);
            continue;
        }
        // Chunks go out in due order; a late answer holds back nothing
        // queued after it that is due earlier.
        auto next = m_queue.begin();
        // The strict comparison keeps the chunk queued first when due times are equal. With <= the
        // pieces of one answer would go out in reverse.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (it->dueMs < next->dueMs)
                next = it;
        const qint64 wait = next->dueMs - Clock::instance().nowMs();
        if (wait > 0) {
            Clock::instance().waitMs(m_wake, m_mutex, wait);
            continue;
        }
        const QByteArray bytes = next->bytes;
        // The chunk leaves the queue before it is delivered, so answerDueBy needs its due time
        // kept here.
        m_deliveringDueMs = next->dueMs;
        m_queue.erase(next);
        // Called without the mutex, so the receiver may write to the radio again. m_delivering
        // marks the gap for detach and waitIdle, which would otherwise take the empty queue for
        // the end.
        Receiver receiver = m_receiver;
        m_delivering = true;
        locker.unlock();
        if (receiver)
            receiver(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        locker.relock();
        m_delivering = false;
        m_idle.wakeAll();
    }
}

// The time-out is in real milliseconds from QElapsedTimer, while the chunks fall due by Clock.
// Returns false when the time runs out with a chunk still queued or being delivered.
bool FakeRadio::waitIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QMutexLocker locker(&m_mutex);
    while (!m_queue.empty() || m_delivering) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        m_idle.wait(&m_mutex, ulong(left));
    }
    return true;
}

// A chunk in the middle of its delivery counts too, as the receiver may not have finished with it.
bool FakeRadio::answerDueBy(qint64 dueMs) const
{
    QMutexLocker locker(&m_mutex);
    if (m_delivering && m_deliveringDueMs <= dueMs)
        return true;
    for (const Chunk &c : m_queue)
        if (c.dueMs <= dueMs)
            return true;
    return false;
}

RadioPacedClock::RadioPacedClock(int factor) : ScaledClock(factor), m_thread(std::this_thread::get_id()) {}

// Keeps the bare pointer, so the radio must outlive the pacing or be taken out with a null
// pointer, which restores the plain ScaledClock behaviour.
void RadioPacedClock::pace(const FakeRadio *radio)
{
    m_pending = radio ? Pending([radio](qint64 dueMs) { return radio->answerDueBy(dueMs); }) : Pending();
}

// Only the thread that built the clock is paced; others wait as with ScaledClock. When the scaled
// wait runs out, the radio is asked whether an answer was due in time. If not, the time-out stands
// at once. If so, the wait goes on in real time until it is woken, kGraceMs pass after an answer
// was last seen due, or kPatienceMs are over.
bool RadioPacedClock::waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms)
{
    if (!m_pending || std::this_thread::get_id() != m_thread)
        return ScaledClock::waitMs(cond, mutex, ms);
    // Fixed before the wait, so only answers due within the time asked for can extend it.
    const qint64 deadline = nowMs() + ms;
    if (ScaledClock::waitMs(cond, mutex, ms))
        return true;
    QElapsedTimer patience;
    patience.start();
    // Stays -1 until an answer was seen due, which makes the first "no" end the wait.
    qint64 lastDueMs = -1;
    while (patience.elapsed() < kPatienceMs) {
        // The caller's mutex is not held while the radio is asked, as a
        // woken wait would not hold it either; callers look at their state
        // again after any wait.
        mutex.unlock();
        const bool due = m_pending(deadline);
        mutex.lock();
        if (due)
            lastDueMs = patience.elapsed();
        if (lastDueMs < 0 || patience.elapsed() - lastDueMs > kGraceMs)
            return false;
        if (cond.wait(&mutex, 1))
            return true;
    }
    return false;
}

namespace {
// The offset and the three bytes after it must exist. Going through uint8_t keeps bytes from 0x80
// up from being sign-extended over the higher ones.
uint32_t le32(const QByteArray &bytes, int offset)
{
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8
           | uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

// Reads 0 beyond the end, so commands with too few parameters need no check of their own.
uint8_t byteAt(const QByteArray &bytes, int index)
{
    return index < bytes.size() ? uint8_t(bytes[index]) : 0;
}

QByteArray le16Bytes(uint16_t value)
{
    return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
}

QByteArray le32Bytes(uint32_t value)
{
    return le16Bytes(uint16_t(value)) + le16Bytes(uint16_t(value >> 16));
}

// Adds little-endian words modulo 2^32 and leaves out a tail of one to three bytes: 01 00 00 00 02
// 00 00 00 05 gives 3.
uint32_t wordSum(const QByteArray &bytes)
{
    uint32_t sum = 0;
    for (int i = 0; i + 4 <= bytes.size(); i += 4)
        sum += le32(bytes, i);
    return sum;
}
} // namespace

void FakeRadio::installBootloaderHandlers() {}

// A negative m_silentUntil means silence without end, as restart sets it for kForever.
bool FakeRadio::silentNow() const
{
    if (m_silentUntil < 0)
        return true;
    return Clock::instance().nowMs() < m_silentUntil;
}

// The boot source decides the mode: nonzero stays in the bootloader. An unfinished write or read
// is dropped, while flash and cells survive. The silence affects only later writes from the host,
// so the answer to the restart command itself still goes out.
void FakeRadio::restart()
{
    ++m_restarts;
    m_mode = m_appBootSource != 0 ? Mode::Bootloader : Mode::Application;
    m_silentUntil = restartSilenceMs == kForever ? -1 : Clock::instance().nowMs() + restartSilenceMs;
    m_writing = false;
    m_readData.clear();
}

FakeRadio::Mode FakeRadio::mode() const
{
    QMutexLocker locker(&m_mutex);
    return m_mode;
}

// Sets the boot source along with the mode, so that a later restart comes back in the same mode.
void FakeRadio::setMode(Mode mode)
{
    QMutexLocker locker(&m_mutex);
    m_mode = mode;
    m_appBootSource = mode == Mode::Bootloader ? 4 : 0;
}

int FakeRadio::restarts() const
{
    QMutexLocker locker(&m_mutex);
    return m_restarts;
}

QMap<uint16_t, QByteArray> FakeRadio::cells() const
{
    QMutexLocker locker(&m_mutex);
    return m_cells;
}

void FakeRadio::setCell(uint16_t cell, const QByteArray &bytes)
{
    QMutexLocker locker(&m_mutex);
    m_cells[cell] = bytes;
}

QByteArray FakeRadio::rirVersion() const
{
    QMutexLocker locker(&m_mutex);
    return m_rirVersion;
}

QByteArray FakeRadio::productId() const
{
    QMutexLocker locker(&m_mutex);
    return m_productId;
}

QByteArray FakeRadio::configurationVersion() const
{
    QMutexLocker locker(&m_mutex);
    return m_configurationVersion;
}

QList<uint8_t> FakeRadio::baudCodes() const
{
    QMutexLocker locker(&m_mutex);
    return m_baudCodes;
}

// The first switch holds the ids with an answer of their own in both modes. Past it the bootloader
// refuses everything, so the second switch is reached only by the application. Ids unknown there
// get an empty answer rather than a refusal.
FakeRadio::Answer FakeRadio::builtInAnswer(const Received &r)
{
    QMutexLocker locker(&m_mutex);
    Answer answer;
    const bool inBootloader = m_mode == Mode::Bootloader;
    auto cellOf = [&]() { return uint16_t(byteAt(r.params, 0) | byteAt(r.params, 1) << 8); };
    switch (r.id) {
    case 148: // IS_BOOTLDR
        if (inBootloader && bootloaderRefusesIsBootloader)
            answer.nack = true;
        else
            answer.params = QByteArray(1, inBootloader ? 1 : 0);
        return answer;
    case 3001:
        answer.nack = !inBootloader || !quickBurnSupported;
        return answer;
    case 3000:
        if (!inBootloader) {
            answer.nack = true;
        } else if (r.params.size() >= 5) {
            // The first four bytes give the size and the fifth the device: 00 10 00 00 01 prepares
            // 4096 bytes of 0xFF for device 1. With fewer than five bytes the command is answered
            // but the earlier image stays.
            m_quickImage = QByteArray(int(le32(r.params, 0)), char(0xFF));
            m_quickDevice = uint8_t(r.params[4]);
            m_quickReceived.clear();
        }
        return answer;
    case 361: // SET_BAUD_RATE
        m_baudCodes.append(byteAt(r.params, 0));
        return answer;
    case 501:
        return answer;
    default:
        break;
    }
    if (inBootloader) {
        answer.nack = true;
        return answer;
    }
    switch (r.id) {
    case 122: // GET_APP_BOARD_TYPE
        answer.params = QByteArray(1, char(side));
        break;
    // Takes effect at the next restart; the current mode stays as it is.
    case 225: // SET_BOOT_SRC: image (1 application), source
        if (r.params.size() >= 2 && uint8_t(r.params[0]) == 1)
            m_appBootSource = uint8_t(r.params[1]);
        break;
    case 255: // SYSTEM_RESTART: the answer goes out before the restart
        restart();
        break;
    // The parameters are a two-byte cell number and the data. A corrupted write flips one bit but
    // is answered like a good one, so only reading the cell back with 98 or 204 reveals it.
    case 97: {
        QByteArray data = r.params.mid(2);
        if (corruptCellWrites > 0 && !data.isEmpty()) {
            --corruptCellWrites;
            data[0] = char(data[0] ^ 0x40);
        }
        m_cells[cellOf()] = data;
        break;
    }
    case 98:
        answer.params = m_cells.value(cellOf());
        break;
    case 204:
        if (!verifySupported)
            answer.nack = true;
        else
            answer.params = m_cells.value(cellOf());
        break;
    case 99:
        m_productId = r.params;
        break;
    case 1001:
        m_rirVersion = r.params;
        break;
    case 1002:
        answer.params = m_rirVersion.left(3);
        break;
    case 1003:
        m_configurationVersion = r.params;
        break;
    case 0x57:
        answer.params = QByteArray(1, char(m_region));
        break;
    case 0x58:
        m_region = byteAt(r.params, 0);
        break;
    case 0x159:
        m_osdName = r.params.left(r.params.indexOf('\0'));
        break;
    case 0x15A:
        answer.params = m_osdName;
        break;
    default:
        break;
    }
    return answer;
}

uint8_t FakeRadio::region() const
{
    QMutexLocker locker(&m_mutex);
    return m_region;
}

void FakeRadio::setRegion(uint8_t region)
{
    QMutexLocker locker(&m_mutex);
    m_region = region;
}

QByteArray FakeRadio::osdName() const
{
    QMutexLocker locker(&m_mutex);
    return m_osdName;
}

void FakeRadio::setOsdName(const QByteArray &name)
{
    QMutexLocker locker(&m_mutex);
    m_osdName = name;
}

// Replaces the built-in handling of the id, so a refused command changes nothing in the radio.
void FakeRadio::refuse(uint16_t id, Refusal how)
{
    setHandler(id, [how](const Received &) {
        Answer answer;
        answer.nack = how == Refusal::Nack;
        answer.silent = how == Refusal::Silence;
        return answer;
    });
}

// Id and lengths go high byte first here, unlike in commands. Id 0x0102 with parameter 5 holding
// "AB" gives 01 02 00 05 00 02 41 42.
QByteArray FakeRadio::bb2Record(uint16_t id, const QList<QPair<uint8_t, QByteArray>> &parameters)
{
    QByteArray record;
    record.append(char(id >> 8)).append(char(id & 0xFF)).append(char(0));
    for (const auto &p : parameters)
        record.append(char(p.first)).append(char(p.second.size() >> 8)).append(char(p.second.size() & 0xFF)).append(p.second);
    return record;
}

// The id goes low byte first, and each parameter follows a one-byte length. Parameters must stay
// within 255 bytes, and the whole payload within what applicationFrame can carry.
QByteArray FakeRadio::traceFrame(uint32_t id, const QList<QByteArray> &parameters)
{
    QByteArray payload;
    payload.append(char(1)).append(char(0));
    for (int shift = 0; shift < 32; shift += 8)
        payload.append(char(id >> shift));
    payload.append(char(parameters.size()));
    for (const QByteArray &p : parameters)
        payload.append(char(p.size())).append(p);
    return applicationFrame(1, payload);
}

// The first byte 0xFF sets text apart from the frames of traceFrame, which begin with 1.
QByteArray FakeRadio::textTraceFrame(const QByteArray &text)
{
    return applicationFrame(1, QByteArray(1, char(0xFF)) + text);
}

// A sector without an entry reads as 0xFF, like erased flash. The lookup is made for each byte, so
// a range may cross sectors.
QByteArray FakeRadio::flash(uint32_t address, int size) const
{
    QMutexLocker locker(&m_mutex);
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        const uint32_t at = address + uint32_t(i);
        const auto sector = m_sectors.find(at / kSectorBytes);
        bytes.append(sector == m_sectors.end() ? char(0xFF) : sector.value()[int(at % kSectorBytes)]);
    }
    return bytes;
}

// The first byte put into a sector creates it filled with 0xFF, so its other bytes still read as
// erased. Old content is replaced without an erase.
void FakeRadio::setFlash(uint32_t address, const QByteArray &bytes)
{
    QMutexLocker locker(&m_mutex);
    for (int i = 0; i < bytes.size(); ++i) {
        const uint32_t at = address + uint32_t(i);
        QByteArray &sector = m_sectors[at / kSectorBytes];
        if (sector.isEmpty())
            sector = QByteArray(int(kSectorBytes), char(0xFF));
        sector[int(at % kSectorBytes)] = bytes[i];
    }
}

QList<uint32_t> FakeRadio::erasedSectors() const
{
    QMutexLocker locker(&m_mutex);
    return m_erased;
}

QList<FakeRadio::BootPacket> FakeRadio::bootPackets() const
{
    QMutexLocker locker(&m_mutex);
    return m_bootPackets;
}

QList<uint8_t> FakeRadio::bootSourceBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_bootSources;
}

QList<uint8_t> FakeRadio::upgradeStates() const
{
    QMutexLocker locker(&m_mutex);
    return m_upgradeStates;
}

QList<uint8_t> FakeRadio::reboots() const
{
    QMutexLocker locker(&m_mutex);
    return m_reboots;
}

QByteArray FakeRadio::quickBurnImage() const
{
    QMutexLocker locker(&m_mutex);
    return m_quickImage;
}

// Holds a copy made when a quick reset was accepted for this device, while the version without an
// argument shows the buffer still being filled. Unknown devices give an empty array.
QByteArray FakeRadio::quickBurnImage(int device) const
{
    QMutexLocker locker(&m_mutex);
    return m_quickImages.value(device);
}

int FakeRadio::quickBurnDevice() const
{
    QMutexLocker locker(&m_mutex);
    return m_quickDevice;
}

QList<uint16_t> FakeRadio::quickBurnResets() const
{
    QMutexLocker locker(&m_mutex);
    return m_quickResets;
}

// Counts repeated blocks and those lost through dropBlocks as well.
int FakeRadio::quickBurnBlocksSent() const
{
    QMutexLocker locker(&m_mutex);
    return m_quickBlocks;
}

void FakeRadio::ack(uint16_t command, uint16_t number, QList<QByteArray> &out)
{
    out.append(bootloaderPacket(0x10, command, le16Bytes(number)));
}

// Follows the acknowledgement as a packet of its own. The fields are the length 3, two zero bytes
// and the result, 1 for success and 0 under BadStatus.
void FakeRadio::status(uint16_t command, QList<QByteArray> &out)
{
    Q_UNUSED(command);
    if (takeFault(Fault::NoStatus))
        return;
    const char code = takeFault(Fault::BadStatus) ? 0 : 1;
    out.append(bootloaderPacket(0x02, 4098, QByteArray("\x03\x00\x00", 3) + QByteArray(1, code)));
}

// Sends one packet and then waits, as the next leaves only when onBootPacket sees this one
// acknowledged. Numbers start at 1. With 100 bytes to send and dataPacketBytes at 64, packet 1
// carries 64 and packet 2 carries 36. The size has one byte, so dataPacketBytes must not exceed
// 255.
void FakeRadio::sendNextDataPacket(QList<QByteArray> &out)
{
    if (m_readOffset >= m_readData.size())
        return;
    const QByteArray slice = m_readData.mid(m_readOffset, dataPacketBytes);
    ++m_readNumber;
    m_readOffset += slice.size();
    m_lastDataPacket =
        bootloaderPacket(0x04, m_readCommand, le16Bytes(m_readNumber) + QByteArray(1, char(slice.size())) + slice);
    out.append(m_lastDataPacket);
}

// Runs with m_mutex held and only collects answers in out, which Write queues after unlocking.
// Packets with a wrong CRC are neither recorded nor answered.
void FakeRadio::onBootPacket(const QByteArray &packet, QList<QByteArray> &out)
{
    if (packet.size() < 4 || crc8(packet.left(packet.size() - 1)) != uint8_t(packet.back()))
        return;
    BootPacket seen;
    seen.type = uint8_t(packet[0]);
    seen.command = uint16_t(uint8_t(packet[1]) | uint8_t(packet[2]) << 8);
    seen.bytes = packet;
    m_bootPackets.append(seen);
    const uint16_t command = seen.command;

    if (seen.type == 0x10) {
        // The host acknowledges a data packet of ours, or an operation status.
        if (command == 4098 || m_readData.isEmpty() || packet.size() < 6)
            return;
        const uint16_t number = uint16_t(uint8_t(packet[3]) | uint8_t(packet[4]) << 8);
        // An acknowledgement of another packet is ignored, so a repeated one cannot skip data.
        if (number != m_readNumber)
            return;
        // The number is not advanced, so the acknowledgement of the repeated packet matches again
        // and the read goes on.
        if (takeFault(Fault::RepeatDataPacket)) {
            out.append(m_lastDataPacket);
            return;
        }
        // Cleared only once the last packet is acknowledged. From then on the empty check above
        // ignores further acknowledgements.
        if (m_readOffset >= m_readData.size())
            m_readData.clear();
        else
            sendNextDataPacket(out);
        return;
    }

    // The packet is in bootPackets() but is not carried out, so the host can send it again without
    // a double effect.
    if (takeFault(Fault::NoAck))
        return;
    if (takeFault(Fault::StrayAnswer))
        out.append(applicationFrame(3, commandPayload(3, 9, 122, QByteArray("\x01", 1))));
    if (takeFault(Fault::NackPacket)) {
        out.append(bootloaderPacket(0x11, command, QByteArray(2, 0) + le16Bytes(nackCause)));
        return;
    }

    switch (seen.type) {
    // Byte 3 is the length of the data from byte 4 on. The command is acknowledged first and
    // followed by a status once it is done; ping and reboot end with the acknowledgement.
    case 0x02: {
        const QByteArray data = packet.mid(4, uint8_t(packet[3]));
        ack(command, 0, out);
        switch (command) {
        case 1: // ping
            return;
        case 4: // reboot
            m_reboots.append(data.isEmpty() ? 0 : uint8_t(data[0]));
            restart();
            return;
        // Sets where a later read with command 16 begins. Eight bytes are required, though only
        // the address in the first four is kept.
        case 15:
            if (data.size() >= 8)
                m_readAddress = le32(data, 0);
            break;
        case 9:
            if (data.size() >= 8)
                m_writeAddress = le32(data, 0);
            break;
        // Removing the entry makes the whole sector around the address read as 0xFF. The recorded
        // value is the start of the sector, whatever address inside it was sent.
        case 18:
            if (data.size() >= 4) {
                const uint32_t sector = le32(data, 0) / kSectorBytes;
                m_sectors.remove(sector);
                m_erased.append(sector * kSectorBytes);
            }
            break;
        case 7:
            m_upgradeStates.append(data.isEmpty() ? 0 : uint8_t(data[0]));
            break;
        case 6:
            m_bootSources.append(data.isEmpty() ? 0 : uint8_t(data[0]));
            // Bit 0 says that the source applies to the application, and the bits above it are the
            // source: 0x09 gives 4, and 0x01 gives 0, so that the next restart starts the
            // application.
            if (!data.isEmpty() && (uint8_t(data[0]) & 1))
                m_appBootSource = uint8_t(uint8_t(data[0]) >> 1);
            break;
        default:
            break;
        }
        status(command, out);
        return;
    }
    case 0x03: {
        const uint32_t size = packet.size() >= 8 ? le32(packet, 3) : 0;
        QByteArray data;
        // The refusal takes the place of the acknowledgement, and no data follows.
        if (command == 20 && !checksumSupported) {
            out.append(bootloaderPacket(0x11, command, QByteArray(2, 0) + le16Bytes(0x0102)));
            return;
        }
        ack(command, 0, out);
        if (command == 3) {
            data = basicInformation.left(int(size));
        } else if (command == 16) {
            status(command, out);
            // Reads from the address set by command 15. The whole range is copied now, so later
            // changes to the flash do not show in packets still to come.
            for (uint32_t i = 0; i < size; ++i) {
                const uint32_t at = m_readAddress + i;
                const auto sector = m_sectors.find(at / kSectorBytes);
                data.append(sector == m_sectors.end() ? char(0xFF) : sector.value()[int(at % kSectorBytes)]);
            }
        } else if (command == 20) {
            status(command, out);
            // The sum belongs to the last completed write; the request names no range.
            data = le32Bytes(m_lastWrittenSum);
        } else {
            status(command, out);
        }
        // A new request replaces a read still under way and numbers its packets afresh. Without
        // data sendNextDataPacket sends nothing.
        m_readData = data;
        m_readCommand = command;
        m_readNumber = 0;
        m_readOffset = 0;
        sendNextDataPacket(out);
        return;
    }
    // Announces a write of the given size. The bytes come in packets of type 0x04 and go to the
    // address set by command 9.
    case 0x01:
        ack(command, 0, out);
        m_writing = true;
        m_writeExpected = packet.size() >= 8 ? le32(packet, 3) : 0;
        m_writeBuffer.clear();
        return;
    case 0x04: {
        const uint16_t number = uint16_t(uint8_t(packet[3]) | uint8_t(packet[4]) << 8);
        ack(command, number, out);
        if (!m_writing)
            return;
        m_writeBuffer.append(packet.mid(6, uint8_t(packet[5])));
        // Flash stays untouched until the announced size has arrived, and a single status then
        // closes the write.
        if (uint32_t(m_writeBuffer.size()) < m_writeExpected)
            return;
        m_writing = false;
        // The faults change the bytes that reach the flash but not the status, so the write looks
        // good until it is compared. The sum is taken from the changed bytes and differs too.
        QByteArray landed = m_writeBuffer;
        if (!landed.isEmpty() && takeFault(Fault::VerifyMismatch))
            landed[0] = char(landed[0] ^ 0x01);
        if (!landed.isEmpty() && takeFault(Fault::TailMismatch))
            landed[landed.size() - 1] = char(landed[landed.size() - 1] ^ 0x01);
        for (int i = 0; i < landed.size(); ++i) {
            const uint32_t at = m_writeAddress + uint32_t(i);
            QByteArray &sector = m_sectors[at / kSectorBytes];
            if (sector.isEmpty())
                sector = QByteArray(int(kSectorBytes), char(0xFF));
            sector[int(at % kSectorBytes)] = landed[i];
        }
        m_lastWrittenSum = wordSum(landed);
        status(command, out);
        return;
    }
    default:
        return;
    }
}

// Quick burn answers come as application frames, with the address in place of the command id and
// token 0.
QByteArray FakeRadio::quickAnswer(uint16_t address, const QByteArray &params) const
{
    return applicationFrame(3, commandPayload(3, 0, address, params));
}

// A frame has 263 bytes: A1 A2, the address, 256 data bytes, a CRC over address and data, then B1
// B2. Addresses below 0xFFFB are block numbers and get no answer; the host learns of losses by
// asking 0xFFFE. Runs with m_mutex held.
void FakeRadio::onQuickBurn(const QByteArray &frame, QList<QByteArray> &out)
{
    if (frame.size() != 263 || uint8_t(frame[261]) != 0xB1 || uint8_t(frame[262]) != 0xB2
        || crc8(frame.mid(2, 258)) != uint8_t(frame[260]))
        return;
    const uint16_t address = uint16_t(uint8_t(frame[2]) | uint8_t(frame[3]) << 8);
    if (address < 0xFFFB) {
        ++m_quickBlocks;
        // Each entry loses one block once, so sending the block again succeeds unless it is listed
        // twice.
        if (dropBlocks.removeOne(address))
            return;
        const int offset = int(address) * 256;
        if (offset < m_quickImage.size()) {
            // The last block is cut to the image: of 600 bytes, block 2 starts at 512 and only 88
            // are used. This also keeps replace from making the image longer.
            const int length = qMin(256, m_quickImage.size() - offset);
            m_quickImage.replace(offset, length, frame.mid(4, length));
            if (!m_quickReceived.contains(address))
                m_quickReceived.append(address);
        }
        return;
    }
    if (takeFault(Fault::Silence))
        return;
    if (takeFault(Fault::Nack)) {
        out.append(bootloaderPacket(0x11, 0, QByteArray(2, 0) + le16Bytes(nackCause)));
        return;
    }
    switch (address) {
    case 0xFFFF: {
        // The answers are used in turn and the last one is repeated: 1, 2 gives 1, then 2 for each
        // further question. An empty list gives 2.
        const uint8_t answer = eraseStatusAnswers.isEmpty() ? 2 : eraseStatusAnswers.first();
        if (eraseStatusAnswers.size() > 1)
            eraseStatusAnswers.removeFirst();
        out.append(quickAnswer(address, QByteArray(1, char(answer))));
        return;
    }
    // Reports how many blocks are missing in all, then names at most missingBlocksPerAnswer of
    // them, so the count may exceed the list. Sizes round up: 600 bytes are 3 blocks.
    case 0xFFFE: {
        QList<uint16_t> missing;
        const int blocks = (m_quickImage.size() + 255) / 256;
        for (int k = 0; k < blocks; ++k)
            if (!m_quickReceived.contains(k))
                missing.append(uint16_t(k));
        uint16_t count = uint16_t(missing.size());
        if (takeFault(Fault::OverstatedMissing))
            count = 1000;
        QByteArray params = le16Bytes(count);
        for (int i = 0; i < missing.size() && i < missingBlocksPerAnswer; ++i)
            params.append(le16Bytes(missing[i]));
        out.append(quickAnswer(address, params));
        return;
    }
    default:
        // Nothing is recorded and no restart happens, so the radio stays as it was.
        if (takeFault(Fault::SilentQuickReset))
            return;
        m_quickResets.append(address);
        // Kept under the device before the restart, so that images for several devices can be
        // looked at afterwards.
        m_quickImages[m_quickDevice] = m_quickImage;
        out.append(quickAnswer(address, QByteArray(1, 0)));
        restart();
        return;
    }
}
