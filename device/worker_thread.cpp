// Construction, thread lifecycle, the loop's skeleton and the shared stamp.
#include "device/doskcommsthread.h"

#include "device/clock.h"

#include <QDebug>
#include <QThread>

// Runs the worker's loop on its own thread and keeps a four-byte time stamp in shared memory that
// instances using the same key share. startThread sets the run flags and emits the start signal;
// threadTask then opens the USB library and repeats a wait and a pass until stopThread raises
// stopRequested. The flags are guarded by the mutex, and threadStopped is emitted on both ways out
// of the task.
DoskCommsThread *m_pDoskCommsThread = nullptr;

namespace {

QString &stampKeyOverride()
{
    static QString key;
    return key;
}

QMutex &stampKeyMutex()
{
    static QMutex m;
    return m;
}

constexpr int kSharedStampBytes = 4;

} // namespace

// The constructor picks the key up, so set it before creating a worker; a later change does not
// move an attached segment.
void DoskCommsThread::setSharedStampKey(const QString &key)
{
    QMutexLocker l(&stampKeyMutex());
    stampKeyOverride() = key;
}

DoskCommsThread::DoskCommsThread(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<UsbHandle>();
    attachSharedStamp();
}

// The global pointer is cleared only if it still names this object, so destroying another worker
// leaves it intact.
DoskCommsThread::~DoskCommsThread()
{
    if (m_pDoskCommsThread == this)
        m_pDoskCommsThread = nullptr;
}

void DoskCommsThread::attachSharedStamp()
{
    QString key;
    {
        QMutexLocker l(&stampKeyMutex());
        key = stampKeyOverride();
    }
    sharedStamp.setKey(key.isEmpty() ? QString::fromLatin1(kSharedStampKey) : key);
    if (sharedStamp.attach(QSharedMemory::ReadWrite))
        return;
    // Reached when no segment could be attached; the new one starts at 0, which reads as a very
    // old stamp.
    if (sharedStamp.create(kSharedStampBytes, QSharedMemory::ReadWrite)) {
        sharedStamp.lock();
        const quint32 zero = 0;
        memcpy(sharedStamp.data(), &zero, sizeof zero);
        sharedStamp.unlock();
    }
}

// Returns 0 when the segment is missing, too small or cannot be locked. The LPC upgrade then
// computes an age far above its 5 seconds and goes on without waiting.
quint32 DoskCommsThread::readSharedStamp()
{
    if (!sharedStamp.isAttached() || sharedStamp.size() < kSharedStampBytes)
        return 0;
    quint32 stamp = 0;
    if (!sharedStamp.lock())
        return 0;
    memcpy(&stamp, sharedStamp.constData(), sizeof stamp);
    sharedStamp.unlock();
    return stamp;
}

void DoskCommsThread::writeSharedStamp(quint32 secondsSinceEpoch)
{
    if (!sharedStamp.isAttached() || sharedStamp.size() < kSharedStampBytes)
        return;
    if (!sharedStamp.lock())
        return;
    memcpy(sharedStamp.data(), &secondsSinceEpoch, sizeof secondsSinceEpoch);
    sharedStamp.unlock();
}

void DoskCommsThread::startThread()
{
    {
        QMutexLocker l(&mutex);
        running = true;
        stopRequested = false;
    }
    emit threadStartRequested();
}

void DoskCommsThread::stopThread()
{
    QMutexLocker l(&mutex);
    if (!running)
        return;
    stopRequested = true;
    // Wake the loop so that shutdown does not wait out a whole pass.
    wakeCondition.wakeAll();
}

void DoskCommsThread::threadTask()
{
    if (QThread *t = QThread::currentThread(); t && t != thread())
        qWarning() << "threadTask runs outside the worker's thread";
    if (QThread *t = QThread::currentThread())
        t->setPriority(QThread::HighestPriority);

    UsbTransport &usb = UsbTransport::instance();
    if (usb.init() < 0) {
        qDebug().noquote() << "Error initializing USB library";
        {
            QMutexLocker l(&mutex);
            running = false;
        }
        emit threadStopped();
        return;
    }
    usbLibraryStarted = true;

    for (;;) {
        {
            QMutexLocker l(&mutex);
            // Tested before the wait too: a wake sent while a pass was running reaches nobody, and
            // the loop would otherwise sleep a full kLoopWaitMs.
            if (stopRequested)
                break;
            Clock::instance().waitMs(wakeCondition, mutex, kLoopWaitMs);
            if (stopRequested)
                break;
        }
        // Emitted after the lock is released, so a directly connected slot can take the mutex.
        emit updateRadioNoteLabelonAdvFwUpgrade();
        runPass();
    }

    // The trace handle's reader thread reads the controller's endpoint: end
    // it before the handle under it is closed.
    shutdownRadioTracing();
    disconnectFromDosk(false, false);
    usb.exit();
    usbLibraryStarted = false;
    {
        QMutexLocker l(&mutex);
        running = false;
    }
    emit threadStopped();
}

int DoskCommsThread::sendUpgradeProgess(qlonglong done, qlonglong total, int fileId)
{
    emit upgradeProgess(done, total, fileId);
    return 0;
}
