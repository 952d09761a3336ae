/*
 * Builds the bootloader protocol's packets in memory and seals them with a CRC-8. The base
 * constructor sizes and zeroes the buffer and writes type and command; the derived constructors
 * then fill in their own fields. The checksum waits for Serialize, so that call belongs after the
 * last field change and before the bytes are sent. Quick burn frames are the exception and get
 * their checksum while being constructed. When the buffer cannot be had, the packet stays empty.
 */
#include "radio/bootloaderpacket.h"

#include <cstring>

BootloaderPacket::BootloaderPacket(MemoryManagerInterface &allocator, PACKET_TYPE type, BOOTLOADER_COMMAND command,
                                   size_t length, size_t reserve)
    : PacketInterface(allocator, length > reserve ? length : reserve)
{
    // Type, two command bytes and the CRC make four bytes the least a packet can have. Clearing on
    // failure lets derived constructors tell a failed build by its size.
    if (length < 4 || !m_own.Resize(length)) {
        m_own.Clear();
        return;
    }
    // Fields a derived constructor leaves alone go out as zero rather than as leftover memory.
    std::memset(m_own.GetData(), 0, length);
    m_own[0] = type;
    put16(1, command);
}

void BootloaderPacket::put16(size_t offset, u16 value)
{
    // A write that would pass the end is dropped whole, so setting fields on an empty packet does
    // nothing.
    if (offset + 2 > m_data->GetSize())
        return;
    (*m_data)[offset] = static_cast<u8>(value);
    (*m_data)[offset + 1] = static_cast<u8>(value >> 8);
}

void BootloaderPacket::put32(size_t offset, u32 value)
{
    // Low half first: 300 is 0x0000012C and is stored as 2C 01 00 00.
    put16(offset, static_cast<u16>(value));
    put16(offset + 2, static_cast<u16>(value >> 16));
}

ByteArray &BootloaderPacket::Serialize()
{
    ByteArray &bytes = *m_data;
    // The old CRC byte is outside the sum, so serializing again after a field change gives a
    // fresh, correct value.
    if (bytes.GetSize() >= 1)
        bytes[bytes.GetSize() - 1] = CRC8(bytes.GetData(), bytes.GetSize() - 1);
    return bytes;
}

bool BootloaderPacket::VerifyChecksum() const
{
    const ByteArray &bytes = *m_data;
    return bytes.GetSize() >= 3 && bytes[bytes.GetSize() - 1] == CRC8(bytes.GetData(), bytes.GetSize() - 1);
}

WritePacket::WritePacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u32 size)
    : BootloaderPacket(allocator, PACKET_TYPE_WRITE, command, kWritePacketBytes, 0)
{
    put32(3, size);
}

ReadPacket::ReadPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u32 size)
    : BootloaderPacket(allocator, PACKET_TYPE_READ, command, kReadPacketBytes, 0)
{
    put32(3, size);
}

ShortWritePacket::ShortWritePacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, const u8 *data,
                                   u8 n)
    : BootloaderPacket(allocator, PACKET_TYPE_SHORT_WRITE, command, kShortWriteOverheadBytes + n, 0)
{
    // Three payload bytes make a packet of 8: count at offset 3, payload at 4 to 6, CRC at 7. A
    // different size means the base constructor failed.
    if (m_data->GetSize() != kShortWriteOverheadBytes + n)
        return;
    (*m_data)[3] = n;
    if (data && n)
        std::memcpy(m_data->GetData() + 4, data, n);
}

DataPacket::DataPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber,
                       const u8 *data, u8 n)
    : BootloaderPacket(allocator, PACKET_TYPE_DATA, command, kDataPacketOverheadBytes + n, 0)
{
    // A 57-byte slice makes a packet of 64: payload at offsets 6 to 62, CRC at 63.
    if (m_data->GetSize() != kDataPacketOverheadBytes + n)
        return;
    put16(3, packetNumber);
    (*m_data)[5] = n;
    if (data && n)
        std::memcpy(m_data->GetData() + 6, data, n);
}

