#pragma once

#include "sim/fault.h"
#include "device/usbtransport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QQueue>
#include <QStringList>
#include <QWaitCondition>

#include <functional>

// One simulated unit on the simulated bus. It speaks the bytes a real unit
// speaks: it reassembles the host's OUT packets into controller frames by the
// USB rules (a short or zero-length packet ends a transfer), answers the
// identity and version commands, records everything it received, and takes
// scripted faults. All members are safe to use from any thread.
class SimulatedUnit
{
public:
    enum class Form { Controller, DfuBootloader, RadioUsb, LpcBootloader };

    // What a handler answers: a reply frame with these data bytes, or none.
    struct Reply
    {
        bool send = true;
        QByteArray data;
    };
    using Handler = std::function<Reply(quint8 cmd, const QByteArray &data)>;

    struct Command
    {
        quint8 cmd;
        QByteArray data;
    };

    // A controller of model model, unit number unit (serial model * 100000 + unit).
    explicit SimulatedUnit(int model = 2541, quint32 unit = 42);

    // Identity and versions as the controller reports them.
    void setSerialNumber(quint32 serial);
    quint32 serialNumber() const;
    void setHardwareRevision(quint8 revision);
    void setControllerInfo(quint8 controllerType, quint8 firmwareType);
    // Two or three bytes: a two-byte answer is what older controllers send.
    void setXmegaVersion(const QByteArray &version);
    void setFpgaVersion(const QByteArray &version);
    void setFx3Version(const QByteArray &version);
    void setBleVersion(const QByteArray &version);

    // The OUT endpoint's packet size the unit expects (64 or 512).
    void setPacketSize(int bytes);
    // Strict form (with the 00 00 trailer) or the older form without it.
    void setReplyTrailer(bool on);
    // The unit answers cmd with handler instead of its built-in reply; a null
    // handler restores the built-in reply.
    void setHandler(quint8 cmd, Handler handler);

    // ---- wired pairing
    // The unit's own bytes: the 6 that 0x7A answers, and the opaque
    // information that 0x72 answers (at most 128 bytes); both default to
    // bytes made from the serial number.
    QByteArray pairingData() const;
    QByteArray pairingInfo() const;
    void setPairingInfo(const QByteArray &info);
    // 0x73 is accepted (status 0) when its data are the 0x72 answer of
    // another unit; the bus installs the check (null: nothing is accepted).
    using PeerInfoCheck = std::function<bool(const SimulatedUnit *self, const QByteArray &data)>;
    void setPeerInfoCheck(PeerInfoCheck check);
    // What 0x74 answers after each accepted 0x73, in turn, the last one
    // repeating: a status byte, or kNoStatusByte for a reply without one.
    // Default 0, 0, 4 (in progress twice, then done).
    static constexpr int kNoStatusByte = -1;
    void setPairingStatuses(const QList<int> &statuses);

    // faults; after: this many matching commands pass untouched first (an
    // unplug at the middle piece of a transfer)
    void addFault(Fault fault, int times = 1, int cmd = kAnyCommand, int after = 0);
    void clearFaults();
    // True (and one use consumed) when fault applies to cmd now.
    bool takeFault(Fault fault, int cmd = kAnyCommand);
    bool hasFault(Fault fault) const;

    // what the unit received
    QList<QByteArray> packets() const;
    QList<Command> commands() const;
    QList<quint8> commandIds() const;
    // Violations of the USB or framing rules by the host; empty when clean.
    QStringList protocolErrors() const;
    bool passThroughOn() const;
    void clearRecords();

    // The unit's presence and its form on the bus.
    Form form() const;
    bool present() const;
    void unplug();
    // Leaves the bus and comes back in form; handles opened before are dead.
    void replug(Form form);
    // Bumped at each replug; the bus uses it to refuse stale handles.
    int generation() const;
    UsbDeviceInfo descriptor(quint8 bus, quint8 address) const;

    // After the reply to cmd has been read, the unit leaves the bus and comes
    // back in form once absentMs of clock time have passed (never when
    // negative). 0xFE to the LPC bootloader and the LPC reset back to the
    // controller are scripted by default; cmd 0x0B scripts where the LPC
    // bootloader's reset leads (a unit without firmware stays in it). A
    // positive times scripts only the next that many of cmd; later ones
    // restart as if nothing were scripted for cmd.
    void restartAfter(quint8 cmd, Form form, qint64 absentMs = 0, int times = -1);
    void clearRestarts();

    // The LPC ROM bootloader's view: what the identity block says, and the
    // image the host wrote (complete once the data phase ended).
    void setLpcIdentity(quint32 unitNumber, quint8 revision, quint16 model);
    QByteArray lpcImage() const;
    bool lpcErased() const;
    QList<QByteArray> hidReports() const;

