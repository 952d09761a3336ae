#pragma once

#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>

#include <functional>
#include <memory>

// The controller's upgrade commands on a simulated unit: the MK22 image
// (0x11 check, 0x12 pieces, 0x13 finish, where the unit compares the CRC-16
// of what it received with the check), the video processor (0x21 length,
// 0x22 pieces, 0x23 finish) and the USB bridge (0x41, 0x42, 0x43). Every
// piece is recorded; each command answers a status byte, 0 when accepted.
class SimUpgrades
{
public:
    enum class Component { Mk22, Fpga, Fx3 };

    struct Upload
    {
        QByteArray image;        // the pieces, joined
        QList<int> pieceSizes;
        quint32 announced = 0;   // the length of 0x21/0x41, or the check of 0x11
        bool started = false;
        bool finished = false;   // the finish command was accepted
        int finishes = 0;        // finish commands received
    };

    explicit SimUpgrades(const std::shared_ptr<SimulatedUnit> &unit);

    // The next answer to cmd carries this status instead of the unit's own.
    void setStatusOnce(quint8 cmd, quint8 status);
    // Runs as each upgrade command arrives, before its answer (a long erase
    // during a start command, a cancel during the pieces).
    void setCommandHook(std::function<void(quint8 cmd)> hook);
    // After an accepted finish (0x13 or 0x23) the unit restarts at the
    // batch-finish command that follows and is back after absentMs (never
    // when negative).
    void restartAfterUpgrade(qint64 absentMs);

    Upload upload(Component c) const;
    // The CRC-16/ARC that the unit computes over an MK22 image.
    static quint16 mk22Check(const QByteArray &image);

private:
    SimulatedUnit::Reply handle(quint8 cmd, const QByteArray &data);

    std::weak_ptr<SimulatedUnit> m_unit;
    mutable QMutex m_mutex;
    QHash<int, Upload> m_uploads;
    QHash<quint8, quint8> m_statusOnce;
    std::function<void(quint8)> m_hook;
    bool m_restart = false;
    qint64 m_restartAbsentMs = 0;
};