AckPacket::AckPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber)
    : BootloaderPacket(allocator, PACKET_TYPE_ACK, command, kAckPacketBytes, 0)
{
    put16(3, packetNumber);
}

NackPacket::NackPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber, u16 cause)
    : BootloaderPacket(allocator, PACKET_TYPE_NACK, command, kNackPacketBytes, 0)
{
    put16(3, packetNumber);
    put16(5, cause);
}

QuickBurnPacket::QuickBurnPacket(MemoryManagerInterface &allocator, QUICK_BURN_COMMAND address, const u8 *data,
                                 size_t n)
    : PacketInterface(allocator, kQuickBurnFrameBytes)
{
    // The frame length is fixed. A block under 256 bytes keeps the zero fill as padding, and bytes
    // beyond 256 are left out.
    if (!m_own.Resize(kQuickBurnFrameBytes)) {
        m_own.Clear();
        return;
    }
    u8 *frame = m_own.GetData();
    std::memset(frame, 0, kQuickBurnFrameBytes);
    frame[0] = 0xA1;
    frame[1] = 0xA2;
    frame[2] = static_cast<u8>(address);
    frame[3] = static_cast<u8>(address >> 8);
    if (data && n)
        std::memcpy(frame + 4, data, n < kQuickBurnBlockBytes ? n : kQuickBurnBlockBytes);
    // Covers the 2 address bytes and the 256 payload bytes, offsets 2 to 259, but not the markers
    // at either end. It is set here because this class's Serialize returns the frame unchanged.
    frame[260] = CRC8(frame + 2, 258);
    frame[261] = 0xB1;
    frame[262] = 0xB2;
}

// Returns string literals, so the caller has nothing to free. It takes a plain number, which lets
// a value read from a packet be passed without a cast.
const char *GetBootloaderCommandName(u16 command)
{
    switch (command) {
    case 1: return "BOOTLOADER_COMMAND_PING";
    case 2: return "BOOTLOADER_COMMAND_PROTOCOL_PARAMETERS";
    case 3: return "BOOTLOADER_COMMAND_BASIC_INFORMATION";
    case 4: return "BOOTLOADER_COMMAND_REBOOT";
    case 5: return "BOOTLOADER_COMMAND_SUPPORTED_BOOT_SOURCES";
    case 6: return "BOOTLOADER_COMMAND_BOOT_SOURCE";
    case 7: return "BOOTLOADER_COMMAND_UPGRADE_STATE";
    case 8: return "BOOTLOADER_COMMAND_LOAD_TO_RAM_STATE";
    case 9: return "BOOTLOADER_COMMAND_WRITE_CONFIGURATION";
    case 10: return "BOOTLOADER_COMMAND_WRITE_DATA";
    case 11: return "BOOTLOADER_COMMAND_JUMP_TO_RAM_START_ADDRESS";
    case 12: return "BOOTLOADER_COMMAND_FLASH_RDID";
    case 13: return "BOOTLOADER_COMMAND_FLESH_INSTRUCTION_CODE";
    case 14: return "BOOTLOADER_COMMAND_SET_FLASH_LOOK_UP_TABLE_STATE";
    case 15: return "BOOTLOADER_COMMAND_READ_FLASH_CONFIGURATION";
    case 16: return "BOOTLOADER_COMMAND_READ_FLASH_DATA";
    case 17: return "BOOTLOADER_COMMAND_ERASE_FLASH_PAGE";
    case 18: return "BOOTLOADER_COMMAND_ERASE_FLASH_SECTOR";
    case 19: return "BOOTLOADER_COMMAND_PROTECTED_FLASH_SECTOR_PWD";
    case 4098: return "BOOTLOADER_COMMAND_OPERATION_STATUS";
    default: return "UNKNOWN";
    }
}
