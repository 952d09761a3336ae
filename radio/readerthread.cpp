/*
 * Runs the read loop that feeds transport bytes to the stream parser and forwards upgrade
 * percentages to the comms worker. Both jobs share one thread, so the progress event is polled
 * after each read rather than waited for.
 */
#include "radio/readerthread.h"

#include "radio/platform.h"
#include "radio/vornahandle.h"

#include "device/clock.h"
#include "device/doskcommsthread.h"

long long VornaProgressBytes(uint8_t percent, long long total)
{
    // Done never passes the total, whatever percentage was posted.
    const double p = percent > 100 ? 100.0 : double(percent);
    // 50 percent of 1001 is 500.5 and gives 500; a posted 255 counts as 100.
    return static_cast<long long>(p * double(total) / 100.0);
}

void ReadDevice(VornaHandle *handle)
{
    if (!handle || handle->stopRequested.load())
        return;
    uint8_t buffer[kReaderReadBytes];
    while (!handle->stopRequested.load()) {
        // Compared in whole milliseconds: if the clock moved during an empty read, the read itself
        // has waited and no pause is added.
        const qint64 start = Clock::instance().nowMs();
        const int n = handle->transport ? handle->transport->Read(buffer, sizeof buffer) : 0;
        if (n > 0 && handle->streamParser)
            handle->streamParser->Feed(buffer, size_t(n));
        else if (Clock::instance().nowMs() == start)
            // A closed transport answers at once; do not spin on it.
            Clock::instance().sleepMs(kReaderIdleMs);

        if (handle->events) {
            u8 percent = 0;
            u16 size = 0;
            // Time-out 0 looks once without waiting. An event that carries no percentage has size
            // 0 and is dropped.
            if (handle->events->WaitForEventWithParams(PROGRESS_EVENT, 0, &percent, 1, size) == ABL_OK && size == 1) {
                DoskCommsThread *worker = m_pDoskCommsThread;
                if (worker && worker->get_radio_dual_upgrade_status()) {
                    const long long total = worker->getRadioDualImageSize();
                    worker->sendUpgradeProgess(VornaProgressBytes(percent, total), total, kVornaUpgradeFileId);
                }
            }
        }
    }
}
