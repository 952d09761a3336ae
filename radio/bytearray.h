#pragma once

#include "radio/platform.h"

// Growable byte buffer whose storage comes from the memory manager. Growth
// is exact (never more than needed). Every growing operation answers false,
// leaving the buffer as it was, when the memory manager has no memory.
class ByteArray
{
public:
    ByteArray(MemoryManagerInterface &allocator, const u8 *bytes = nullptr, size_t size = 0, size_t reserve = 0);
    ByteArray(const ByteArray &other);
    ByteArray &operator=(const ByteArray &other);
    ~ByteArray();

    // False when an allocation has failed since the buffer was made.
    bool IsValid() const { return m_valid; }

    bool Reserve(size_t n);
    bool Resize(size_t n);
    bool Copy(const u8 *bytes, size_t n);
    bool Append(const u8 *bytes, size_t n);
    bool Append(const ByteArray &other) { return Append(other.GetData(), other.GetSize()); }
    bool Insert(u8 byte) { return Append(&byte, 1); }
    void Clear() { m_size = 0; }

    size_t GetSize() const { return m_size; }
    size_t GetCapacity() const { return m_capacity; }
    const u8 *GetData() const { return m_data; }
    u8 *GetData() { return m_data; }
    u8 operator[](size_t index) const { return m_data[index]; }
    u8 &operator[](size_t index) { return m_data[index]; }
    MemoryManagerInterface &GetAllocator() const { return *m_allocator; }

    bool operator==(const ByteArray &other) const;
    bool operator!=(const ByteArray &other) const { return !(*this == other); }

private:
    bool grow(size_t n);

    u8 *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    MemoryManagerInterface *m_allocator;
    bool m_valid = true;
};

u16 HostUnsignedInteger16(u8 high, u8 low);
void HostUnsignedInteger16(u16 value, u8 &high, u8 &low);
u32 HostUnsignedInteger32(u8 b3, u8 b2, u8 b1, u8 b0);
void HostUnsignedInteger32(u32 value, u8 &b3, u8 &b2, u8 &b1, u8 &b0);

// CRC-8/SMBUS (polynomial 0x07, initial 0): the checksum of every radio packet.
u8 CRC8(const u8 *bytes, size_t size);
u8 Protocol_GetChecksum(const u8 *bytes, size_t size);
u8 Protocol_GetChecksum(const ByteArray &bytes);
// Reflected CRC-32 register update (0xEDB88320) from initial, no final XOR.
u32 CRC32(const u8 *bytes, size_t size, u32 initial);
