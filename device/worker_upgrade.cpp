// Pending upgrades, served after the poll and the settings.
#include "device/doskcommsthread.h"

// Runs the batch when any request bit is set, and otherwise sends the finish still owed by a
// cancelled batch.
void DoskCommsThread::serveUpgrades()
{
    bool queued;
    {
        QMutexLocker l(&mutex);
        queued = upgradeRequestMask != 0;
    }
    if (queued)
        runUpgradeBatch();
    else
        serveCancelledBatch();
}

void DoskCommsThread::serveRadioModeUpgrades()
{
    runRadioModeUpgradeBatch();
}

void DoskCommsThread::serveCancelledBatch()
{
    {
        QMutexLocker l(&mutex);
        if (!cancelBatchFinishDue || batchRunning || !connected || usbCommsMode != USB_COMMS_CONTROLLER)
            return;
        // Cleared under the lock before sending, so the finish goes out once; the early return
        // keeps it due.
        cancelBatchFinishDue = false;
    }
    dude_batch_upgrade_finish();
}
