#pragma once

#include <QtGlobal>

class QMutex;
class QWaitCondition;

// Every wait and time-out goes through this, so that tests can run the real
// code with its real constants, only faster.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 nowMs() = 0;
    virtual void sleepMs(qint64 ms) = 0;
    // Waits on cond (mutex held by the caller) at most ms; false on time-out.
    virtual bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) = 0;
    // Wall-clock seconds since 1970-01-01 UTC, running at this clock's pace
    // (the timestamp that instances of the program share).
    virtual qint64 epochSeconds();

    // The process-wide clock; the system clock unless a test installs another.
    static Clock &instance();
    // Installs clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock *clock);
};

class SystemClock : public Clock
{
public:
    qint64 nowMs() override;
    void sleepMs(qint64 ms) override;
    bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) override;
};

// Runs time `factor` times faster than the system clock: durations asked for
// are divided by it and elapsed time is multiplied by it. Threads still
// interleave for real, so a test exercises the real locking and hand-offs.
class ScaledClock : public Clock
{
public:
    explicit ScaledClock(int factor);
    qint64 nowMs() override;
    void sleepMs(qint64 ms) override;
    bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) override;
    qint64 epochSeconds() override;

private:
    qint64 scaled(qint64 ms) const;
    int m_factor;
    qint64 m_startEpochMs;
    qint64 m_startMs;
};
