#pragma once

#include "radio/fakeradio.h"
#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <memory>

// The radio module of a simulated Vorna unit, as the controller carries it:
// the payloads of the host's 0x95 frames go to a fake radio, and what the
// radio sends comes back as controller stream frames 12 34 00 len payload
// 00 00 (MAC traces as type 1), cut into IN reads of a chosen size. The
// controller also answers the baud, trace and radio-upgrade commands; a
// firmware with pass-through forwards the radio's bytes unwrapped while its
// link to the radio is open for an upgrade. A
// SimRadio attached to the unit before the module still answers the radio's
// AA BB frames; it must outlive the module.
class SimRadioModule
{
public:
    static constexpr int kMaxFramePayload = 511;

    explicit SimRadioModule(std::shared_ptr<SimulatedUnit> unit);
    ~SimRadioModule();
    SimRadioModule(const SimRadioModule &) = delete;
    SimRadioModule &operator=(const SimRadioModule &) = delete;

    FakeRadio &radio() { return m_radio; }
    SimulatedUnit &unit() { return *m_unit; }

    // Every frame reaches the host cut into reads of at most this many bytes
    // (0: one read per frame).
    void setReadSplit(int bytes);
    // Controller stream bytes as they are, one read.
    void pushRaw(const QByteArray &bytes);
    // MAC (BB2) trace bytes in a type-1 frame.
    void pushMacTrace(const QByteArray &bytes);
    // An application trace frame (FakeRadio::traceFrame) from the radio.
    void pushAppTrace(const QByteArray &frame);

    // The radio stays silent after controller command cmd (0x3E or 0x33)
    // until the next of them; it is in its bootloader afterwards otherwise.
    void setSilentAfter(quint8 cmd, bool silent);
    // The radio stops answering for good once this many more of the host's
    // 0x95 frames have reached it (a radio that dies during a burn).
    void stopAnsweringAfterWrites(int writes);
    // Payloads of the host's 0x95 frames, in order (unwrapped bytes in
    // pass-through are not among them).
    QList<QByteArray> radioWrites() const;

    static QByteArray streamFrame(quint8 type, const QByteArray &payload);

private:
    void deliver(const uint8_t *data, size_t size);

    std::shared_ptr<SimulatedUnit> m_unit;
    FakeRadio m_radio;
    mutable QMutex m_mutex;
    int m_split = 0;
    QList<QByteArray> m_writes;
    QByteArray m_unwrapped;
    QList<quint8> m_silentAfter;
    int m_writesUntilDead = -1;
    bool m_dead = false;
};
