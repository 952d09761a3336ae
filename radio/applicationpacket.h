/*
 * Describes the application frame and gives typed access to its payload. A packet either owns a
 * frame it has built or reads a ByteArray supplied from outside, and the derived classes differ
 * only in how they lay out the payload. Their getters compute offsets into the bytes on each call
 * and store no decoded fields. Payloads too large for one frame go through FramePacketizer, and
 * the receiver restores them with FrameDepacketizer, which relies on the count and number bytes.
 */
#pragma once

#include "radio/packet.h"

// The value is written as the third byte of the frame, so changing one changes the wire format.
enum PROTOCOL_TYPE : u8 {
    PROTOCOL_TYPE_TRACE = 1,
    PROTOCOL_TYPE_DATA_TRANSFER = 2,
    PROTOCOL_TYPE_COMMAND = 3,
    PROTOCOL_TYPE_EVENT = 4,
};

enum COMMAND_TYPE : u8 {
    COMMAND_TYPE_WRITE = 1,
    COMMAND_TYPE_READ = 2,
    COMMAND_TYPE_READ_RESPONSE = 3,
    COMMAND_TYPE_WRITE_DONE = 4,
};

// Ids travel low byte first: START_QUICK_BURN, 3000 or 0x0BB8, is sent as B8 0B.
enum APPLICATION_COMMANDS : u16 {
    GET_RF_REGION = 87,
    SET_RF_REGION = 88,
    SET_STORAGE_CELL = 97,
    GET_STORAGE_CELL = 98,
    SET_PRODUCT_ID = 99,
    GET_PRODUCT_ID = 100,
    GET_APP_BOARD_TYPE = 122,
    IS_BOOTLDR = 148,
    SET_USER_STORAGE_CELL = 203,
    VERIFY_STORAGE_CELL = 204,
    PARTIAL_STORAGE_RESTORE = 211,
    SET_BOOT_SRC = 225,
    SYSTEM_RESTART = 255,
    IS_ALIVE = 316,
    GET_EXT_STATUS = 334,
    SET_TRANSMITTER_NAME = 345,
    GET_TRANSMITTER_NAME = 346,
    SET_BAUD_RATE = 361,
    MEMORY_SHARING = 501,
    APPLY_BOOT_PARAMETERS = 502,
    CMD_SET_RIR_VERSION = 1001,
    CMD_GET_RIR_VERSION = 1002,
    CMD_SET_CONFIGURATION_VERSION = 1003,
    CMD_SET_LOG_LVL = 1007,
    START_QUICK_BURN = 3000,
    IS_QUICK_BURN_SUPPORTED = 3001,
};

typedef u16 EVENT_ID;
typedef u8 TRACE_TYPE;

const size_t kApplicationHeaderBytes = 7;
// The 7 header bytes plus the closing CRC, so a payload of n bytes makes a frame of n + 8.
const size_t kApplicationFrameOverheadBytes = 8;
const size_t kCommandHeaderBytes = 5;

// One application frame: 02 A1, protocol, length, count, number, header
// CRC, payload, frame CRC.
class ApplicationPacket : public PacketInterface
{
public:
    ApplicationPacket(MemoryManagerInterface &allocator, PROTOCOL_TYPE protocol, u8 packetNumber, u8 packetCount,
                      const u8 *payload, size_t size);
    // Works on the caller's array, which has to outlive the packet; refilling the array changes
    // what the getters return.
    ApplicationPacket(MemoryManagerInterface &allocator, ByteArray &view) : PacketInterface(allocator, view) {}
    ApplicationPacket(const ApplicationPacket &other) : PacketInterface(other) {}

    ByteArray &Serialize() override;
    bool AddPayload(const u8 *bytes, size_t n);

    u8 GetProtocol() const { return at(2); }
    u8 GetPacketCount() const { return at(4); }
    u8 GetPacketNumber() const { return at(5); }
    // The size the sender announced, whereas GetPayloadSize goes by the bytes actually present;
    // the two differ for a frame cut short. A length byte of 8 means 5 payload bytes.
    u8 GetHeaderPayloadSize() const { return static_cast<u8>(at(3) - 3); }
    size_t GetPayloadSize() const;
    const u8 *GetPayload() const;
    u8 GetPayloadParam(size_t index) const { return at(kApplicationHeaderBytes + index); }

    bool VerifyHeaderChecksum() const;
    bool VerifyPayloadChecksum() const;

protected:
    // Writes a built packet's payload (a header, then the rest) in place.
    void fillPayload(const u8 *header, size_t headerSize, const u8 *rest, size_t restSize);
};

// The payload holds destination, type, token and two id bytes, then the parameters. For a received
// frame, HasCommandHeader tells whether those five leading bytes are all there.
class Command : public ApplicationPacket
{
public:
    Command(MemoryManagerInterface &allocator, APPLICATION_COMMANDS id, COMMAND_TYPE type, const u8 *parameters,
            size_t n, u8 destination = 0xFF);
    Command(MemoryManagerInterface &allocator, ByteArray &view) : ApplicationPacket(allocator, view) {}
    Command(const ApplicationPacket &other) : ApplicationPacket(other) {}

