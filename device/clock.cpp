/*
 * Supplies the process-wide time source, either the real clock or one running a whole factor
 * faster. Both read one shared monotonic timer. The faster clock multiplies readings and divides
 * waits by the same factor, so time-outs keep their proportions.
 */
#include "device/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

namespace {

QElapsedTimer &monotonic()
{
    // Initialised once, even when several threads arrive together.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

std::atomic<Clock *> g_clock{nullptr};

} // namespace

Clock &Clock::instance()
{
    static SystemClock systemClock;
    // Pairs with the release store in setInstance, so a thread that sees the pointer also sees the
    // finished object.
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

void Clock::setInstance(Clock *clock)
{
    g_clock.store(clock, std::memory_order_release);
}

qint64 Clock::epochSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 SystemClock::nowMs()
{
    return monotonic().elapsed();
}

void SystemClock::sleepMs(qint64 ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

bool SystemClock::waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms)
{
    return cond.wait(&mutex, static_cast<unsigned long>(qMax<qint64>(ms, 0)));
}

ScaledClock::ScaledClock(int factor)
    : m_factor(qMax(1, factor))
    , m_startEpochMs(QDateTime::currentMSecsSinceEpoch())
    , m_startMs(monotonic().elapsed() * m_factor)
{
}

qint64 ScaledClock::epochSeconds()
{
    // With factor 10, 2 real seconds after construction move this time 20 seconds on.
    return (m_startEpochMs + (nowMs() - m_startMs)) / 1000;
}

qint64 ScaledClock::scaled(qint64 ms) const
{
    if (ms <= 0)
        return 0;
    // At factor 100 a 50 ms wait would divide to 0; keeping 1 ms stops polling loops from
    // spinning.
    return qMax<qint64>(1, ms / m_factor);
}

qint64 ScaledClock::nowMs()
{
    return monotonic().elapsed() * m_factor;
}

void ScaledClock::sleepMs(qint64 ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(scaled(ms)));
}

bool ScaledClock::waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms)
{
    return cond.wait(&mutex, static_cast<unsigned long>(scaled(ms)));
}
