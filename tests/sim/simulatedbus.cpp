/*
 * Stands in for a USB stack on top of a list of simulated units, handing out device handles and
 * HID handles. Enumeration gives each present unit an address built from its slot and its
 * generation; open() finds the slot again by that address and stores the generation in the handle.
 * Device calls then pass through liveUnit(), which refuses a handle once its unit is absent or has
 * come back, and transfers go on to the unit itself. One mutex guards slots, handle tables and
 * counters. It is held during some calls into a unit, so a unit must not call the bus with its own
 * lock held.
 */
#include "sim/simulatedbus.h"

namespace {
constexpr quint8 kBusNumber = 1;
}

SimulatedBus::SimulatedBus() = default;
SimulatedBus::~SimulatedBus()
{
    // Units may outlive the bus in the tests' hands.
    for (const Slot &s : qAsConst(m_slots))
        s.unit->setPeerInfoCheck(nullptr);
}

std::shared_ptr<SimulatedUnit> SimulatedBus::addUnit(int model, quint32 unit)
{
    auto u = std::make_shared<SimulatedUnit>(model, unit);
    addUnit(u);
    return u;
}

void SimulatedBus::addUnit(const std::shared_ptr<SimulatedUnit> &unit)
{
    // A unit accepts the wired pairing information of any other unit on the
    // bus (present or not: the host cannot tell the difference).
    unit->setPeerInfoCheck([this](const SimulatedUnit *self, const QByteArray &data) {
        // units() returns a copy, so the bus lock is already free when pairingInfo() takes the
        // other unit's lock.
        for (const std::shared_ptr<SimulatedUnit> &other : units())
            if (other.get() != self && other->pairingInfo() == data)
                return true;
        return false;
    });
    QMutexLocker l(&m_mutex);
    // The slot address stays with the unit for as long as it is on the bus; removing a unit does
    // not put its address back.
    m_slots.append({unit, m_nextAddress++});
}

void SimulatedBus::removeUnit(const std::shared_ptr<SimulatedUnit> &unit)
{
    // Open handles keep their entry and their share of the unit until closed. Unplugging first
    // makes liveUnit() answer NoDevice for them and wakes a transfer that is still waiting.
    unit->unplug();
    unit->setPeerInfoCheck(nullptr);
    QMutexLocker l(&m_mutex);
    for (int i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].unit == unit)
            m_slots.removeAt(i--);
}

QList<std::shared_ptr<SimulatedUnit>> SimulatedBus::units() const
{
    QMutexLocker l(&m_mutex);
    QList<std::shared_ptr<SimulatedUnit>> list;
    for (const Slot &s : m_slots)
        list.append(s.unit);
    return list;
}

void SimulatedBus::setInitResult(int result)
{
    QMutexLocker l(&m_mutex);
    m_initResult = result;
}

int SimulatedBus::initCount() const
{
    QMutexLocker l(&m_mutex);
    return m_initCount;
}

int SimulatedBus::openHandleCount() const
{
    QMutexLocker l(&m_mutex);
    return m_handles.size();
}

QSet<int> SimulatedBus::claimedInterfaces(UsbHandle handle) const
{
    QMutexLocker l(&m_mutex);
    // An unknown or closed handle gives a default entry and so an empty set.
    return m_handles.value(handle.id).claimed;
}

std::shared_ptr<SimulatedUnit> SimulatedBus::unitOf(UsbHandle handle) const
{
    QMutexLocker l(&m_mutex);
    // Presence and generation are not looked at here, so a handle whose unit has gone still leads
    // to it until close().
    return m_handles.value(handle.id).unit;
}

int SimulatedBus::init()
{
    QMutexLocker l(&m_mutex);
    // Just a negative result makes init() fail, and a failed init leaves the count alone, so it
    // needs no exit().
    if (m_initResult < 0)
        return m_initResult;
    ++m_initCount;
    return UsbError::Success;
}

void SimulatedBus::exit()
{
    QMutexLocker l(&m_mutex);
    // An exit() too many is ignored, so the balance does not drop below 0.
    if (m_initCount > 0)
        --m_initCount;
}

