/*
 * Plays the unit's side of three firmware uploads by handling nine start, piece and finish
 * commands in place of the unit's built-in replies. The command byte selects both the upload, by
 * range, and the step, by its low four bits. Each upload's record is filled piece by piece and
 * judged at the finish. Scripted statuses, the hook and the restart setting share one mutex with
 * these records, since handlers may run on another thread than the test.
 */
#include "sim/simupgrades.h"

#include <QtEndian>

namespace {

constexpr int kMk22CheckSpanBytes = 65536;
constexpr quint8 kAccepted = 0;
constexpr quint8 kRejected = 0x01;

} // namespace

SimUpgrades::SimUpgrades(const std::shared_ptr<SimulatedUnit> &unit)
    : m_unit(unit)
{
    for (quint8 cmd : {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x41, 0x42, 0x43})
        unit->setHandler(cmd, [this](quint8 c, const QByteArray &d) { return handle(c, d); });
}

void SimUpgrades::setStatusOnce(quint8 cmd, quint8 status)
{
    QMutexLocker l(&m_mutex);
    m_statusOnce.insert(cmd, status);
}

void SimUpgrades::setCommandHook(std::function<void(quint8)> hook)
{
    QMutexLocker l(&m_mutex);
    m_hook = std::move(hook);
}

void SimUpgrades::restartAfterUpgrade(qint64 absentMs)
{
    QMutexLocker l(&m_mutex);
    m_restart = true;
    m_restartAbsentMs = absentMs;
}

SimUpgrades::Upload SimUpgrades::upload(Component c) const
{
    QMutexLocker l(&m_mutex);
    return m_uploads.value(int(c));
}

// Pads a short image with 0xFF up to 65536 bytes before the CRC, so trailing erased flash counts.
// A longer image is covered whole, not cut.
quint16 SimUpgrades::mk22Check(const QByteArray &image)
{
    QByteArray padded = image;
    if (padded.size() < kMk22CheckSpanBytes)
        padded.append(kMk22CheckSpanBytes - padded.size(), char(0xFF));
    quint16 crc = 0;
    for (char ch : qAsConst(padded)) {
        crc ^= quint8(ch);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

SimulatedUnit::Reply SimUpgrades::handle(quint8 cmd, const QByteArray &data)
{
    std::function<void(quint8)> hook;
    {
        QMutexLocker l(&m_mutex);
        // Copied under the lock but called without it, so the hook can call this object's locking
        // members without deadlock.
        hook = m_hook;
    }
    if (hook)
        hook(cmd);

    QMutexLocker l(&m_mutex);
    const Component c = cmd < 0x20 ? Component::Mk22 : cmd < 0x40 ? Component::Fpga : Component::Fx3;
    Upload &u = m_uploads[int(c)];
    quint8 status = kAccepted;
    switch (cmd & 0x0F) {
    case 0x1: // start
        u = Upload{};
        u.started = true;
        // Big-endian in both cases: 12 34 gives the check 0x1234, 00 01 00 00 gives the length
        // 65536. Data that are too short count as 0.
        if (c == Component::Mk22)
            u.announced = data.size() >= 2 ? quint32(quint8(data[0]) << 8 | quint8(data[1])) : 0;
        else
            u.announced = data.size() >= 4 ? qFromBigEndian<quint32>(data.constData()) : 0;
        break;
    case 0x2: // piece
        if (!u.started)
            status = kRejected;
        u.image.append(data);
        u.pieceSizes.append(data.size());
        break;
    case 0x3: // finish
        ++u.finishes;
        if (!u.started)
            status = kRejected;
        else if (c == Component::Mk22 ? mk22Check(u.image) != u.announced : quint32(u.image.size()) != u.announced)
            status = kRejected;
        break;
    }
    // Replaces the computed status after the upload was recorded, so a scripted 0 also makes a
    // failed finish count as accepted.
    const auto once = m_statusOnce.find(cmd);
    if (once != m_statusOnce.end()) {
        status = once.value();
        m_statusOnce.erase(once);
    }
    if ((cmd & 0x0F) == 0x3 && status == kAccepted)
        u.finished = true;
    if ((cmd == 0x13 || cmd == 0x23) && status == kAccepted) {
        if (m_restart) {
            if (auto unit = m_unit.lock())
                unit->restartAfter(0x15, SimulatedUnit::Form::Controller, m_restartAbsentMs);
        }
    }
    SimulatedUnit::Reply r;
    r.data = QByteArray(1, char(status));
    return r;
}
