#pragma once

#include "radio/bytearray.h"

// Base of every radio packet: the packet either owns its bytes (built or
// copied) or views a caller's buffer in place.
class PacketInterface
{
public:
    virtual ByteArray &Serialize() = 0;
    virtual ~PacketInterface() = default;

    ByteArray &GetData() const { return *m_data; }
    // False when the packet's storage could not be allocated.
    bool IsValid() const { return m_data->IsValid(); }
    size_t GetLength() const { return m_data->GetSize(); }

protected:
    PacketInterface(MemoryManagerInterface &allocator, size_t reserve)
        : m_allocator(&allocator), m_own(allocator, nullptr, 0, reserve), m_data(&m_own)
    {
    }
    PacketInterface(MemoryManagerInterface &allocator, ByteArray &view)
        : m_allocator(&allocator), m_own(allocator), m_data(&view)
    {
    }
    PacketInterface(const PacketInterface &other)
        : m_allocator(other.m_allocator), m_own(*other.m_data), m_data(&m_own)
    {
    }
    PacketInterface &operator=(const PacketInterface &) = delete;

    // Byte at offset, or 0 past the end: readers never index outside the bytes.
    u8 at(size_t offset) const { return offset < m_data->GetSize() ? (*m_data)[offset] : 0; }
    u16 le16(size_t offset) const { return HostUnsignedInteger16(at(offset + 1), at(offset)); }
    u32 le32(size_t offset) const { return HostUnsignedInteger32(at(offset + 3), at(offset + 2), at(offset + 1), at(offset)); }

    MemoryManagerInterface *m_allocator;
    ByteArray m_own;
    ByteArray *m_data;
};
