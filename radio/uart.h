#pragma once

#include "catalogue/devicemodels.h"
#include "device/usbtransport.h"

#include <QMutex>

#include <cstddef>
#include <cstdint>
#include <functional>

// The radio library's link to the radio: bytes out to the unit and bytes in
// from it.
class DeviceInterface
{
public:
    virtual ~DeviceInterface() = default;
    // Bytes read, 0 when none arrived.
    virtual int Read(uint8_t *buffer, size_t size) = 0;
    // size when every byte went out, a smaller value after a failed transfer.
    virtual int Write(const uint8_t *data, size_t size) = 0;
};

// The radio's bytes over the controller's bulk endpoints, on the worker's
// open handle: the glue binds the handle but never opens, claims or closes
// the device. Unbound it reads and writes nothing.
class Uart : public DeviceInterface
{
public:
    static constexpr quint8 kOutEndpoint = 0x02;
    static constexpr quint8 kInEndpoint = 0x81;
    static constexpr unsigned kReadTimeoutMs = 100;
    static constexpr unsigned kWriteTimeoutMs = 10;
    static constexpr int kChunkBytes = 64;
    static constexpr int kLpcBlockBytes = 8;
    static constexpr quint8 kWrapCommand = 0x95;
    // The controller frame's length field bounds what one wrapped write holds.
    static constexpr size_t kMaxWrappedBytes = 0xFFFF;

    // What the wrapping depends on: the unit's identity and controller version.
    using IdentitySource = std::function<void(DoskModelInfo *, XmegaVer *)>;

    Uart();
    ~Uart() override;
    Uart(const Uart &) = delete;
    Uart &operator=(const Uart &) = delete;

    void Bind(UsbHandle handle);
    void Close();
    bool IsOpen() const;
    UsbHandle Handle() const;

    int Read(uint8_t *buffer, size_t size) override;
    int Write(const uint8_t *data, size_t size) override;

    // Tests replace where the identity comes from; null restores the worker.
    void SetIdentitySource(IdentitySource source);

private:
    void identity(DoskModelInfo *info, XmegaVer *version) const;

    mutable QMutex m_mutex;
    UsbHandle m_handle;
    bool m_open = false;
    IdentitySource m_identity;
};
