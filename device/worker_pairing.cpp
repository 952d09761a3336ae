// Settings requests of wireless and wired pairing, in controller mode and in
// radio USB mode.
#include "device/doskcommsthread.h"

#include "catalogue/cdosk.h"
#include "device/clock.h"
#include "device/usbtransport.h"

#include <QDebug>
#include <QtEndian>

namespace {

constexpr quint8 kCmdWirelessPairing = 0x2A;
constexpr quint8 kCmdUnpairAll = 0x78;
constexpr int kPairingCommandMs = 1000;
constexpr int kPairingReplyRoom = 1;
// The same value as kCmdWirelessPairing, but it travels in a radio frame through dosk_send_cmd,
// not through dude_send_cmd.
constexpr quint8 kRadioCmdRegistration = 0x2A;
// In seconds, unlike the timeouts here that end in Ms.
constexpr int kRegistrationReplyS = 20;

// Wired pairing: the modes, the further units and their commands.
constexpr int kWiredScan = 1;
constexpr int kWiredPair = 2;
constexpr quint16 kControllerVendorId = 0x03EB;
constexpr quint16 kControllerProductId = 0x2FDE;
constexpr int kWiredInterface = 1;
constexpr quint8 kCmdModelInfo = 0x02;
constexpr int kModelInfoRoom = 16;
// Four bytes of serial number and one of hardware revision; a shorter reply is rejected.
constexpr int kModelInfoBytes = 5;
constexpr int kModelInfoMs = 2000;
constexpr quint32 kSerialPerModel = 100000;
constexpr quint8 kCmdControllerVersion = 0x10;
constexpr int kControllerVersionRoom = 16;
constexpr int kControllerVersionMs = 1000;
constexpr quint8 kCmdControllerInfo = 0x03;
constexpr int kControllerInfoRoom = 2;
constexpr int kControllerInfoMs = 3000;
constexpr quint16 kApiRegionRead = 0x57;
constexpr int kMaxWiredUnits = 5;
constexpr int kCodeTooManyUnits = 1;
constexpr int kCodeForeignModel = 3;
constexpr int kCodePairingFailed = 6;
constexpr quint8 kCmdPairingData = 0x7A;
constexpr int kPairingDataBytes = 6;
constexpr quint8 kCmdKeepPairingData = 0x79;
constexpr quint8 kCmdPairingPartDone = 0x76;
constexpr int kShortCommandMs = 1000;
constexpr quint8 kCmdGetInfo = 0x72;
constexpr int kPairingInfoRoom = 128;
constexpr int kGetInfoMs = 5000;
constexpr quint8 kCmdSetInfo = 0x73;
constexpr quint8 kCmdGetStatus = 0x74;
constexpr int kStatusMs = 2000;
constexpr int kStatusPolls = 10;
constexpr int kStatusPollPauseMs = 500;
// A status other than this one and kStatusDone ends the leg as failed.
constexpr quint8 kStatusInProgress = 0;
constexpr quint8 kStatusDone = 4;
constexpr int kPairingAttempts = 3;
constexpr int kRetryPauseMs = 15000;

// The unit's remote keys that the sequences press.
constexpr IR_CMD kKeyExit = 11;
constexpr IR_CMD kKeyDelete = 2;
constexpr IR_CMD kKeyOk = 8;
constexpr IR_CMD kKeyAdd = 30;

// One key press and the time to wait after it before the next one.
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

// Sends a command without payload. The reply byte is dropped: only the return code of the exchange
// tells success.
int pairingCommand(DoskCommsThread *worker, quint8 cmd)
{
    quint8 reply[kPairingReplyRoom];
    int room = kPairingReplyRoom;
    return worker->dude_send_cmd(worker->currentUsbHandle(), cmd, nullptr, 0, reply, &room, kPairingCommandMs);
}

} // namespace

