#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QWaitCondition>

#include "device/clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

// An in-process radio module for the library's tests. The library writes to
// it through the PSA write callback; it answers from a thread of its own
// through a receiver (normally AppBoardWorker::ReceivePacket), so the real
// locking and event hand-off between the two threads run as in the product.
class FakeRadio
{
public:
    enum class Fault {
        BadToken,      // the answer carries another token
        BadId,         // the answer carries another command id
        BadType,       // a read is answered as a write (type 4) and a write as a read (type 3)
        LateAnswer,    // the answer comes after lateAnswerMs
        Silence,       // no answer at all
        Nack,          // a negative acknowledge instead of the answer
        AckFirst,      // an acknowledge precedes the answer
        StrayFrames,   // garbage bytes and an event frame precede the answer
        SplitChunks,   // the answer arrives one byte per chunk
        MergedChunks,  // everything of one answer arrives as one chunk
        BadHeaderCrc,  // the answer's header CRC is damaged
        BadPayloadCrc, // the answer's closing CRC is damaged
        ShortWrite,    // the write callback takes one byte less than offered
        // Bootloader mode.
        NoAck,              // a host packet is not acknowledged
        NackPacket,         // a host packet is answered by a negative acknowledge
        NoStatus,           // no operation status follows a command
        BadStatus,          // the operation status reports failure (third byte 0)
        VerifyMismatch,     // written data lands in flash with one byte changed
        TailMismatch,       // written data lands in flash with its last byte changed
        RepeatDataPacket,   // a data packet comes again as if its acknowledge was lost
        StrayAnswer,        // a command answer frame comes before an acknowledge
        OverstatedMissing,  // the missing-blocks answer claims more blocks than it lists
        SilentQuickReset,   // the quick-burn reset command is not answered
    };
    static constexpr int kForever = -1;

    struct Received {
        uint16_t id = 0;
        uint8_t type = 0;
        uint8_t token = 0;
        QByteArray params;
    };

    // What a command handler answers: parameters and, when set, the type.
    struct Answer {
        QByteArray params;
        int type = -1;
        bool nack = false;
        bool silent = false;
    };

    // A bootloader packet the host sent.
    struct BootPacket {
        uint8_t type = 0;
        uint16_t command = 0;
        QByteArray bytes;
    };
    using Handler = std::function<Answer(const Received &)>;
    using Receiver = std::function<void(const uint8_t *, size_t)>;

    FakeRadio();
    ~FakeRadio();
    FakeRadio(const FakeRadio &) = delete;
    FakeRadio &operator=(const FakeRadio &) = delete;

    // PSA::deviceWriteWithContext; the context is the FakeRadio.
    static size_t Write(const uint8_t *data, size_t size, void *context);

    void setReceiver(Receiver receiver);
    // Drops the receiver and everything queued, and waits out a delivery in
    // progress, so the host side can be destroyed.
    void detach();
    // Answers for command id; without a handler a read answers an empty
    // parameter list and a write its done.
    void setHandler(uint16_t id, Handler handler);
    void setReadAnswer(uint16_t id, const QByteArray &params);

    // Applies fault to the next `answers` answers (kForever: all).
    void inject(Fault fault, int answers = 1);
    void clearFaults();

    int lateAnswerMs = 30000;
    int answerDelayMs = 0;
    uint16_t nackCause = 0x0105;

    // Sends raw bytes to the host as one chunk, after delayMs.
    void sendRaw(const QByteArray &bytes, int delayMs = 0);

    QList<Received> commands() const;
    QList<QByteArray> writes() const;
    int frameWrites() const;

    // Frames as the unit builds them, for tests that feed bytes by hand.
    static QByteArray applicationFrame(uint8_t protocol, const QByteArray &payload, uint8_t number = 0,
                                       uint8_t count = 1);
    static QByteArray commandPayload(uint8_t type, uint8_t token, uint16_t id, const QByteArray &params,
                                     uint8_t destination = 0xFF);
    static QByteArray bootloaderPacket(uint8_t type, uint16_t command, const QByteArray &fields);
    static uint8_t crc8(const QByteArray &bytes);

    // Bootloader mode: a sparse flash that reads 0xFF where nothing was
    // written and after an erase of its 64 KiB sector.
    static constexpr uint32_t kSectorBytes = 0x10000;
    QByteArray flash(uint32_t address, int size) const;
    void setFlash(uint32_t address, const QByteArray &bytes);
    QList<uint32_t> erasedSectors() const;
    QList<BootPacket> bootPackets() const;
    QList<uint8_t> bootSourceBytes() const;
    QList<uint8_t> upgradeStates() const;
    QList<uint8_t> reboots() const;

    bool checksumSupported = true;
    bool quickBurnSupported = true;
    int dataPacketBytes = 57;
    QByteArray basicInformation = QByteArray("\x01\x01\x78\x56\x34\x12", 6);
    // Answers to the erase-status polls in turn; the last one repeats.
    QList<uint8_t> eraseStatusAnswers = {2};
    // Quick-burn blocks lost on their first sending.
    QList<int> dropBlocks;
    int missingBlocksPerAnswer = 24;
    // Application mode and the switch between modes. A restart (a system
    // restart command, a bootloader reboot or the end of a quick burn) comes
    // up in the bootloader when the application boot source last set is not
    // 0, else in the application, and the radio is silent for
    // restartSilenceMs meanwhile (kForever: it never comes back).
    enum class Mode { Application, Bootloader };
    Mode mode() const;
    void setMode(Mode mode);
    int restartSilenceMs = 2000;
    int restarts() const;
    bool bootloaderRefusesIsBootloader = false;
    bool verifySupported = true;
    uint8_t side = 1;
    QMap<uint16_t, QByteArray> cells() const;
    void setCell(uint16_t cell, const QByteArray &bytes);
    // Written cells land with their first byte changed this many times.
    int corruptCellWrites = 0;
    QByteArray rirVersion() const;
    QByteArray productId() const;
    QByteArray configurationVersion() const;
    QList<uint8_t> baudCodes() const;
    // Application items that a write changes and a read gives back: the
    // region (write 0x58, read 0x57) and the OSD name (write 0x159 up to its
    // terminating 0, read 0x15A).
    uint8_t region() const;
    void setRegion(uint8_t region);
    QByteArray osdName() const;
    void setOsdName(const QByteArray &name);
    // Command id is refused from now on, by a negative acknowledge or by no
    // answer at all, while the other commands go through.
    enum class Refusal { Nack, Silence };
    void refuse(uint16_t id, Refusal how);
    // What the radio answers by itself; a test's handler may fall back on it.
    Answer builtInAnswer(const Received &command);