int SimulatedBus::enumerate(QVector<UsbDeviceInfo> *devices)
{
    if (!devices)
        return UsbError::InvalidParam;
    devices->clear();
    // Working on a copy lets the units be queried, each under its own lock, without holding the
    // bus lock.
    QList<Slot> entries;
    {
        QMutexLocker l(&m_mutex);
        entries = m_slots;
    }
    // A replugged unit shows a new address, as on a real bus.
    for (const Slot &s : entries) {
        if (!s.unit->present())
            continue;
        // Slot address 3 at generation 2 shows as 3 + 16 * 2 = 35. The sum is cut to 8 bits, so a
        // slot shows the same address again after 16 generations. open() repeats this formula; the
        // two must stay alike.
        const quint8 address = quint8(s.address + 16 * s.unit->generation());
        UsbDeviceInfo info = s.unit->descriptor(kBusNumber, address);
        // The device stays in the list with its bus and address, but with zeros for the rest. An
        // absent unit was skipped above, so it does not use up the fault.
        if (s.unit->takeFault(Fault::DescriptorUnreadable))
            info = UsbDeviceInfo{kBusNumber, address, false, 0, 0, 0, 0};
        devices->append(info);
    }
    return UsbError::Success;
}

int SimulatedBus::open(const UsbDeviceInfo &device, UsbHandle *handle)
{
    if (!handle)
        return UsbError::InvalidParam;
    *handle = UsbHandle{};
    QMutexLocker l(&m_mutex);
    for (const Slot &s : qAsConst(m_slots)) {
        const int generation = s.unit->generation();
        // The address includes the generation, so device information read before a replug matches
        // no slot and ends in NoDevice.
        if (device.bus != kBusNumber || quint8(s.address + 16 * generation) != device.address)
            continue;
        if (!s.unit->present())
            return UsbError::NoDevice;
        if (s.unit->takeFault(Fault::OpenFails))
            return UsbError::Access;
        // The counter serves open() and hidOpen() alike and steps over 0 when it wraps, so no
        // handle carries id 0.
        if (m_nextId == 0)
            m_nextId = 1;
        handle->id = m_nextId++;
        m_handles.insert(handle->id, OpenHandle{s.unit, generation, {}, false});
        return UsbError::Success;
    }
    return UsbError::NoDevice;
}

void SimulatedBus::close(UsbHandle handle)
{
    QMutexLocker l(&m_mutex);
    // Claims and the detached mark live in this entry and end with it. Closing an unknown handle
    // does nothing.
    m_handles.remove(handle.id);
}

std::shared_ptr<SimulatedUnit> SimulatedBus::liveUnit(UsbHandle handle, int *err) const
{
    if (handle.isNull()) {
        *err = UsbError::InvalidParam;
        return nullptr;
    }
    QMutexLocker l(&m_mutex);
    const auto it = m_handles.constFind(handle.id);
    if (it == m_handles.constEnd()) {
        *err = UsbError::InvalidParam;
        return nullptr;
    }
    // present() and generation() may complete a restart that has fallen due. A unit that left and
    // came back is present again but one generation further, so the old handle fails and the host
    // has to enumerate and open anew.
    if (!it->unit->present() || it->unit->generation() != it->generation) {
        *err = UsbError::NoDevice;
        return nullptr;
    }
    *err = UsbError::Success;
    return it->unit;
}

int SimulatedBus::kernelDriverActive(UsbHandle handle, int)
{
    int err = 0;
    if (!liveUnit(handle, &err))
        return err;
    QMutexLocker l(&m_mutex);
    // The mark belongs to the handle as a whole: detaching from one interface counts for the
    // others too.
    return m_handles.value(handle.id).detached ? 0 : 1;
}

int SimulatedBus::detachKernelDriver(UsbHandle handle, int)
{
    int err = 0;
    if (!liveUnit(handle, &err))
        return err;
    QMutexLocker l(&m_mutex);
    m_handles[handle.id].detached = true;
    return UsbError::Success;
}

int SimulatedBus::claimInterface(UsbHandle handle, int interfaceNumber)
{
    int err = 0;
    auto unit = liveUnit(handle, &err);
    if (!unit)
        return err;
    // The fault is used up here even if the interface would have been refused below.
    if (unit->takeFault(Fault::ClaimFails))
        return UsbError::Busy;
    // The DFU bootloader has no interface 1, as on the unit.
    if (interfaceNumber == 1 && unit->form() == SimulatedUnit::Form::DfuBootloader)
        return UsbError::NotFound;
    // liveUnit() has released the mutex by now, so it can be taken again. The generation test in
    // the loop keeps a handle left open from before a replug from blocking the new one; claiming
    // again on the same handle succeeds.
    QMutexLocker l(&m_mutex);
    // As libusb: an interface that another open handle of the unit holds
    // is busy.
    for (auto it = m_handles.constBegin(); it != m_handles.constEnd(); ++it)
        if (it.key() != handle.id && it->unit == unit && it->generation == unit->generation()
            && it->claimed.contains(interfaceNumber))
            return UsbError::Busy;
    m_handles[handle.id].claimed.insert(interfaceNumber);
    return UsbError::Success;
}

