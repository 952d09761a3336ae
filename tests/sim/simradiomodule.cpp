/*
 * Links a fake radio to a simulated unit in both directions. Host bytes reach the radio from
 * wrapped 0x95 frames or from unwrapped pass-through packets, and what the radio sends returns
 * through deliver as stream frames pushed into the unit. The mutex guards the settings and buffers
 * and is released before calls into the radio or the unit, so that deliver can take it even if the
 * radio answers within the write.
 */
#include "sim/simradiomodule.h"

namespace {
constexpr quint8 kCmdWrap = 0x95;
constexpr quint8 kCmdBaudHigh = 0x80;
constexpr quint8 kCmdBaudLow = 0x81;
constexpr quint8 kCmdTraceOn = 0x36;
constexpr quint8 kCmdTraceOff = 0x37;
constexpr quint8 kCmdUpgradeStart = 0x3E;
constexpr quint8 kCmdUpgradeStartAlt = 0x33;
constexpr quint8 kCmdUpgradeEnd = 0x34;
constexpr int kUsbPacketBytes = 64;
} // namespace

SimRadioModule::SimRadioModule(std::shared_ptr<SimulatedUnit> unit) : m_unit(std::move(unit))
{
    m_radio.setReceiver([this](const uint8_t *data, size_t size) { deliver(data, size); });

    m_unit->setHandler(kCmdWrap, [this](quint8, const QByteArray &data) {
        {
            QMutexLocker l(&m_mutex);
            m_writes.append(data);
            // The flag is set before the write below, so the last counted frame still reaches the
            // radio but its answer is dropped: with a count of 2, the first is answered and the
            // second is not. A negative count never expires.
            if (m_writesUntilDead > 0 && --m_writesUntilDead == 0)
                m_dead = true;
        }
        FakeRadio::Write(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()), &m_radio);
        return SimulatedUnit::Reply{false, {}};
    });
    // In pass-through the radio's bytes travel unwrapped, in USB packets:
    // the radio gets each transfer whole once a short (or empty) packet ends it.
    // A frame radio (SimRadio) on the same unit keeps its AA BB request frames
    // and its MAC pull; the unit hands this model the rest.
    m_unit->setRadioLinkSink([this](const QByteArray &packet) {
        QByteArray transfer;
        {
            QMutexLocker l(&m_mutex);
            m_unwrapped.append(packet);
            // A full packet means more may follow. 130 bytes arrive as 64, 64 and 2, while 128
            // bytes need an empty packet after the second 64.
            if (packet.size() >= kUsbPacketBytes)
                return SimulatedUnit::RadioAnswer{};
            // The swap also empties the buffer for the next transfer.
            transfer.swap(m_unwrapped);
        }
        if (!transfer.isEmpty())
            FakeRadio::Write(reinterpret_cast<const uint8_t *>(transfer.constData()), size_t(transfer.size()),
                             &m_radio);
        return SimulatedUnit::RadioAnswer{};
    });
    for (quint8 cmd : {kCmdBaudHigh, kCmdBaudLow})
        m_unit->setHandler(cmd, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{false, {}}; });
    for (quint8 cmd : {kCmdTraceOn, kCmdTraceOff})
        m_unit->setHandler(cmd, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{}; });
    m_unit->setHandler(kCmdUpgradeEnd, [this](quint8, const QByteArray &) {
        m_unit->setRadioLinkOpen(false);
        return SimulatedUnit::Reply{};
    });
    for (quint8 cmd : {kCmdUpgradeStart, kCmdUpgradeStartAlt}) {
        m_unit->setHandler(cmd, [this](quint8 c, const QByteArray &) {
            bool silent;
            {
                QMutexLocker l(&m_mutex);
                silent = m_silentAfter.contains(c);
            }
            // Clearing first ends a silence left by an earlier start command, along with other
            // faults injected into the radio. The new silence must be in place before the link
            // opens.
            m_radio.clearFaults();
            if (silent)
                m_radio.inject(FakeRadio::Fault::Silence, FakeRadio::kForever);
            m_unit->setRadioLinkOpen(true);
            return SimulatedUnit::Reply{};
        });
    }
}

SimRadioModule::~SimRadioModule()
{
    m_unit->setRadioLinkSink(nullptr);
    m_radio.detach();
}

void SimRadioModule::setReadSplit(int bytes)
{
    QMutexLocker l(&m_mutex);
    m_split = qMax(0, bytes);
}

void SimRadioModule::setSilentAfter(quint8 cmd, bool silent)
{
    QMutexLocker l(&m_mutex);
    // Removing first avoids duplicates, so a single call with false is enough to undo the setting.
    m_silentAfter.removeAll(cmd);
    if (silent)
        m_silentAfter.append(cmd);
}

void SimRadioModule::stopAnsweringAfterWrites(int writes)
{
    QMutexLocker l(&m_mutex);
    m_writesUntilDead = writes;
    // Zero silences the radio at once, while any other value brings a silenced radio back.
    m_dead = writes == 0;
}

QList<QByteArray> SimRadioModule::radioWrites() const
{
    QMutexLocker l(&m_mutex);
    return m_writes;
}

QByteArray SimRadioModule::streamFrame(quint8 type, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(0x12)).append(char(0x34)).append(char(type));
    // The length is two bytes, high byte first: 511 becomes 01 FF. Header and trailer add seven
    // bytes, so a frame is never empty and the cutting loops always advance.
    f.append(char(payload.size() >> 8)).append(char(payload.size()));
    f.append(payload);
    f.append(2, '\0');
    return f;
}

void SimRadioModule::pushRaw(const QByteArray &bytes)
{
    m_unit->pushIn(bytes);
}

void SimRadioModule::pushMacTrace(const QByteArray &bytes)
{
    int split;
    {
        QMutexLocker l(&m_mutex);
        split = m_split;
    }
    const QByteArray frame = streamFrame(1, bytes);
    // A 10-byte trace makes a 17-byte frame, which a split of 8 sends as reads of 8, 8 and 1.
    for (int at = 0; at < frame.size(); at += split > 0 ? split : frame.size())
        m_unit->pushIn(frame.mid(at, split > 0 ? split : frame.size()));
}

void SimRadioModule::pushAppTrace(const QByteArray &frame)
{
    m_radio.sendRaw(frame);
}

// Receives what the radio sends and drops it once the radio counts as dead. The split is copied
// once, so a change during delivery affects the next one.
void SimRadioModule::deliver(const uint8_t *data, size_t size)
{
    int split;
    {
        QMutexLocker l(&m_mutex);
        if (m_dead)
            return;
        split = m_split;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // 600 bytes become frames with 511 and 89 payload bytes. Each frame is cut on its own, so no
    // read holds parts of two frames.
    for (int at = 0; at < bytes.size(); at += kMaxFramePayload) {
        const QByteArray frame = streamFrame(0, bytes.mid(at, kMaxFramePayload));
        const int step = split > 0 ? split : frame.size();
        for (int cut = 0; cut < frame.size(); cut += step)
            m_unit->pushIn(frame.mid(cut, step));
    }
}
