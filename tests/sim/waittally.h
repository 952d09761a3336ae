#pragma once

#include "device/clock.h"

#include <QThread>

#include <atomic>

// Time a hundred times faster, tallying the waits of the thread that built
// it as designed: each sleep, and each wait that ran out its time-out. A wait
// that was answered adds nothing, so the tally does not grow with the load.
class WaitTally : public ScaledClock
{
public:
    WaitTally() : ScaledClock(100), m_thread(QThread::currentThread()) {}
    void sleepMs(qint64 ms) override
    {
        if (QThread::currentThread() == m_thread)
            m_total += ms;
        ScaledClock::sleepMs(ms);
    }
    bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) override
    {
        const bool woken = ScaledClock::waitMs(cond, mutex, ms);
        if (!woken && QThread::currentThread() == m_thread)
            m_total += ms;
        return woken;
    }
    qint64 totalMs() const { return m_total.load(); }
    void reset() { m_total = 0; }

private:
    QThread *m_thread;
    std::atomic<qint64> m_total{0};
};
