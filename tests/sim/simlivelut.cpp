/*
 * Answers a simulated unit's live-LUT commands from scripted values and records what the host
 * sent. The constructor registers handle() for each listed command, and the accessors return
 * copies taken under the mutex that handle() also holds, so a test may look on while commands
 * arrive.
 */
#include "sim/simlivelut.h"

namespace {

constexpr quint8 kHandledCommands[] = {0x28, 0x60, 0x61, 0x62, 0x6A, 0x6B, 0x6C};

} // namespace

SimLiveLut::SimLiveLut(const std::shared_ptr<SimulatedUnit> &unit)
    : m_unit(unit)
{
    for (quint8 cmd : kHandledCommands)
        unit->setHandler(cmd, [this](quint8 c, const QByteArray &d) { return handle(c, d); });
}

// Removes the handlers because they capture this and would otherwise dangle. The weak pointer
// covers a unit destroyed earlier.
SimLiveLut::~SimLiveLut()
{
    if (const std::shared_ptr<SimulatedUnit> unit = m_unit.lock())
        for (quint8 cmd : kHandledCommands)
            unit->setHandler(cmd, nullptr);
}

void SimLiveLut::setMode(quint8 mode)
{
    QMutexLocker l(&m_mutex);
    m_mode = mode;
}

void SimLiveLut::setGridSize(quint8 size)
{
    QMutexLocker l(&m_mutex);
    m_gridSize = size;
}

void SimLiveLut::refusePieceAt(int nth)
{
    QMutexLocker l(&m_mutex);
    m_refuseAt = nth;
}

QList<QByteArray> SimLiveLut::pieces() const
{
    QMutexLocker l(&m_mutex);
    return m_pieces;
}

QByteArray SimLiveLut::received() const
{
    QMutexLocker l(&m_mutex);
    QByteArray all;
    for (const QByteArray &p : m_pieces)
        all.append(p);
    return all;
}

int SimLiveLut::finishedUploads() const
{
    QMutexLocker l(&m_mutex);
    return m_finished;
}

QList<quint8> SimLiveLut::switches() const
{
    QMutexLocker l(&m_mutex);
    return m_switches;
}

// Emptying the pieces also restarts the count that refusePieceAt() is compared with.
void SimLiveLut::clearRecords()
{
    QMutexLocker l(&m_mutex);
    m_pieces.clear();
    m_finished = 0;
    m_switches.clear();
}

SimulatedUnit::Reply SimLiveLut::handle(quint8 cmd, const QByteArray &data)
{
    QMutexLocker l(&m_mutex);
    SimulatedUnit::Reply r;
    switch (cmd) {
    case 0x28:
        r.data = QByteArray(1, char(m_gridSize));
        break;
    case 0x60:
    case 0x61:
    case 0x62:
        m_switches.append(cmd);
        r.data = QByteArray(1, '\0');
        break;
    case 0x6A:
        // A new upload starts from no pieces, while the finished count and switches carry on.
        m_pieces.clear();
        r.data = QByteArray(1, char(m_mode));
        break;
    case 0x6B:
        // Recorded before the refusal check, so a refused piece counts too. With 2, the second
        // piece goes unanswered, and a resend is the third and is answered.
        m_pieces.append(data);
        if (m_refuseAt > 0 && m_pieces.size() == m_refuseAt)
            r.send = false;
        else
            r.data = QByteArray(1, '\0');
        break;
    case 0x6C:
        ++m_finished;
        r.data = QByteArray(1, '\0');
        break;
    default:
        r.send = false;
        break;
    }
    return r;
}