    // ---- the radio module behind the unit (sim/simradio.h answers for it)
    // What the radio sends back for one transfer: reads queued for the IN
    // endpoint (one read each), and whether it restarts once they are read.
    struct RadioAnswer
    {
        QList<QByteArray> reads;
        bool restart = false;
        Form restartForm = Form::RadioUsb;
        qint64 restartMs = 0; // never back when negative
        int writeError = 0;   // the bus code the host's write gets
        // Not the frame radio's: the library radio's sink takes it instead.
        bool declined = false;
    };
    using RadioSink = std::function<RadioAnswer(const QByteArray &transfer)>;
    // Takes the transfers meant for the radio. In the controller form: with a
    // firmware that uses pass-through (by its controller and firmware types
    // and version), only in pass-through (after 0x31, until 0x32) every one
    // that starts no controller frame; with older firmware those that start
    // with AA BB. In the radio's own USB form every one.
    void setRadioSink(RadioSink sink);
    // The radio library's model (sim/simradiomodule.h): while the radio link
    // is open, or when no frame radio is attached, the radio's transfers go
    // here, so both models of the radio can share one unit.
    void setRadioLinkSink(RadioSink sink);
    // A firmware with pass-through also hands the radio every transfer that
    // starts no controller frame while its link to the radio is open for a
    // radio upgrade (0x3E or 0x33 until 0x34); the radio module opens it.
    void setRadioLinkOpen(bool open);
    RadioSink radioSink() const;
    // Bytes the unit sends by itself, as one read.
    void pushIn(const QByteArray &bytes);
    // True while bytes wait for the host to read them.
    bool hostInPending() const;
    // Reads deliver junk without end until the next controller frame or
    // clearFaults (a radio that never stops sending).
    void setBabbling(bool on);

    // For the bus: one OUT packet, one IN read.
    int hostWrite(quint8 endpoint, const QByteArray &packet);
    int hostRead(quint8 endpoint, quint8 *data, int length, int *transferred, unsigned int timeoutMs);

    int hidHostWrite(const quint8 *report, int length);
    int hidHostRead(quint8 *report, int length, int timeoutMs);

private:
    struct Restart
    {
        quint8 cmd;
        Form form;
        qint64 absentMs;
        int times; // negative: every time
    };
    // The restart scripted for cmd, counted as used; false when none.
    bool takeRestartLocked(quint8 cmd, Restart *restart);
    void applyPendingRestartLocked();
    // Applies restarts and returns that are due; callable from const members.
    void refreshPresenceLocked() const;
    void refreshLocked();
    void lpcCommandLocked(const quint8 *packet, int length);
    void lpcQueueGenericLocked(quint32 status, quint8 commandTag);

    struct ScriptedFault
    {
        Fault fault;
        int times;
        int cmd;
        int after;
    };

    void transferCompleteLocked();
    void answerLocked(quint8 cmd, const QByteArray &data);
    Reply builtInReplyLocked(quint8 cmd, const QByteArray &data);
    bool takeFaultLocked(Fault fault, int cmd);
    QByteArray frameLocked(quint8 cmd, const QByteArray &data, int declaredLength = -1) const;

    mutable QMutex m_mutex;
    QWaitCondition m_inReady;

    quint32 m_serial;
    quint8 m_hardwareRevision = 3;
    quint8 m_controllerType = 0;
    quint8 m_firmwareType = 0;
    QByteArray m_xmegaVersion;
    QByteArray m_fpgaVersion;
    QByteArray m_fx3Version;
    QByteArray m_bleVersion;
    quint8 m_fanMode = 0;
    quint8 m_audioPhase = 0;
    int m_packetSize = 64;
    bool m_trailer = true;
    bool m_passThrough = false;
    bool m_radioLinkOpen = false;
    QHash<quint8, Handler> m_handlers;
    QByteArray pairingDataLocked() const;
    QByteArray pairingInfoLocked() const;
    QByteArray m_pairingInfo; // empty: made from the serial number
    PeerInfoCheck m_peerInfoCheck;
    QList<int> m_pairingStatuses{0, 0, 4};
    int m_pairingPolls = 0;

    QList<ScriptedFault> m_faults;
    QList<QByteArray> m_packets;
    QList<Command> m_commands;
    QStringList m_protocolErrors;

    QByteArray m_transfer;
    QQueue<QByteArray> m_in;
    // The next read fails with UsbError::Io (Fault::IoError).
    bool m_ioErrorDue = false;
    bool m_babble = false;

    QList<Restart> m_restarts;
    // A restart waiting for the host to read the reply that precedes it.
    bool m_restartPending = false;
    // A restart that happens at this clock time whether or not the host read
    // the reply (the LPC reset); -1 none.
    qint64 m_restartDueMs = -1;
    Restart m_pendingRestart{0, Form::Controller, 0, -1};
    // When an absent unit comes back, in clock time; -1 never.
    mutable qint64 m_returnAtMs = -1;
    mutable Form m_returnForm = Form::Controller;

    quint32 m_lpcUnitNumber = 42;
    quint8 m_lpcRevision = 3;
    quint16 m_lpcModel = 2541;
    QByteArray m_lpcImage;
    quint32 m_lpcExpected = 0;
    bool m_lpcWriting = false;
    bool m_lpcErased = false;
    // A whole image was accepted since the last erase: the ROM boots it.
    bool m_lpcBootable = true;
    QList<QByteArray> m_hidReports;
    QQueue<QByteArray> m_hidIn;

    // radio module
    RadioSink m_radioSink;
    RadioSink m_radioLinkSink;
    bool firmwareUsesPassThroughLocked() const;
    bool routesToRadioLocked(const QByteArray &packet) const;
    int radioWriteLocked(const QByteArray &packet);

    mutable Form m_form = Form::Controller;
    mutable bool m_present = true;
    mutable int m_generation = 0;
};
