// Settings requests of wireless and wired pairing, in controller mode and in
// radio USB mode.
#include "device/doskcommsthread.h"

#include "device/clock.h"

namespace {

constexpr quint8 kCmdWirelessPairing = 0x2A;
constexpr quint8 kCmdUnpairAll = 0x78;
constexpr int kPairingCommandMs = 1000;
constexpr int kPairingReplyRoom = 1;
constexpr quint8 kRadioCmdRegistration = 0x2A;
constexpr int kRegistrationReplyS = 20;

// The unit's remote keys that the sequences press.
constexpr IR_CMD kKeyExit = 11;
constexpr IR_CMD kKeyDelete = 2;
constexpr IR_CMD kKeyOk = 8;
constexpr IR_CMD kKeyAdd = 30;

struct KeyStep
{
    IR_CMD key;
    int pauseAfterMs;
};

// Makes the RX forget its TX and search for TX units.
constexpr KeyStep kDeletePairAndScan[] = {
    {kKeyExit, 500}, {kKeyExit, 500}, {kKeyDelete, 700}, {kKeyOk, 700},
    {kKeyOk, 2000},  {kKeyExit, 750}, {kKeyAdd, 0},
};
// Accepts the TX that the search found.
constexpr KeyStep kSelectFoundTx[] = {{kKeyOk, 0}, {kKeyOk, 0}};

int pairingCommand(DoskCommsThread *worker, quint8 cmd)
{
    quint8 reply[kPairingReplyRoom];
    int room = kPairingReplyRoom;
    return worker->dude_send_cmd(worker->currentUsbHandle(), cmd, nullptr, 0, reply, &room, kPairingCommandMs);
}

} // namespace

bool DoskCommsThread::pauseUnlessStopped(qint64 ms)
{
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.nowMs() + ms;
    QMutexLocker l(&mutex);
    for (;;) {
        if (stopRequested)
            return false;
        const qint64 left = deadline - clock.nowMs();
        if (left <= 0)
            return true;
        // Other wakes of the loop (posted requests) only shorten one wait.
        clock.waitMs(wakeCondition, mutex, left);
    }
}

namespace {

// Plays every key with its pause, each pause from the key's reply or the end
// of its wait; a key that failed still keeps its pause. A stop ends it early.
template <size_t N>
int playKeys(DoskCommsThread *worker, const KeyStep (&steps)[N],
             int (DoskCommsThread::*press)(IR_CMD), bool (DoskCommsThread::*pause)(qint64))
{
    int rc = 0;
    for (const KeyStep &step : steps) {
        if ((worker->*press)(step.key) != 0)
            rc = 1;
        if (!(worker->*pause)(step.pauseAfterMs))
            return 1;
    }
    return rc;
}

} // namespace

int DoskCommsThread::vt_vorna_wireless_pairing()
{
    return pairingCommand(this, kCmdWirelessPairing);
}

int DoskCommsThread::vt_vorna_unpair_all()
{
    return pairingCommand(this, kCmdUnpairAll);
}

int DoskCommsThread::dosk_start_registration()
{
    const UsbHandle handle = currentUsbHandle();
    quint8 frame[5] = {0, 0, kRadioCmdRegistration, 0, 0};
    if (dosk_send_cmd(handle, frame, kRadioFrameWriteS) != 0)
        return 1;
    quint8 reply[kRadioReplyRoom] = {kRadioCmdRegistration};
    quint64 len = kRadioReplyRoom;
    return dosk_recv_cmd(handle, reply, &len, kRegistrationReplyS) == 0 ? 0 : 1;
}

int DoskCommsThread::dosk_rx_delete_pair_and_scan()
{
    return playKeys(this, kDeletePairAndScan, &DoskCommsThread::dosk_send_ir_command,
                    &DoskCommsThread::pauseUnlessStopped);
}

int DoskCommsThread::dosk_rx_select_found_tx()
{
    return playKeys(this, kSelectFoundTx, &DoskCommsThread::dosk_send_ir_command,
                    &DoskCommsThread::pauseUnlessStopped);
}

int DoskCommsThread::dude_rx_delete_pair_and_scan()
{
    return dude_pass_through(currentUsbHandle(), [this] { return dosk_rx_delete_pair_and_scan(); });
}

int DoskCommsThread::dude_rx_select_found_tx()
{
    return dude_pass_through(currentUsbHandle(), [this] { return dosk_rx_select_found_tx(); });
}

// ---- controller mode

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWirelessRegistrationRequest(UsbHandle)
{
    return SettingsOutcome::of(vt_vorna_wireless_pairing());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveScanForTxRequest(UsbHandle)
{
    return SettingsOutcome::of(dude_rx_delete_pair_and_scan());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveSelectTxRequest(UsbHandle)
{
    return SettingsOutcome::of(dude_rx_select_found_tx());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUnpairAllRequest(UsbHandle)
{
    return SettingsOutcome::of(vt_vorna_unpair_all());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWiredPairingRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

// ---- radio USB mode

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeWirelessRegistrationRequest(UsbHandle)
{
    return SettingsOutcome::of(dosk_start_registration());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeScanForTxRequest(UsbHandle)
{
    return SettingsOutcome::of(dosk_rx_delete_pair_and_scan());
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeSelectTxRequest(UsbHandle)
{
    return SettingsOutcome::of(dosk_rx_select_found_tx());
}
