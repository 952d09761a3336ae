#pragma once

#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

// The unit's radio module as its frame protocol shows it: it takes AA BB
// request frames (through the controller's pass-through, or in its own USB
// mode), checks them, records them, and answers 00 24 reply frames, with
// asynchronous reports, NAKs and split reads scripted by name. Attach it to a
// simulated unit; it detaches itself when destroyed.
class SimRadio
{
public:
    enum class RadioFault {
        // A NAK frame instead of the reply.
        Nak,
        // Two asynchronous reports in the reads before the reply.
        ReportsBefore,
        // The reply in two reads: its header in the first, its payload in the second.
        SplitReply,
        // The reply's first three bytes in one read, the rest in the next.
        SplitHeader,
        // A reply to another command first.
        ForeignReply,
        // No reply at all.
        DropReply,
    };

    struct Frame
    {
        quint8 cmd;
        QByteArray payload;
        QByteArray wire; // the whole frame as written
    };

    explicit SimRadio(const std::shared_ptr<SimulatedUnit> &unit);
    ~SimRadio();

    // What the radio reports.
    void setSide(quint8 side);
    // Side answers of 0 before the real side (a radio still starting).
    void setSideZeroAnswers(int count);
    void setAppVersion(const QByteArray &version);
    void setStorageCell(quint16 key, const QByteArray &value);
    QByteArray storageCell(quint16 key) const;
    // Radio memory at address (the MAC version at 0x0010, the name at 0x3050).
    void setMemory(quint16 address, const QByteArray &bytes);
    QByteArray memory(quint16 address, int length) const;
    // Radio API reads of id answer with these data bytes (after the three
    // leading bytes of an API reply).
    void setApiValue(quint16 id, const QByteArray &data);
    // In its own USB mode the module restarts after 0xFF and is back after
    // ms (never when negative).
    void setRestartAbsence(qint64 ms);

    // Faults for the next replies to cmd (kAnyCommand: any).
    void addFault(RadioFault fault, int times = 1, int cmd = kAnyCommand);
    // The reads that answer cmd, exactly as given, in place of the built-in reply.
    void setRawAnswer(quint8 cmd, const QList<QByteArray> &reads);

    // Reply frame bytes: 00 24 01 kind 00 cmd 00 L payload.
    static QByteArray replyFrame(quint8 cmd, const QByteArray &payload, quint8 kind = 1);
    static QByteArray nakFrame(quint8 cmd);
    // An asynchronous report of count seven-byte records.
    static QByteArray report(quint8 count);

    QList<Frame> frames() const;
    QList<quint8> commandIds() const;
    // Transfers that were no request frame (raw uploads, zero-length packets).
    QList<QByteArray> rawTransfers() const;
    // Frames with a wrong check byte or length.
    QStringList protocolErrors() const;
    int restarts() const;
    void clearRecords();

private:
    SimulatedUnit::RadioAnswer answer(const QByteArray &transfer);
    QByteArray builtInPayloadLocked(quint8 cmd, const QByteArray &payload, bool *send);
    bool takeFaultLocked(RadioFault fault, quint8 cmd);

    struct ScriptedFault
    {
        RadioFault fault;
        int times;
        int cmd;
    };

    std::weak_ptr<SimulatedUnit> m_unit;
    mutable QMutex m_mutex;
    quint8 m_side = 1;
    int m_sideZeroAnswers = 0;
    QByteArray m_appVersion;
    QHash<quint16, QByteArray> m_storage;
    QHash<quint16, QByteArray> m_memory;
    QHash<quint16, QByteArray> m_api;
    qint64 m_restartAbsenceMs = 0;
    QList<ScriptedFault> m_faults;
    QHash<quint8, QList<QByteArray>> m_raw;
    QList<Frame> m_frames;
    QList<QByteArray> m_rawTransfers;
    QStringList m_errors;
    int m_restarts = 0;
};
