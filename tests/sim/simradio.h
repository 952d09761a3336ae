#pragma once

#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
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
        // The write of the frame fails on the bus.
        WriteFails,
    };

    // How the bootloader's erase-done report (0x93) follows its reply to 0x8C.
    enum class EraseReport { SameRead, LaterRead, SplitAcrossReads, Never };

    // The MAC pull's faults.
    enum class MacFault {
        // No data request after this many answers (setMacFault's count).
        StopRequesting,
        // Requests for 0 bytes, without end, once the header was served.
        ZeroRequests,
        // The last request of the image asks past its end.
        RequestPastEnd,
    };

    struct Frame
    {
        quint8 cmd;
        QByteArray payload;
        QByteArray wire; // the whole frame as written
        qint64 atMs = 0; // the clock's time when it was taken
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

    // ---- the radio's bootloader (0x92 enters it, 0xFF leaves it)
    // The reply to 0x8D: two or three bytes (major, x, minor).
    void setBootloaderVersion(const QByteArray &reply);
    void setEraseReport(EraseReport how);
    // The application version once an upload has ended with its restart.
    void setAppVersionAfterUpload(const QByteArray &version);
    bool inBootloader() const;
    int erases() const;
    // The flash written since the last erase, address to byte.
    QMap<quint32, quint8> flash() const;
    // The flash as each 0x8F (end of an image) found it.
    QList<QMap<quint32, quint8>> storedImages() const;
    // Called (with the radio unlocked) once the k-th 0x8E data frame or the
    // k-th MAC answer has been taken, counting from 1.
    void setDataHook(int k, std::function<void()> hook);
    // Called (with the radio unlocked) once, after the next AA BB frame of
    // command cmd has been answered.
    void setFrameHook(quint8 cmd, std::function<void()> hook);

    // ---- the MAC pull: the image the worker must serve, and the size of the
    // data requests for the daemon body and the section (the daemon header
    // is asked for whole)
    void setMacImage(const QByteArray &image);
    void setMacRequestBytes(int bytes);
    void setMacFault(MacFault fault, int count = 0);
    // Bytes served per block (0 header, 1 daemon body, 2 section).
    QByteArray macServed(int block) const;
    bool macComplete() const;
    // Zero-length packets that followed a 64-byte answer.
    int macZeroLengthPackets() const;

    // Reads (0xD2) or writes (0x8B) of key get no reply, times times.
    void addStorageFault(quint8 cmd, quint16 key, int times);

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
    void answerLocked(const QByteArray &transfer, SimulatedUnit::RadioAnswer *a);
    bool bootloaderLocked(quint8 cmd, const QByteArray &payload, SimulatedUnit::RadioAnswer *a);
    void macStartLocked(const QByteArray &payload, SimulatedUnit::RadioAnswer *a);
    void macAnswerLocked(const QByteArray &t, SimulatedUnit::RadioAnswer *a);
    void macNextRequestLocked(SimulatedUnit::RadioAnswer *a);
    void runHook(int count);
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

    QByteArray m_bootloaderVersion = QByteArray::fromHex("020006");
    EraseReport m_eraseReport = EraseReport::SameRead;
    QByteArray m_appVersionAfterUpload;
    bool m_inBootloader = false;
    bool m_uploaded = false;
    bool m_appErased = false;
    int m_erases = 0;
    QMap<quint32, quint8> m_flash;
    QList<QMap<quint32, quint8>> m_images;
    int m_hookAt = 0;
    int m_dataCount = 0;
    std::function<void()> m_hook;
    quint8 m_frameHookCmd = 0;
    std::function<void()> m_frameHook;

    struct MacBlock
    {
        qint64 offset;
        qint64 length;
    };
    QByteArray m_macImage;
    int m_macRequestBytes = 100;
    MacFault m_macFault = MacFault::StopRequesting;
    int m_macFaultCount = -1;
    bool m_macActive = false;
    QList<MacBlock> m_macBlocks;
    int m_macBlock = 0;
    qint64 m_macDone = 0;
    qint64 m_macAsked = -1; // the request outstanding, or -1
    bool m_macZlpDue = false;
    int m_macZlps = 0;
    int m_macAnswers = 0;
    bool m_macComplete = false;
    QByteArray m_macServed[3];

    struct StorageFault
    {
        quint8 cmd;
        quint16 key;
        int times;
    };
    QList<StorageFault> m_storageFaults;
};
