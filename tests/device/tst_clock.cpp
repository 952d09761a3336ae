/*
 * Checks a clock whose sleeps and waits pass faster than real time while its own reading moves on
 * by the full time, and the global instance it can replace. Each test builds its clock on the
 * stack, so an installed one has to be taken out before the test returns.
 */
#include "device/clock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void scaledSleepIsShortButReportsFullTime()
    {
        ScaledClock clock(100);
        QElapsedTimer real;
        real.start();
        const qint64 before = clock.nowMs();
        clock.sleepMs(2000);
        // At factor 100 the 2000 ms should take about 20 ms, so 1000 ms leaves room for a slow
        // machine.
        QVERIFY(real.elapsed() < 1000);
        QVERIFY(clock.nowMs() - before >= 2000);
    }

    void timedWaitWakesBeforeDeadline()
    {
        ScaledClock clock(10);
        QMutex mutex;
        QWaitCondition cond;
        bool flag = false;
        QThread *waker = QThread::create([&] {
            QThread::msleep(20);
            QMutexLocker l(&mutex);
            flag = true;
            cond.wakeAll();
        });
        // Locked before the waker starts, so the flag can change only while the wait has released
        // the mutex.
        QMutexLocker locker(&mutex);
        waker->start();
        bool woke = true;
        while (!flag && woke)
            woke = clock.waitMs(cond, mutex, 60000);
        locker.unlock();
        waker->wait();
        delete waker;
        QVERIFY(flag);
    }

    void installedClockIsUsed()
    {
        ScaledClock clock(5);
        Clock::setInstance(&clock);
        QCOMPARE(&Clock::instance(), static_cast<Clock *>(&clock));
        Clock::setInstance(nullptr);
        QVERIFY(&Clock::instance() != static_cast<Clock *>(&clock));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
