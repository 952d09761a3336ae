/*
 * Implements the growable buffer and the byte-order and checksum helpers used on packets and flash
 * data. Every change of capacity goes through grow, which the constructors, Copy, Append, Resize
 * and Reserve call before they touch the size. The checksum functions walk lookup tables that are
 * built once and then only read.
 */
#include "radio/bytearray.h"

#include <cstring>

ByteArray::ByteArray(MemoryManagerInterface &allocator, const u8 *bytes, size_t size, size_t reserve)
    : m_allocator(&allocator)
{
    // When memory runs out the object still exists, empty and marked invalid, so a caller learns
    // of it through IsValid.
    if (!grow(size > reserve ? size : reserve))
        return;
    m_size = size;
    if (bytes && size)
        std::memcpy(m_data, bytes, size);
}

ByteArray::ByteArray(const ByteArray &other) : m_allocator(other.m_allocator)
{
    if (!grow(other.m_size))
        return;
    m_size = other.m_size;
    if (m_size)
        std::memcpy(m_data, other.m_data, m_size);
}

ByteArray &ByteArray::operator=(const ByteArray &other)
{
    if (this != &other)
        Copy(other.m_data, other.m_size);
    return *this;
}

ByteArray::~ByteArray()
{
    if (m_data)
        operator delete[](m_data, m_allocator);
}

bool ByteArray::grow(size_t n)
{
    if (n <= m_capacity)
        return true;
    // The new block is obtained before the old one is released, so a failed allocation leaves the
    // contents as they were.
    u8 *data = static_cast<u8 *>(operator new[](n, m_allocator));
    if (!data) {
        // Nothing here sets the flag back to true, so one failure stays visible after later
        // successes.
        m_valid = false;
        return false;
    }
    if (m_size)
        std::memcpy(data, m_data, m_size);
    if (m_data)
        operator delete[](m_data, m_allocator);
    m_data = data;
    m_capacity = n;
    return true;
}

bool ByteArray::Reserve(size_t n)
{
    return grow(n);
}

bool ByteArray::Resize(size_t n)
{
    if (!grow(n))
        return false;
    // Bytes gained by growing are not initialised; the caller has to fill them.
    m_size = n;
    return true;
}

bool ByteArray::Copy(const u8 *bytes, size_t n)
{
    if (!grow(n))
        return false;
    if (n)
        std::memmove(m_data, bytes, n);
    m_size = n;
    return true;
}

bool ByteArray::Append(const u8 *bytes, size_t n)
{
    if (!grow(m_size + n))
        return false;
    if (bytes && n)
        std::memmove(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool ByteArray::operator==(const ByteArray &other) const
{
    return m_size == other.m_size && (m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0);
}

u16 HostUnsignedInteger16(u8 high, u8 low)
{
    return static_cast<u16>((high << 8) + low);
}

void HostUnsignedInteger16(u16 value, u8 &high, u8 &low)
{
    high = static_cast<u8>(value >> 8);
    low = static_cast<u8>(value & 0xFF);
}

u32 HostUnsignedInteger32(u8 b3, u8 b2, u8 b1, u8 b0)
{
    return (u32(b3) << 24) | (u32(b2) << 16) | (u32(b1) << 8) | u32(b0);
}

void HostUnsignedInteger32(u32 value, u8 &b3, u8 &b2, u8 &b1, u8 &b0)
{
    b3 = static_cast<u8>(value >> 24);
    b2 = static_cast<u8>(value >> 16);
    b1 = static_cast<u8>(value >> 8);
    b0 = static_cast<u8>(value);
}

namespace {

struct Crc8Table {
    u8 entries[256];
    Crc8Table()
    {
        for (int i = 0; i < 256; ++i) {
            u8 crc = static_cast<u8>(i);
            // Eight shifts, one per bit: entry 1 moves up to 0x80 after seven and becomes 0x07 on
            // the eighth.
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<u8>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
            entries[i] = crc;
        }
    }
};

struct Crc32Table {
    u32 entries[256];
    Crc32Table()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 crc = i;
            // This variant shifts right: entry 128 reaches 1 after seven steps and becomes
            // 0xEDB88320 on the eighth.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            entries[i] = crc;
        }
    }
};

const Crc8Table &crc8Table()
{
    // A local static is built on the first call, so code running during static initialisation can
    // use it too.
    static const Crc8Table table;
    return table;
}

const Crc32Table &crc32Table()
{
    static const Crc32Table table;
    return table;
}

} // namespace

u8 CRC8(const u8 *bytes, size_t size)
{
    const u8 *table = crc8Table().entries;
    u8 crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = table[crc ^ bytes[i]];
    return crc;
}

u8 Protocol_GetChecksum(const u8 *bytes, size_t size)
{
    return CRC8(bytes, size);
}

u8 Protocol_GetChecksum(const ByteArray &bytes)
{
    return CRC8(bytes.GetData(), bytes.GetSize());
}

u32 CRC32(const u8 *bytes, size_t size, u32 initial)
{
    // Without a final XOR, the result for one piece can be passed as initial for the next.
    const u32 *table = crc32Table().entries;
    u32 crc = initial;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
