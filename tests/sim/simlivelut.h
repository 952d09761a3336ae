#pragma once

#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <memory>

// The live-LUT side of a simulated controller: the switches 0x60-0x62 and
// the grid size 0x28 answer a byte, 0x6A answers the scripted LUT mode, 0x6B
// records a piece and 0x6C closes the upload. Nothing is done with the LUT;
// everything is recorded.
class SimLiveLut
{
public:
    explicit SimLiveLut(const std::shared_ptr<SimulatedUnit> &unit);
    ~SimLiveLut();

    // The byte 0x6A answers (1 packed words, 3 direct load, anything else unknown).
    void setMode(quint8 mode);
    // The byte 0x28 answers.
    void setGridSize(quint8 size);
    // The nth piece (from 1) of the next uploads gets no answer.
    void refusePieceAt(int nth);

    // The pieces 0x6B received since the last 0x6A, and all they carried.
    QList<QByteArray> pieces() const;
    QByteArray received() const;
    // Uploads closed with 0x6C, and the switch commands in their order.
    int finishedUploads() const;
    QList<quint8> switches() const;
    void clearRecords();

private:
    SimulatedUnit::Reply handle(quint8 cmd, const QByteArray &data);

    std::weak_ptr<SimulatedUnit> m_unit;
    mutable QMutex m_mutex;
    quint8 m_mode = 1;
    quint8 m_gridSize = 17;
    int m_refuseAt = 0;
    QList<QByteArray> m_pieces;
    int m_finished = 0;
    QList<quint8> m_switches;
};
