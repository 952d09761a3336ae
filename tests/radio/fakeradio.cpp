#include "radio/fakeradio.h"

#include "device/clock.h"

#include <QElapsedTimer>

namespace {
const int kFragmentPayloadBytes = 248;
const uint16_t kStrayEventId = 0x1234;
}

FakeRadio::FakeRadio()
{
    m_thread = std::thread([this] { deliveryLoop(); });
}

FakeRadio::~FakeRadio()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    m_thread.join();
}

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

QByteArray FakeRadio::applicationFrame(uint8_t protocol, const QByteArray &payload, uint8_t number, uint8_t count)
{
    QByteArray frame;
    frame.append(char(0x02)).append(char(0xA1)).append(char(protocol)).append(char(uint8_t(payload.size() + 3)));
    frame.append(char(count)).append(char(number));
    frame.append(char(crc8(frame)));
    frame.append(payload);
    frame.append(char(crc8(frame)));
    return frame;
}

QByteArray FakeRadio::commandPayload(uint8_t type, uint8_t token, uint16_t id, const QByteArray &params,
                                     uint8_t destination)
{
    QByteArray payload;
    payload.append(char(destination)).append(char(type)).append(char(token));
    payload.append(char(id & 0xFF)).append(char(id >> 8));
    payload.append(params);
    return payload;
}

QByteArray FakeRadio::bootloaderPacket(uint8_t type, uint16_t command, const QByteArray &fields)
{
    QByteArray packet;
    packet.append(char(type)).append(char(command & 0xFF)).append(char(command >> 8));
    packet.append(fields);
    packet.append(char(crc8(packet)));
    return packet;
}

size_t FakeRadio::Write(const uint8_t *data, size_t size, void *context)
{
    FakeRadio *radio = static_cast<FakeRadio *>(context);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QMutexLocker locker(&radio->m_mutex);
        radio->m_writes.append(bytes);
        if (radio->takeFault(Fault::ShortWrite))
            return size ? size - 1 : 0;
    }
    radio->onHostFrame(bytes);
    return size;
}

void FakeRadio::setReceiver(Receiver receiver)
{
    QMutexLocker locker(&m_mutex);
    m_receiver = std::move(receiver);
}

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

void FakeRadio::setReadAnswer(uint16_t id, const QByteArray &params)
{
    setHandler(id, [params](const Received &) { return Answer{params, -1}; });
}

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
        if (number == 0)
            m_fragments.clear();
        m_fragments.append(payload);
        if (count > 1 && number + 1 != count)
            return;
        whole = m_fragments;
        m_fragments.clear();
    }
    if (uint8_t(frame[2]) != 3 || whole.size() < 5)
        return;
    Received command;
    command.type = uint8_t(whole[1]);
    command.token = uint8_t(whole[2]);
    command.id = uint16_t(uint8_t(whole[3]) | (uint8_t(whole[4]) << 8));
    command.params = whole.mid(5);
    onCommand(command);
}

void FakeRadio::onCommand(const Received &command)
{
    Handler handler;
    {
        QMutexLocker locker(&m_mutex);
        m_commands.append(command);
        handler = m_handlers.value(command.id);
    }
    Answer answer = handler ? handler(command) : Answer();

    QMutexLocker locker(&m_mutex);
    if (takeFault(Fault::Silence))
        return;
    QList<QByteArray> chunks;
    if (takeFault(Fault::StrayFrames)) {
        chunks.append(QByteArray("\x55\x03\xEE", 3));
        chunks.append(applicationFrame(4, QByteArray("\x34\x12\x01", 3)));
    }
    if (takeFault(Fault::AckFirst))
        chunks.append(bootloaderPacket(0x10, 0, QByteArray(2, 0)));
    if (takeFault(Fault::Nack)) {
        QByteArray fields(2, 0);
        fields.append(char(nackCause & 0xFF)).append(char(nackCause >> 8));
        chunks.append(bootloaderPacket(0x11, 0, fields));
    } else {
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
        const int count = (payload.size() + kFragmentPayloadBytes - 1) / kFragmentPayloadBytes;
        const bool badHeader = takeFault(Fault::BadHeaderCrc);
        const bool badPayload = takeFault(Fault::BadPayloadCrc);
        for (int i = 0; i < count; ++i) {
            QByteArray frame = applicationFrame(3, payload.mid(i * kFragmentPayloadBytes, kFragmentPayloadBytes),
                                                uint8_t(i), uint8_t(count));
            if (badHeader)
                frame[6] = char(frame[6] ^ 0x5A);
            if (badPayload)
                frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
            chunks.append(frame);
        }
    }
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
    locker.unlock();
    queue(chunks, delay);
}

void FakeRadio::sendRaw(const QByteArray &bytes, int delayMs)
{
    queue({bytes}, delayMs);
}

void FakeRadio::queue(const QList<QByteArray> &chunks, int delayMs)
{
    QMutexLocker locker(&m_mutex);
    const qint64 due = Clock::instance().nowMs() + delayMs;
    for (const QByteArray &c : chunks)
        m_queue.push_back({due, c});
    m_wake.wakeAll();
}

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
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (it->dueMs < next->dueMs)
                next = it;
        const qint64 wait = next->dueMs - Clock::instance().nowMs();
        if (wait > 0) {
            Clock::instance().waitMs(m_wake, m_mutex, wait);
            continue;
        }
        const QByteArray bytes = next->bytes;
        m_queue.erase(next);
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