// Returns true once the full time has passed and false as soon as a stop is seen. It takes the
// mutex itself, so callers must not hold it.
bool DoskCommsThread::pauseUnlessStopped(qint64 ms)
{
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.nowMs() + ms;
    QMutexLocker l(&mutex);
    for (;;) {
        // Tested before the deadline, so even a pause of 0 ms reports a stop that is already
        // requested.
        if (stopRequested)
            return false;
        // Worked out again after every wake: a 500 ms pause woken after 200 ms waits for the
        // remaining 300 ms.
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
        // A failed key is remembered but the rest are still pressed. The members come in as
        // pointers because access is checked where a pointer is formed, so this free function can
        // call them whatever their access.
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

// Sends one radio frame and then waits up to 20 s for its reply, blocking the worker loop
// meanwhile. A failure of either half comes back as 1.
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

// The pauses alone add up to 5150 ms (500 + 500 + 700 + 700 + 2000 + 750), on top of the key
// exchanges. This direct form serves radio USB mode; dude_rx_delete_pair_and_scan wraps it for
// controller mode.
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

// Plays the same keys as in radio USB mode, but inside dude_pass_through, because here the unit is
// reached through its controller.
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

// Dispatches on the mode the window set: scan, pair, or stop for any other value. The outcome is
// pending in all three cases, so the request bit stays until stopWiredPairing clears it.
DoskCommsThread::SettingsOutcome DoskCommsThread::serveWiredPairingRequest(UsbHandle)
{
    int mode;
    bool passDue;
    {
        QMutexLocker l(&mutex);
        mode = wiredPairingMode;
        // Compares the count of mode sets with the count the last pass ran for. With 3 sets and a
        // last run for 2 a pass is due; afterwards both are 3 and none is due until the mode is
        // set again.
        passDue = wiredPairingPassRanFor != wiredPairingModeSets;
    }
    // Scan and pass repeat on every pass of the loop until the mode changes;
    // the stop clears the bit itself. This request never reports through
    // setFinished.
    const SettingsOutcome outcome = SettingsOutcome::pending();
    if (mode == kWiredScan) {
        runWiredPairingScan();
    } else if (mode == kWiredPair) {
        // The window answers a pass's end with a new mode, queued: a pass
        // that has ended does not start again before that mode is set.
        if (passDue) {
            quint32 sets;
            {
                QMutexLocker l(&mutex);
                // Read before the pass starts. If the window sets a mode during the pass, the
                // count moves from 3 to 4 while 3 is recorded below, so the new setting still
                // counts as due.
                sets = wiredPairingModeSets;
            }
            runWiredPairingPass();
            QMutexLocker l(&mutex);
            wiredPairingPassRanFor = sets;
        }
    } else {
        stopWiredPairing();
    }
    QMutexLocker l(&mutex);
    // Cleared once the work is over, so a cancel ends the current scan or pass and does not carry
    // over to the next one.
    wiredPairingCancel = false;
    return outcome;
}

// ---- wired pairing

namespace {

QString modelName(const ConnectedDevice &unit)
{
    QString name;
    CDosk::GetDoskModelNameFromModelId(int(unit.modelInfo.model), name);
    return name;
}

void debugLine(const QString &line)
{
    qDebug().noquote() << line;
}

} // namespace

// Hands out a copy, so callers can walk the list and talk to units without holding the mutex. The
// copy goes stale when the list changes. Without a list the result is empty.
QList<ConnectedDevice> DoskCommsThread::getConnectedDevices()
{
    QMutexLocker l(&mutex);
    return connectedDevicesPtr ? *connectedDevicesPtr : QList<ConnectedDevice>();
}

// Index 0 is refused because that entry is the partner of the others and not a unit to be paired.
// With three entries, only 1 and 2 are accepted.
bool DoskCommsThread::setConnectedDevicePairRequested(int index, bool requested)
{
    QMutexLocker l(&mutex);
    if (!connectedDevicesPtr || index < 1 || index >= connectedDevicesPtr->size())
        return false;
    (*connectedDevicesPtr)[index].pairRequested = requested ? 1 : 0;
    return true;
}

// A stop of the thread counts as a cancel too. It takes the mutex, so it must not be called with
// the lock held.
bool DoskCommsThread::wiredPairingCancelled()
{
    QMutexLocker l(&mutex);
    return wiredPairingCancel || stopRequested;
}

// For handles whose interface is claimed. The stored identity goes first, so that it does not
// outlive the handle whose id it is filed under.
void DoskCommsThread::closeWiredPairingUnit(UsbHandle handle)
{
    {
        QMutexLocker l(&mutex);
        wiredUnitIdentities.remove(handle.id);
    }
    UsbTransport &usb = UsbTransport::instance();
    usb.releaseInterface(handle, kWiredInterface);
    usb.close(handle);
}

// Opens and claims each matching unit, reads its identity, region and radio version, and adds it
// to the shared list. A unit that fails a required step is closed and the walk goes on, so one bad
// unit does not hide the others.
void DoskCommsThread::open_vantrel_device_for_wired_pairing(quint16 vendorId, quint16 productId)
{
    UsbTransport &usb = UsbTransport::instance();
    QVector<UsbDeviceInfo> devices;
    if (usb.enumerate(&devices) < 0 || devices.isEmpty())
        return;
    for (const UsbDeviceInfo &d : qAsConst(devices)) {
        if (!d.descriptorRead)
            return;
        if (d.vendorId != vendorId || d.productId != productId)
            continue;
        UsbHandle h;
        if (usb.open(d, &h) != 0)
            continue;
        usb.kernelDriverActive(h, kWiredInterface);
        // The main unit and every listed unit hold their claim already.
        if (usb.claimInterface(h, kWiredInterface) != 0) {
            // A plain close is enough here: the claim failed and no identity has been stored yet.
            usb.close(h);
            continue;
        }
        dude_send_cmd(h, 0x32, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);

        quint8 identity[kModelInfoRoom] = {};
        int length = kModelInfoRoom;
        if (dude_send_cmd(h, kCmdModelInfo, nullptr, 0, identity, &length, kModelInfoMs) != 0
            || length < kModelInfoBytes) {
            closeWiredPairingUnit(h);
            continue;
        }
        ConnectedDevice entry;
        entry.handle = h;
        entry.modelInfo.serialNumber = qFromLittleEndian<quint32>(identity);
        // The serial number carries the model in its leading digits: 1234567 / 100000 gives model
        // 12.
        entry.modelInfo.model = DOSK_MODEL(entry.modelInfo.serialNumber / kSerialPerModel);
        entry.modelInfo.hardwareRevision = identity[4];
        // These markers stay if the reads below fail. Such a failure does not reject the unit,
        // unlike one of the model info, region or radio version.
        entry.modelInfo.controllerType = DOSK_TYPE_NOT_READ;
        entry.modelInfo.firmwareType = DOSK_TYPE_NOT_READ;

        // The unit's own controller version and types decide how its
        // exchanges are framed; until both are read the connected unit's
        // stand in.
        quint8 version[kControllerVersionRoom] = {};
        int versionLength = kControllerVersionRoom;
        quint8 types[kControllerInfoRoom] = {};
        int typesLength = kControllerInfoRoom;
        if (dude_send_cmd(h, kCmdControllerVersion, nullptr, 0, version, &versionLength, kControllerVersionMs) == 0
            && versionLength >= 2
            && dude_send_cmd(h, kCmdControllerInfo, nullptr, 0, types, &typesLength, kControllerInfoMs) == 0
            && typesLength >= kControllerInfoRoom) {
            entry.modelInfo.controllerType = types[0];
            entry.modelInfo.firmwareType = types[1];
            // A version reply of only two bytes is accepted, and the third part then becomes 0xFF.
            UnitIdentity own{entry.modelInfo,
                             XmegaVer{version[0], version[1], versionLength >= 3 ? version[2] : quint8(0xFF)}};
            QMutexLocker l(&mutex);
            // Stored before the region and radio version are read, so that those exchanges already
            // use this unit's own framing.
            wiredUnitIdentities.insert(h.id, own);
        }

        // The glue copies up to a whole reply, whatever the byte wanted.
        quint8 regionReply[kRadioReplyRoom] = {};
        quint64 regionLength = 0;
        RadioAppVer radioVersion;
        if (vt_vorna_read_cmd(h, kApiRegionRead, nullptr, 0, regionReply, &regionLength) != 0 || regionLength < 1
            || vt_vorna_get_version(h, &radioVersion) != 0) {
            closeWiredPairingUnit(h);
            continue;
        }
        // The byte is read as signed before it is widened, so 0xFF becomes -1 and not 255.
        entry.region = qint32(qint8(regionReply[0]));
        entry.radioVersion = radioVersion;

        // Stays null unless the list already holds a unit with the same serial number.
        UsbHandle replaced;
        bool isMainUnit = false;
        QList<ConnectedDevice> list;
        {
            QMutexLocker l(&mutex);
            if (connectedDevicesPtr) {
                QList<ConnectedDevice> &devicesList = *connectedDevicesPtr;
                // Entry 0 is the partner of every pairing and is never
                // replaced: a unit with its serial number is left out.
                isMainUnit = !devicesList.isEmpty()
                             && devicesList.first().modelInfo.serialNumber == entry.modelInfo.serialNumber;
                if (!isMainUnit) {
                    for (int i = 1; i < devicesList.size(); ++i) {
                        if (devicesList.at(i).modelInfo.serialNumber == entry.modelInfo.serialNumber) {
                            // The old entry is taken out and the new one goes to the end, so later
                            // units move down one index. A pair request on the old entry is not
                            // carried over.
                            replaced = devicesList.takeAt(i).handle;
                            break;
                        }
                    }
                    devicesList.append(entry);
                    // Copied under the lock so that the check and the signals below run without
                    // it.
                    list = devicesList;
                }
            }
        }
        if (isMainUnit || !connectedDevicesPtr) {
            // No list entry refers to this handle, so it would stay open if it were not closed
            // here.
            closeWiredPairingUnit(h);
            continue;
        }
        // The unit seen again under a new handle: its old one is closed.
        if (!replaced.isNull() && replaced != currentUsbHandle())
            closeWiredPairingUnit(replaced);
        // Only the signals matter here: a unit that breaks a rule stays on the list, and
        // runWiredPairingPass checks again and refuses to pair.
        dude_check_connected_device_list(&list);
        emit sendDebugOutput(QStringLiteral("Wired Pairing: Device Added\n"));
        emit wiredPairingStatus(-1, false, 0);
    }
}

// Returns 0 when the list is acceptable, and a null list counts as that. Five units pass, the main
// unit included; a sixth gives kCodeTooManyUnits. Only the first broken rule is reported.
int DoskCommsThread::dude_check_connected_device_list(QList<ConnectedDevice> *list)
{
    if (!list)
        return 0;
    if (list->size() > kMaxWiredUnits) {
        emit wiredPairingStatus(-1, false, kCodeTooManyUnits);
        return 1;
    }
    for (const ConnectedDevice &d : qAsConst(*list)) {
        if (!IsDeviceTavrin(d.modelInfo.model)) {
            emit wiredPairingStatus(-1, false, kCodeForeignModel);
            return 1;
        }
    }
    return 0;
}

// Adds new units first, then pings each listed one and drops those that no longer answer.
void DoskCommsThread::runWiredPairingScan()
{
    open_vantrel_device_for_wired_pairing(kControllerVendorId, kControllerProductId);
    for (int i = 0;;) {
        UsbHandle h;
        {
            // Size and entry are read again on every turn, because the lock is released during the
            // ping and the list may change in that time.
            QMutexLocker l(&mutex);
            if (!connectedDevicesPtr || i >= connectedDevicesPtr->size())
                return;
            h = connectedDevicesPtr->at(i).handle;
        }
        if (dude_read_ping(h) == 0) {
            ++i;
            continue;
        }
        // The main unit is never closed here: its entry stays and the walk
        // goes on with the next one.
        const bool closed = i > 0 && disconnectFromDoskUsbDevice(h);
        QList<ConnectedDevice> list;
        {
            QMutexLocker l(&mutex);
            if (!connectedDevicesPtr)
                return;
            // The handle is compared again in case the list changed while unlocked. After a
            // removal the index stays: with entry 1 of three gone, index 1 now names the former
            // entry 2. Otherwise the index advances, so the walk always ends.
            if (closed && i < connectedDevicesPtr->size() && connectedDevicesPtr->at(i).handle == h)
                connectedDevicesPtr->removeAt(i);
            else
                ++i;
            list = *connectedDevicesPtr;
        }
        dude_check_connected_device_list(&list);
        emit wiredPairingStatus(-1, false, 0);
    }
}

// Works from a copy of the list and drops each entry whose device was really disconnected. An
// entry for which disconnectFromDoskUsbDevice returns false stays listed.
void DoskCommsThread::stopWiredPairing()
{
    {
        // Cleared first, so that a mode set meanwhile is served next pass.
        QMutexLocker l(&mutex);
        settingsRequestMask &= ~quint64(SETTINGS_REQUEST_WIRED_PAIRING);
    }
    const QList<ConnectedDevice> list = getConnectedDevices();
    for (const ConnectedDevice &d : list) {
        if (!disconnectFromDoskUsbDevice(d.handle))
            continue;
        QMutexLocker l(&mutex);
        for (int i = 0; connectedDevicesPtr && i < connectedDevicesPtr->size(); ++i) {
            // Found by handle and not by position, since each removal shifts the entries behind
            // it.
            if (connectedDevicesPtr->at(i).handle == d.handle) {
                connectedDevicesPtr->removeAt(i);
                break;
            }
        }
    }
    emit wiredPairingStatus(-1, false, 0);
}

// Pairs each requested unit with entry 0, in list order. The first unit that fails for good ends
// the pass: with 1 and 3 requested and 3 failing, 1 stays paired and the report names 3.
void DoskCommsThread::runWiredPairingPass()
{
    QList<ConnectedDevice> list = getConnectedDevices();
    if (list.isEmpty()) {
        // No main unit listed yet: nothing to pair with and nothing is sent.
        emit wiredPairingStatus(-1, false, kCodePairingFailed);
        return;
    }
    const UsbHandle partner = list.first().handle;
    // Sent without looking at the result, so a unit that does not answer cannot hold up the rest
    // of the pass.
    auto partDone = [this](UsbHandle h) {
        dude_send_cmd(h, kCmdPairingPartDone, nullptr, 0, nullptr, nullptr, kShortCommandMs);
    };
    // Stays -1 when no unit is requested. The pairing loop is then skipped and the pass still ends
    // with its normal closing report.
    int firstRequested = -1;
    for (int i = 1; i < list.size() && firstRequested < 0; ++i)
        if (list.at(i).pairRequested)
            firstRequested = i;

    // The list's rules hold before anything is paired: the window's own
    // check is re-enabled by the report that follows every rule broken.
    QList<ConnectedDevice> checked = list;
    // The check emits its own code with index -1; the report here adds the index of the unit that
    // was to be paired.
    if (firstRequested >= 0 && dude_check_connected_device_list(&checked) != 0) {
        emit wiredPairingStatus(firstRequested, false, kCodePairingFailed);
        return;
    }

    // Without all six bytes a freshly paired unit would get zeros or stale
    // bytes: nothing is paired then.
    quint8 pairingData[kPairingDataBytes] = {};
    // Goes in as the room available and comes back as the number of bytes received, which is why
    // it is compared with six afterwards.
    int dataLength = kPairingDataBytes;
    const bool dataRead =
        dude_send_cmd(partner, kCmdPairingData, nullptr, 0, pairingData, &dataLength, kShortCommandMs) == 0
        && dataLength == kPairingDataBytes;
    if (firstRequested >= 0 && !dataRead) {
        partDone(partner);
        emit wiredPairingStatus(firstRequested, false, kCodePairingFailed);
        return;
    }

    for (int i = qMax(firstRequested, 1); firstRequested >= 0 && i < list.size(); ++i) {
        if (!list.at(i).pairRequested)
            continue;
        // Up to three attempts per unit. Each starts by reporting the unit as busy, and success
        // leaves the loop through the break.
        for (int attempt = 1;; ++attempt) {
            emit wiredPairingStatus(i, true, 0);
            if (vt_vorna_wired_pairing(list.first(), list.at(i)) == 0) {
                emit wiredPairingStatus(i, false, 0);
                // The data read from the partner is written only after both legs have succeeded,
                // so a failed pairing leaves this unit without it.
                dude_send_cmd(list.at(i).handle, kCmdKeepPairingData, pairingData, kPairingDataBytes, nullptr,
                              nullptr, kShortCommandMs);
                partDone(list.at(i).handle);
                break;
            }
            // Both units are told that the part is over before the pause, so the next attempt does
            // not follow on a half-finished exchange.
            partDone(partner);
            partDone(list.at(i).handle);
            // A stop cuts these 15 s short, while a cancel is noticed when they are over.
            const bool waited = pauseUnlessStopped(kRetryPauseMs);
            if (attempt >= kPairingAttempts || !waited || wiredPairingCancelled()) {
                emit wiredPairingStatus(i, false, kCodePairingFailed);
                return;
            }
        }
    }
    // Index 0 marks the end of the whole pass; reports about a single unit carry that unit's own
    // index.
    emit wiredPairingStatus(0, false, 0);
    partDone(partner);
}

// The two units may come in either order: a TX in second place becomes the target, otherwise the
// first unit does. Registration data then goes from source to target and back, and the second leg
// starts only when the first has succeeded.
int DoskCommsThread::vt_vorna_wired_pairing(ConnectedDevice first, ConnectedDevice second)
{
    const bool secondIsTx = getSide(second.modelInfo.model) == DOSK_SIDE_TX;
    const ConnectedDevice &target = secondIsTx ? second : first;
    const ConnectedDevice &source = secondIsTx ? first : second;
    debugLine(QStringLiteral("WP_DEV_1: ") + modelName(target));
    debugLine(QStringLiteral("WP_DEV_2: ") + modelName(source));
    if (wiredPairingLeg(source, target) != 0 || wiredPairingLeg(target, source) != 0)
        return 1;
    debugLine(modelName(source) + QStringLiteral(" Wired Registration Succeeded"));
    emit sendDebugOutput(QStringLiteral("Wired Pairing: TX - RX Pairing Succeeded\n"));
    return 0;
}

// One direction of the exchange: reads the pairing info of the source, writes it to the target and
// polls the target until it reports done. A cancel is checked after each exchange and gives 1,
// like a failure.
int DoskCommsThread::wiredPairingLeg(const ConnectedDevice &source, const ConnectedDevice &target)
{
    quint8 info[kPairingInfoRoom] = {};
    int infoLength = kPairingInfoRoom;
    if (dude_send_cmd(source.handle, kCmdGetInfo, nullptr, 0, info, &infoLength, kGetInfoMs) != 0
        || wiredPairingCancelled()) {
        debugLine(modelName(source) + QStringLiteral(" VT_DUDE_API_CMD_WR_GET_INFO FAILED"));
        return 1;
    }
    // This length decides how many bytes of info are sent on, so it is kept within the buffer: 130
    // would become 128, and -1 would become 0.
    infoLength = qBound(0, infoLength, kPairingInfoRoom);

    quint8 status[1] = {};
    int statusLength = 1;
    // A reply without its status byte accepted nothing.
    if (dude_send_cmd(target.handle, kCmdSetInfo, info, infoLength, status, &statusLength, kStatusMs) != 0
        || statusLength < 1 || status[0] != 0 || wiredPairingCancelled()) {
        debugLine(modelName(target) + QStringLiteral(" VT_DUDE_API_CMD_WR_SET_INFO FAILED"));
        return 1;
    }

    const QString pollFailed = modelName(target) + QStringLiteral(" VT_DUDE_CMD_WIRED_PAIRING_GET_STATUS FAILED");
    auto poll = [&] {
        // Both are reset before each poll, so a status left from the previous one cannot be taken
        // for a new answer, and the length again states the room.
        status[0] = 0;
        statusLength = 1;
        return dude_send_cmd(target.handle, kCmdGetStatus, nullptr, 0, status, &statusLength, kStatusMs);
    };
    // One budget shared by failed polls and in-progress answers. If all answers are in progress,
    // the tenth poll finds tries at 1 and gives up, after nine pauses of 500 ms.
    int tries = kStatusPolls;
    int rc = poll();
    for (;;) {
        // A reply without its status byte is retried like a failed exchange. When a stop ends the
        // pause, the break leads to the check below, where wiredPairingCancelled covers the stop
        // as well.
        while ((rc != 0 || statusLength < 1) && !wiredPairingCancelled() && tries > 0) {
            debugLine(pollFailed);
            if (!pauseUnlessStopped(kStatusPollPauseMs))
                break;
            rc = poll();
            --tries;
        }
        if (rc != 0 || wiredPairingCancelled()) {
            debugLine(pollFailed);
            return 1;
        }
        // An empty reply can get here only with the budget used up. It counts as in progress and
        // so ends in the timeout branch below.
        const quint8 value = statusLength < 1 ? kStatusInProgress : status[0];
        if (value == kStatusDone)
            return 0;
        if (value != kStatusInProgress) {
            debugLine(modelName(target) + QStringLiteral(" Wired Registration Failed. Reg status: ")
                      + QString::number(value));
            emit sendDebugOutput(QStringLiteral("Wired Pairing: TX - RX Pairing Failed\n"));
            return 1;
        }
        if (tries < 2) {
            debugLine(modelName(target) + QStringLiteral(" Wired Registration Failed"));
            emit sendDebugOutput(QStringLiteral("Wired Pairing: TX - RX Pairing Failed\n"));
            return 1;
        }
        --tries;
        if (!pauseUnlessStopped(kStatusPollPauseMs))
            return 1;
        rc = poll();
    }
}

// ---- radio USB mode

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeWirelessRegistrationRequest(UsbHandle)
{
    // In radio USB mode the request goes out as a radio frame, with no controller in between, so
    // the direct dosk_ functions are used here and not the dude_ wrappers.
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