int SimulatedBus::releaseInterface(UsbHandle handle, int interfaceNumber)
{
    int err = 0;
    if (!liveUnit(handle, &err))
        return err;
    QMutexLocker l(&m_mutex);
    m_handles[handle.id].claimed.remove(interfaceNumber);
    return UsbError::Success;
}

int SimulatedBus::resetDevice(UsbHandle handle)
{
    int err = 0;
    const auto unit = liveUnit(handle, &err);
    if (!unit)
        return err;
    QMutexLocker l(&m_mutex);
    // The reset is counted and nothing more: form, generation, handles and claims stay as they
    // were.
    ++m_resets[unit.get()];
    return UsbError::Success;
}

int SimulatedBus::resetCount(const std::shared_ptr<SimulatedUnit> &unit) const
{
    QMutexLocker l(&m_mutex);
    return m_resets.value(unit.get());
}

int SimulatedBus::bulkTransfer(UsbHandle handle, quint8 endpoint, quint8 *data, int length, int *transferred,
                               unsigned int timeoutMs)
{
    int moved = 0;
    if (transferred)
        *transferred = 0;
    // A null pointer is accepted with length 0, which is how a zero-length packet is sent.
    if (length < 0 || (length > 0 && !data))
        return UsbError::InvalidParam;
    int err = 0;
    auto unit = liveUnit(handle, &err);
    if (!unit)
        return err;
    {
        // The lock ends with this block because hostRead() may wait for its whole timeout, and
        // other threads need the bus meanwhile.
        QMutexLocker l(&m_mutex);
        // The controller's bulk endpoints belong to interface 1, the radio
        // module's to interface 0: a transfer needs the interface claimed.
        if (m_handles.value(handle.id).claimed.isEmpty())
            return UsbError::Io;
    }
    int rc;
    // Bit 7 of a USB endpoint address is the direction: 0x81 reads from the unit, 0x01 writes to
    // it. A write counts as moved in full or not at all.
    if (endpoint & 0x80) {
        rc = unit->hostRead(endpoint, data, length, &moved, timeoutMs);
    } else {
        rc = unit->hostWrite(endpoint, QByteArray(reinterpret_cast<const char *>(data), length));
        if (rc == UsbError::Success)
            moved = length;
    }
    if (transferred)
        *transferred = moved;
    return rc;
}

int SimulatedBus::openHidCount() const
{
    QMutexLocker l(&m_mutex);
    return m_hids.size();
}

HidHandle SimulatedBus::hidOpen(quint16 vendorId, quint16 productId)
{
    QMutexLocker l(&m_mutex);
    for (const Slot &s : qAsConst(m_slots)) {
        // Just the ids are compared, so the address passed here does not matter.
        const UsbDeviceInfo d = s.unit->descriptor(kBusNumber, 0);
        if (!s.unit->present() || s.unit->form() != SimulatedUnit::Form::LpcBootloader || d.vendorId != vendorId
            || d.productId != productId)
            continue;
        if (s.unit->takeFault(Fault::OpenFails))
            return HidHandle{};
        if (m_nextId == 0)
            m_nextId = 1;
        HidHandle h{m_nextId++};
        m_hids.insert(h.id, OpenHid{s.unit, s.unit->generation()});
        return h;
    }
    return HidHandle{};
}

int SimulatedBus::hidWrite(HidHandle handle, const quint8 *data, std::size_t length)
{
    std::shared_ptr<SimulatedUnit> unit;
    {
        QMutexLocker l(&m_mutex);
        const auto it = m_hids.constFind(handle.id);
        // A unit that is absent but still at the same generation gets past this test;
        // hidHostWrite() then answers -1 itself.
        if (handle.isNull() || it == m_hids.constEnd() || it->unit->generation() != it->generation)
            return -1;
        unit = it->unit;
    }
    return unit->hidHostWrite(data, int(length));
}

int SimulatedBus::hidRead(HidHandle handle, quint8 *data, std::size_t length, int timeoutMs)
{
    std::shared_ptr<SimulatedUnit> unit;
    {
        QMutexLocker l(&m_mutex);
        const auto it = m_hids.constFind(handle.id);
        if (handle.isNull() || it == m_hids.constEnd() || it->unit->generation() != it->generation)
            return -1;
        unit = it->unit;
    }
    if (!data)
        return -1;
    // Called with the bus lock released, as the unit may wait here for up to timeoutMs.
    return unit->hidHostRead(data, int(length), timeoutMs);
}

void SimulatedBus::hidClose(HidHandle handle)
{
    QMutexLocker l(&m_mutex);
    m_hids.remove(handle.id);
}
