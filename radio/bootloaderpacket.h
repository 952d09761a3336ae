/*
 * Defines the wire layout of the bootloader protocol: packet types, command numbers, sizes and one
 * class for each packet shape. Each class works in two directions. One constructor builds a packet
 * from values for sending, and the other wraps bytes that already exist so that the getters can
 * pick fields out of them. Outgoing packets pass through Serialize for their checksum, and wrapped
 * ones can be tested with VerifyChecksum before their fields are believed. Quick burn frames stand
 * apart, with a base, markers and checksum range of their own.
 */
#pragma once

#include "radio/packet.h"

// The value is the packet's first byte and tells a receiver which of the layouts below applies.
enum PACKET_TYPE : u8 {
    PACKET_TYPE_WRITE = 1,
    PACKET_TYPE_SHORT_WRITE = 2,
    PACKET_TYPE_READ = 3,
    PACKET_TYPE_DATA = 4,
    PACKET_TYPE_ACK = 0x10,
    PACKET_TYPE_NACK = 0x11,
};

// Sent as two bytes, low byte first, so 4098 (0x1002) appears on the wire as 02 10. No command is
// 0, which leaves 0 free to mean a packet too short to hold one.
enum BOOTLOADER_COMMAND : u16 {
    BOOTLOADER_COMMAND_PING = 1,
    BOOTLOADER_COMMAND_PROTOCOL_PARAMETERS = 2,
    BOOTLOADER_COMMAND_BASIC_INFORMATION = 3,
    BOOTLOADER_COMMAND_REBOOT = 4,
    BOOTLOADER_COMMAND_SUPPORTED_BOOT_SOURCES = 5,
    BOOTLOADER_COMMAND_BOOT_SOURCE = 6,
    BOOTLOADER_COMMAND_UPGRADE_STATE = 7,
    BOOTLOADER_COMMAND_LOAD_TO_RAM_STATE = 8,
    BOOTLOADER_COMMAND_WRITE_CONFIGURATION = 9,
    BOOTLOADER_COMMAND_WRITE_DATA = 10,
    BOOTLOADER_COMMAND_JUMP_TO_RAM_START_ADDRESS = 11,
    BOOTLOADER_COMMAND_FLASH_RDID = 12,
    BOOTLOADER_COMMAND_FLESH_INSTRUCTION_CODE = 13,
    BOOTLOADER_COMMAND_SET_FLASH_LOOK_UP_TABLE_STATE = 14,
    BOOTLOADER_COMMAND_READ_FLASH_CONFIGURATION = 15,
    BOOTLOADER_COMMAND_READ_FLASH_DATA = 16,
    BOOTLOADER_COMMAND_ERASE_FLASH_PAGE = 17,
    BOOTLOADER_COMMAND_ERASE_FLASH_SECTOR = 18,
    BOOTLOADER_COMMAND_PROTECTED_FLASH_SECTOR_PWD = 19,
    BOOTLOADER_COMMAND_READ_CHECKSUM = 20,
    BOOTLOADER_COMMAND_OPERATION_STATUS = 4098,
};

// These values travel in the address field of a quick burn frame, at offsets 2 and 3, again low
// byte first: 0xFFFA is sent as FA FF.
enum QUICK_BURN_COMMAND : u16 {
    QUICK_BURN_LAST_BLOCK = 0xFFFA,
    QUICK_BURN_RESET_AFTER_APPLICATION = 0xFFFB,
    QUICK_BURN_RESET_AFTER_MAC = 0xFFFC,
    QUICK_BURN_GET_MISSING_BLOCKS = 0xFFFE,
    QUICK_BURN_ERASE_STATUS = 0xFFFF,
};

// Type 1, command 2, size 4, CRC 1.
const size_t kWritePacketBytes = 8;
const size_t kReadPacketBytes = 8;
const size_t kAckPacketBytes = 6;
// An acknowledge's 6 bytes plus a 16-bit cause.
const size_t kNackPacketBytes = 8;
// Type 1, command 2, count 1, CRC 1; the payload comes on top.
const size_t kShortWriteOverheadBytes = 5;
// As for a short write, plus the 16-bit packet number.
const size_t kDataPacketOverheadBytes = 7;
// Two start markers, address 2, payload 256, CRC 1, two end markers.
const size_t kQuickBurnFrameBytes = 263;
const size_t kQuickBurnBlockBytes = 256;

