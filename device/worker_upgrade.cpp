// Pending upgrades, served after the poll and the settings.
#include "device/doskcommsthread.h"

void DoskCommsThread::serveUpgrades()
{
    // The component procedures and their batch come here; what stands so far
    // is the batch-finish command that a cancel leaves due.
    serveCancelledBatch();
}

void DoskCommsThread::serveRadioModeUpgrades()
{
}

void DoskCommsThread::serveCancelledBatch()
{
    {
        QMutexLocker l(&mutex);
        if (!cancelBatchFinishDue || batchRunning || !connected || usbCommsMode != USB_COMMS_CONTROLLER)
            return;
        cancelBatchFinishDue = false;
    }
    dude_batch_upgrade_finish();
}