    u8 GetDestination() const { return GetPayloadParam(0); }
    u8 GetCommandType() const { return GetPayloadParam(1); }
    u8 GetCommandToken() const { return GetPayloadParam(2); }
    u16 GetId() const { return le16(kApplicationHeaderBytes + 3); }
    const u8 *GetParameters() const;
    size_t GetParametersSize() const;
    // True when the frame is long enough to hold destination, type, token and id.
    bool HasCommandHeader() const { return GetPayloadSize() >= kCommandHeaderBytes; }

    // The process-wide token counter; tests reset it.
    static void ResetTokenCounter();
};

// Type and destination stand in the opposite order to Command, so the payload of one cannot be
// read through the other.
class DataTransferPacket : public ApplicationPacket
{
public:
    DataTransferPacket(MemoryManagerInterface &allocator, u8 type, u8 destination, const u8 *data, size_t n);
    DataTransferPacket(MemoryManagerInterface &allocator, ByteArray &view) : ApplicationPacket(allocator, view) {}
    DataTransferPacket(const ApplicationPacket &other) : ApplicationPacket(other) {}

    u8 GetDataTransferPacketType() const { return GetPayloadParam(0); }
    u8 GetDestination() const { return GetPayloadParam(1); }
    u8 GetDataTransferPacketToken() const { return GetPayloadParam(2); }
    const u8 *GetDataTransferPacketPayload() const;
    size_t GetDataTransferPacketPayloadSize() const;
};

class Event : public ApplicationPacket
{
public:
    Event(MemoryManagerInterface &allocator, EVENT_ID id, const u8 *parameters, size_t n);
    Event(MemoryManagerInterface &allocator, ByteArray &view) : ApplicationPacket(allocator, view) {}
    Event(const ApplicationPacket &other) : ApplicationPacket(other) {}

    u16 GetId() const { return le16(kApplicationHeaderBytes); }
    const u8 *GetParameters() const;
    size_t GetParametersSize() const;
};

// An application trace frame, or (viewed as raw bytes) a BB2 trace record.
class Trace : public ApplicationPacket
{
public:
    static const TRACE_TYPE kTextTrace = 0xFF;

    Trace(MemoryManagerInterface &allocator, ByteArray &view) : ApplicationPacket(allocator, view) {}

    u8 GetType() const { return GetPayloadParam(0); }
    u32 GetId() const { return le32(kApplicationHeaderBytes + 2); }
    bool GetNextParameter(ByteArray &out);

    // Reads the first two bytes of the array, whereas GetId looks inside an application payload.
    // The object does not record which form it holds, so the caller has to know.
    u16 GetBB2Id() const { return HostUnsignedInteger16(at(0), at(1)); }
    bool BB2GetNextParameter(ByteArray &out);

private:
    // The two cursors only move forward, and nothing here resets them; a second pass over the
    // parameters needs a new Trace.
    size_t m_position = 0;
    size_t m_bb2Position = 0;
    bool m_textTaken = false;
};

const char *GetCommandName(u16 id);

// Cuts a packet into fragments of at most maxFrameSize bytes.
class FramePacketizer
{
public:
    FramePacketizer(MemoryManagerInterface &allocator, size_t maxFrameSize);
    ~FramePacketizer();
    FramePacketizer(const FramePacketizer &) = delete;
    FramePacketizer &operator=(const FramePacketizer &) = delete;

    // Number of fragments; 0 for an empty payload or one that needs more
    // than 255 fragments.
    u8 ProcessPacket(ApplicationPacket &packet);
    // The next fragment, or null when there is none or memory ran out.
    ApplicationPacket *GetNextPacket();

private:
    void dropFragment();

    MemoryManagerInterface *m_allocator;
    size_t m_maxPayload;
    // Borrowed from the caller of ProcessPacket. By contrast, m_fragment is owned and is freed
    // when the next one is cut.
    ApplicationPacket *m_packet = nullptr;
    ApplicationPacket *m_fragment = nullptr;
    u8 m_count = 0;
    u8 m_index = 0;
};

// Reassembles fragments. A fragment out of sequence (number, count or
// protocol) drops what was being accumulated instead of corrupting it.
class FrameDepacketizer
{
public:
    explicit FrameDepacketizer(MemoryManagerInterface &allocator);
    ~FrameDepacketizer();
    FrameDepacketizer(const FrameDepacketizer &) = delete;
    FrameDepacketizer &operator=(const FrameDepacketizer &) = delete;

    bool ProcessPacket(const ApplicationPacket &frame);
    // The reference may lead to the frame last given to ProcessPacket or to m_accumulated, so it
    // must be used before that frame goes away or another is processed.
    const ApplicationPacket &GetAccumulatedApplicationPacket() const;

private:
    void dropAccumulated();

    MemoryManagerInterface *m_allocator;
    // Has to stay ahead of m_empty, which is built as a view on it.
    ByteArray m_emptyBytes;
    ApplicationPacket m_empty;
    const ApplicationPacket *m_complete = nullptr;
    ApplicationPacket *m_accumulated = nullptr;
    u8 m_count = 0;
    u8 m_protocol = 0;
    unsigned m_expectedNumber = 0;
};
