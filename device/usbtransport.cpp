/*
 * Hands out the installed transport, or a libusb one that is built on the first instance() call
 * even when another is installed.
 */
#include "device/usbtransport.h"

#include "device/libusbtransport.h"

#include <atomic>

namespace {
std::atomic<UsbTransport *> g_transport{nullptr};
}

UsbTransport &UsbTransport::instance()
{
    static LibUsbTransport libusbTransport;
    UsbTransport *t = g_transport.load(std::memory_order_acquire);
    return t ? *t : libusbTransport;
}

void UsbTransport::setInstance(UsbTransport *transport)
{
    g_transport.store(transport, std::memory_order_release);
}