// Type, command (16-bit little-endian), the type's fields, CRC-8.
class BootloaderPacket : public PacketInterface
{
public:
    BootloaderPacket(MemoryManagerInterface &allocator, PACKET_TYPE type, BOOTLOADER_COMMAND command, size_t length,
                     size_t reserve);
    // Wraps given bytes without checking type, length or checksum at this level; callers pick the
    // derived class that matches the packet type.
    BootloaderPacket(MemoryManagerInterface &allocator, ByteArray &view) : PacketInterface(allocator, view) {}
    BootloaderPacket(const BootloaderPacket &other) : PacketInterface(other) {}

    ByteArray &Serialize() override;
    u8 GetPacketType() const { return at(0); }
    // Returns the command number, which sits where a quick burn frame's address would not: at
    // offset 1, right after the type.
    u16 GetAddress() const { return m_data->GetSize() < 3 ? 0 : le16(1); }
    bool VerifyChecksum() const;

protected:
    void put16(size_t offset, u16 value);
    void put32(size_t offset, u32 value);
};

class WritePacket : public BootloaderPacket
{
public:
    WritePacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u32 size);
    WritePacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    u32 GetDataSize() const { return le32(3); }
};

class ReadPacket : public BootloaderPacket
{
public:
    ReadPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u32 size);
    ReadPacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    u32 GetDataSize() const { return le32(3); }
};

class ShortWritePacket : public BootloaderPacket
{
public:
    ShortWritePacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, const u8 *data, u8 n);
    ShortWritePacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    // The count the sender wrote. In a wrapped packet it can differ from GetPayloadSize, which
    // goes by the bytes really present.
    u8 GetHeaderPayloadSize() const { return at(3); }
    u8 GetPayloadSize() const
    {
        // Derived from the buffer's length: 8 bytes give 3. The result fits its type for payloads
        // up to 255 bytes.
        return static_cast<u8>(m_data->GetSize() >= kShortWriteOverheadBytes ? m_data->GetSize() - kShortWriteOverheadBytes : 0);
    }
    // With an empty payload the pointer is not null but points at the CRC, so it has to be used
    // together with GetPayloadSize.
    const u8 *GetPayload() const { return m_data->GetSize() > 4 ? m_data->GetData() + 4 : nullptr; }
};

class DataPacket : public BootloaderPacket
{
public:
    DataPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber, const u8 *data, u8 n);
    DataPacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    u16 GetPacketNumber() const { return le16(3); }
    u8 GetHeaderPayloadSize() const { return at(5); }
    u8 GetPayloadSize() const
    {
        // Works from the length as in a short write, with 7 bytes of overhead: 64 bytes give 57.
        return static_cast<u8>(m_data->GetSize() >= kDataPacketOverheadBytes ? m_data->GetSize() - kDataPacketOverheadBytes : 0);
    }
    const u8 *GetPayload() const { return m_data->GetSize() > 6 ? m_data->GetData() + 6 : nullptr; }
};

class AckPacket : public BootloaderPacket
{
public:
    AckPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber);
    AckPacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    u16 GetPacketNumber() const { return le16(3); }
};

class NackPacket : public BootloaderPacket
{
public:
    NackPacket(MemoryManagerInterface &allocator, BOOTLOADER_COMMAND command, u16 packetNumber, u16 cause);
    NackPacket(MemoryManagerInterface &allocator, ByteArray &view) : BootloaderPacket(allocator, view) {}
    u16 GetPacketNumber() const { return le16(3); }
    // The cause follows the packet number, at offsets 5 and 6.
    u16 GetNackCause() const { return le16(5); }
};

// The fixed 263-byte frame that carries one 256-byte image block.
class QuickBurnPacket : public PacketInterface
{
public:
    QuickBurnPacket(MemoryManagerInterface &allocator, QUICK_BURN_COMMAND address, const u8 *data, size_t n);
    QuickBurnPacket(MemoryManagerInterface &allocator, ByteArray &view) : PacketInterface(allocator, view) {}

    ByteArray &Serialize() override { return *m_data; }
    // An incomplete frame reads as address 0; a null GetPayload tells it from a complete frame
    // whose address is 0.
    u16 GetAddress() const { return m_data->GetSize() < kQuickBurnFrameBytes ? 0 : le16(2); }
    const u8 *GetPayload() const { return m_data->GetSize() >= kQuickBurnFrameBytes ? m_data->GetData() + 4 : nullptr; }
};

const char *GetBootloaderCommandName(u16 command);
