#include "sim/simradio.h"

#include <QtEndian>

namespace {

constexpr quint8 kApiWriteOp = 0x01;
constexpr quint8 kApiReadOp = 0x02;
constexpr quint16 kNameAddress = 0x3050;
constexpr int kNameBytes = 30;

} // namespace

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

bool SimRadio::takeFaultLocked(RadioFault fault, quint8 cmd)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        ScriptedFault &f = m_faults[i];
        if (f.fault != fault || f.times == 0 || (f.cmd != kAnyCommand && f.cmd != cmd))
            continue;
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return true;
    }
    return false;
}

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
        return m_storage.value(qFromLittleEndian<quint16>(p.constData()));
    case 0x8B:
        if (p.size() < 2)
            break;
        m_storage.insert(qFromLittleEndian<quint16>(p.constData()), p.mid(2));
        return QByteArray();
    case 0x8A:
    case 0x20:
    case 0xFF:
        return QByteArray();
    case 0x1D: {
        if (p.size() < 4)
            break;
        const quint16 address = qFromLittleEndian<quint16>(p.constData());
        return m_memory.value(address).left(quint8(p[2])).leftJustified(quint8(p[2]), '\0');
    }
    case 0x1C: {
        if (p.size() < 4)
            break;
        const quint16 address = qFromLittleEndian<quint16>(p.constData());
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

SimulatedUnit::RadioAnswer SimRadio::answer(const QByteArray &t)
{
    SimulatedUnit::RadioAnswer a;
    QMutexLocker l(&m_mutex);
    if (t.size() < 5 || quint8(t[0]) != 0xAA || quint8(t[1]) != 0xBB) {
        m_rawTransfers.append(t);
        return a;
    }
    const quint8 cmd = quint8(t[2]);
    const int n = quint8(t[3]);
    if (t.size() != n + 5) {
        m_errors.append(QStringLiteral("frame of command 0x%1: %2 bytes for payload %3")
                            .arg(cmd, 2, 16, QLatin1Char('0'))
                            .arg(t.size())
                            .arg(n));
        return a;
    }
    quint8 check = 0;
    for (int i = 0; i < n + 4; ++i)
        check ^= quint8(t[i]);
    if (check != quint8(t[n + 4])) {
        m_errors.append(QStringLiteral("frame of command 0x%1: bad check byte").arg(cmd, 2, 16, QLatin1Char('0')));
        return a;
    }
    const QByteArray payload = t.mid(4, n);
    m_frames.append({cmd, payload, t});

    if (cmd == 0xFF) {
        ++m_restarts;
        auto unit = m_unit.lock();
        if (unit && unit->form() == SimulatedUnit::Form::RadioUsb) {
            a.restart = true;
            a.restartForm = SimulatedUnit::Form::RadioUsb;
            a.restartMs = m_restartAbsenceMs;
        }
    }
    if (takeFaultLocked(RadioFault::ReportsBefore, cmd)) {
        a.reads.append(report(1));
        a.reads.append(report(2));
    }
    if (takeFaultLocked(RadioFault::ForeignReply, cmd))
        a.reads.append(replyFrame(quint8(cmd ^ 0x40), QByteArray("\x01\x02", 2)));
    if (takeFaultLocked(RadioFault::Nak, cmd)) {
        a.reads.append(nakFrame(cmd));
        return a;
    }
    if (takeFaultLocked(RadioFault::DropReply, cmd))
        return a;
    const auto raw = m_raw.constFind(cmd);
    if (raw != m_raw.constEnd()) {
        a.reads.append(raw.value());
        return a;
    }
    bool send = false;
    const QByteArray reply = replyFrame(cmd, builtInPayloadLocked(cmd, payload, &send));
    if (!send)
        return a;
    if (takeFaultLocked(RadioFault::SplitReply, cmd)) {
        a.reads.append(reply.left(8));
        a.reads.append(reply.mid(8));
    } else if (takeFaultLocked(RadioFault::SplitHeader, cmd)) {
        a.reads.append(reply.left(3));
        a.reads.append(reply.mid(3));
    } else {
        a.reads.append(reply);
    }
    return a;
}