    // A BB2 trace record: id, spare byte, then (tag, data) parameters.
    static QByteArray bb2Record(uint16_t id, const QList<QPair<uint8_t, QByteArray>> &parameters);
    // An application trace frame: id and parameters, or a native text.
    static QByteArray traceFrame(uint32_t id, const QList<QByteArray> &parameters);
    static QByteArray textTraceFrame(const QByteArray &text);

    // The image of the quick burn running or last ended.
    QByteArray quickBurnImage() const;
    // The image that the quick burn for device (0 application, 1 MAC) left
    // when it ended with its reset command; empty when none ended.
    QByteArray quickBurnImage(int device) const;
    int quickBurnDevice() const;
    QList<uint16_t> quickBurnResets() const;
    int quickBurnBlocksSent() const;

    // Waits (real time, bounded) until nothing is queued for delivery.
    bool waitIdle(int timeoutMs = 5000);
    // True while a chunk due by dueMs (the clock's time) waits for delivery
    // or is being delivered.
    bool answerDueBy(qint64 dueMs) const;

private:
    struct Chunk {
        qint64 dueMs;
        QByteArray bytes;
    };

    bool takeFault(Fault fault);
    void onBootPacket(const QByteArray &packet, QList<QByteArray> &out);
    void onQuickBurn(const QByteArray &frame, QList<QByteArray> &out);
    void ack(uint16_t command, uint16_t number, QList<QByteArray> &out);
    void status(uint16_t command, QList<QByteArray> &out);
    void sendNextDataPacket(QList<QByteArray> &out);
    QByteArray quickAnswer(uint16_t address, const QByteArray &params) const;
    void installBootloaderHandlers();
    void restart();
    bool silentNow() const;
    void onHostFrame(const QByteArray &frame);
    void onCommand(const Received &command);
    void queue(const QList<QByteArray> &chunks, int delayMs);
    void deliveryLoop();

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    std::deque<Chunk> m_queue;
    bool m_delivering = false;
    qint64 m_deliveringDueMs = 0;
    bool m_stop = false;
    Receiver m_receiver;
    QHash<uint16_t, Handler> m_handlers;
    QMap<Fault, int> m_faults;
    QList<Received> m_commands;
    QList<QByteArray> m_writes;
    QByteArray m_fragments;
    QMap<uint32_t, QByteArray> m_sectors;
    QList<uint32_t> m_erased;
    QList<BootPacket> m_bootPackets;
    QList<uint8_t> m_bootSources, m_upgradeStates, m_reboots;
    uint32_t m_readAddress = 0, m_writeAddress = 0;
    uint32_t m_lastWrittenSum = 0;
    bool m_writing = false;
    uint32_t m_writeExpected = 0;
    QByteArray m_writeBuffer;
    QByteArray m_readData;
    QByteArray m_lastDataPacket;
    uint16_t m_readCommand = 0;
    uint16_t m_readNumber = 0;
    int m_readOffset = 0;
    QByteArray m_quickImage;
    QList<int> m_quickReceived;
    int m_quickDevice = -1;
    QMap<int, QByteArray> m_quickImages;
    int m_quickBlocks = 0;
    QList<uint16_t> m_quickResets;
    Mode m_mode = Mode::Application;
    uint8_t m_appBootSource = 0;
    qint64 m_silentUntil = 0;
    int m_restarts = 0;
    QMap<uint16_t, QByteArray> m_cells;
    QByteArray m_rirVersion = QByteArray("\x01\x02\x03\x04", 4);
    QByteArray m_productId;
    QByteArray m_configurationVersion;
    QList<uint8_t> m_baudCodes;
    uint8_t m_region = 0;
    QByteArray m_osdName;
    std::thread m_thread;
};

// Time `factor` times faster. A wait of the thread that built the clock (the
// library's, waiting on the radio) does not run out while an answer due
// within it is still on its way: on a loaded machine the radio's thread may
// deliver late in real time, which must not read as a radio that did not
// answer. Answers due after the time-out, and a radio that sends nothing,
// still time out as designed.
class RadioPacedClock : public ScaledClock
{
public:
    // True while something due by dueMs (this clock's time) is undelivered.
    using Pending = std::function<bool(qint64 dueMs)>;

    explicit RadioPacedClock(int factor);
    // Set and cleared by the thread that built the clock.
    void pace(Pending pending) { m_pending = std::move(pending); }
    void pace(const FakeRadio *radio);
    void pace(std::nullptr_t) { m_pending = Pending(); }
    bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) override;

private:
    // Bounds in real time: the whole extension, should the radio's thread be
    // stuck behind a lock the waiting thread holds; and the time left for
    // the delivered bytes to be read and handed on.
    static constexpr qint64 kPatienceMs = 10000;
    static constexpr qint64 kGraceMs = 100;
    std::thread::id m_thread;
    Pending m_pending;
};
