/*
 * Builds, checks and takes apart application frames. The typed packet constructors create a frame
 * of the final size, write the payload in place and finish with Serialize, which sets the length
 * and the closing CRC. On the way out FramePacketizer slices a large payload into numbered frames;
 * on the way in FrameDepacketizer joins them in strict order. Both own the packets they allocate,
 * so callers only borrow the results.
 */
#include "radio/applicationpacket.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<unsigned> g_tokenCounter{0};

// Tokens run from 0 to 254: a count whose low byte is 255 yields 0 instead. Command and
// DataTransferPacket draw from the same counter, and fetch_add lets threads do so without a lock.
u8 nextToken()
{
    const unsigned value = g_tokenCounter.fetch_add(1) & 0xFF;
    return value == 255 ? 0 : static_cast<u8>(value);
}
} // namespace

// The length byte is the payload size plus 3, for the count, number and header CRC bytes that
// follow it; a 5-byte payload gives 8. The closing CRC is a 0 placeholder until Serialize runs. If
// an append fails, the frame is cleared so that no half-built one is left.
ApplicationPacket::ApplicationPacket(MemoryManagerInterface &allocator, PROTOCOL_TYPE protocol, u8 packetNumber,
                                     u8 packetCount, const u8 *payload, size_t size)
    : PacketInterface(allocator, size + kApplicationFrameOverheadBytes)
{
    const u8 header[6] = {0x02, 0xA1, protocol, static_cast<u8>(size + 3), packetCount, packetNumber};
    if (!m_own.Append(header, sizeof header) || !m_own.Insert(CRC8(header, sizeof header))
        || !m_own.Append(payload, size) || !m_own.Insert(0))
        m_own.Clear();
}

// Length and closing CRC are worked out from the current size, so this has to run after the
// payload changes. A 13-byte frame gets length 8. The length is stored first because the CRC
// covers it.
ByteArray &ApplicationPacket::Serialize()
{
    ByteArray &frame = *m_data;
    if (frame.GetSize() >= kApplicationFrameOverheadBytes) {
        frame[3] = static_cast<u8>(frame.GetSize() - 5);
        frame[frame.GetSize() - 1] = CRC8(frame.GetData(), frame.GetSize() - 1);
    }
    return frame;
}

// Grows the frame and moves the closing byte to the new end, so the added bytes land between the
// old payload and the CRC. The length and CRC values stay as they were until Serialize.
bool ApplicationPacket::AddPayload(const u8 *bytes, size_t n)
{
    ByteArray &frame = *m_data;
    if (frame.GetSize() < kApplicationFrameOverheadBytes)
        return false;
    const size_t end = frame.GetSize() - 1;
    const u8 last = frame[end];
    if (!frame.Resize(frame.GetSize() + n))
        return false;
    if (bytes && n)
        std::memcpy(frame.GetData() + end, bytes, n);
    frame[end + n] = last;
    return true;
}

void ApplicationPacket::fillPayload(const u8 *header, size_t headerSize, const u8 *rest, size_t restSize)
{
    // A failed construction leaves a cleared frame with payload size 0. The callers pass at least
    // 2 header bytes, so the sizes differ and nothing is written.
    if (GetPayloadSize() != headerSize + restSize)
        return;
    u8 *payload = m_data->GetData() + kApplicationHeaderBytes;
    std::memcpy(payload, header, headerSize);
    if (rest && restSize)
        std::memcpy(payload + headerSize, rest, restSize);
    Serialize();
}

size_t ApplicationPacket::GetPayloadSize() const
{
    const size_t length = m_data->GetSize();
    return length >= kApplicationFrameOverheadBytes ? length - kApplicationFrameOverheadBytes : 0;
}

const u8 *ApplicationPacket::GetPayload() const
{
    return m_data->GetSize() >= kApplicationHeaderBytes ? m_data->GetData() + kApplicationHeaderBytes : nullptr;
}

bool ApplicationPacket::VerifyHeaderChecksum() const
{
    const ByteArray &frame = *m_data;
    return frame.GetSize() >= kApplicationHeaderBytes && frame[0] == 0x02 && frame[1] == 0xA1
           && frame[6] == CRC8(frame.GetData(), 6);
}

bool ApplicationPacket::VerifyPayloadChecksum() const
{
    const ByteArray &frame = *m_data;
    return frame.GetSize() >= 1 && frame[frame.GetSize() - 1] == CRC8(frame.GetData(), frame.GetSize() - 1);
}

Command::Command(MemoryManagerInterface &allocator, APPLICATION_COMMANDS id, COMMAND_TYPE type,
                 const u8 *parameters, size_t n, u8 destination)
    : ApplicationPacket(allocator, PROTOCOL_TYPE_COMMAND, 0, 1, nullptr, kCommandHeaderBytes + n)
{
    // The payload is filled in place so that the header CRC covers the real length.
    const u8 header[kCommandHeaderBytes] = {destination, type, nextToken(), static_cast<u8>(id & 0xFF),
                                            static_cast<u8>(id >> 8)};
    fillPayload(header, sizeof header, parameters, n);
}

const u8 *Command::GetParameters() const
{
    return HasCommandHeader() ? GetPayload() + kCommandHeaderBytes : nullptr;
}

size_t Command::GetParametersSize() const
{
    return HasCommandHeader() ? GetPayloadSize() - kCommandHeaderBytes : 0;
}

void Command::ResetTokenCounter()
{
    g_tokenCounter = 0;
}

DataTransferPacket::DataTransferPacket(MemoryManagerInterface &allocator, u8 type, u8 destination, const u8 *data,
                                       size_t n)
    : ApplicationPacket(allocator, PROTOCOL_TYPE_DATA_TRANSFER, 0, 1, nullptr, 3 + n)
{
    const u8 header[3] = {type, destination, nextToken()};
    fillPayload(header, sizeof header, data, n);
}

const u8 *DataTransferPacket::GetDataTransferPacketPayload() const
{
    return GetPayloadSize() >= 3 ? GetPayload() + 3 : nullptr;
}

size_t DataTransferPacket::GetDataTransferPacketPayloadSize() const
{
    return GetPayloadSize() >= 3 ? GetPayloadSize() - 3 : 0;
}

Event::Event(MemoryManagerInterface &allocator, EVENT_ID id, const u8 *parameters, size_t n)
    : ApplicationPacket(allocator, PROTOCOL_TYPE_EVENT, 0, 1, nullptr, 2 + n)
{
    const u8 header[2] = {static_cast<u8>(id & 0xFF), static_cast<u8>(id >> 8)};
    fillPayload(header, sizeof header, parameters, n);
}

const u8 *Event::GetParameters() const
{
    return GetPayloadSize() >= 2 ? GetPayload() + 2 : nullptr;
}

size_t Event::GetParametersSize() const
{
    return GetPayloadSize() >= 2 ? GetPayloadSize() - 2 : 0;
}

// Hands out one parameter per call. A text trace has just one, the whole payload after the type
// byte. In the length-prefixed form the position moves only after a successful copy, so a
// parameter that could not be copied comes up again on the next call.
bool Trace::GetNextParameter(ByteArray &out)
{
    const size_t payloadSize = GetPayloadSize();
    if (payloadSize == 0)
        return false;
    const u8 *payload = GetPayload();
    if (GetType() == kTextTrace) {
        if (m_textTaken)
            return false;
        m_textTaken = true;
        return out.Copy(payload + 1, payloadSize - 1);
    }
    // Parameters start at payload offset 7, each behind a length byte. With lengths 2 and 4 the
    // offsets are 7, 10 and then 15.
    const size_t offset = 7 + m_position;
    if (offset >= payloadSize)
        return false;
    const size_t length = payload[offset];
    if (offset + 1 + length > payloadSize)
        return false;
    if (!out.Copy(payload + offset + 1, length))
        return false;
    m_position += length + 1;
    return true;
}

// Works on the raw array, not on an application payload. Parameters start at offset 3, each with
// one leading byte, a two-byte length and the data, so one with 4 data bytes moves the position by
// 7.
bool Trace::BB2GetNextParameter(ByteArray &out)
{
    const size_t size = m_data->GetSize();
    const size_t offset = 3 + m_bb2Position;
    // Testing offset against size first keeps the unsigned subtraction from wrapping.
    if (offset > size || size - offset < 3)
        return false;
    const u8 *record = m_data->GetData();
    const size_t length = HostUnsignedInteger16(record[offset + 1], record[offset + 2]);
    if (offset + 3 + length > size)
        return false;
    if (!out.Copy(record + offset + 3, length))
        return false;
    m_bb2Position += length + 3;
    return true;
}

const char *GetCommandName(u16 id)
{
    switch (id) {
    case 87: return "GET_RF_REGION";
    case 88: return "SET_RF_REGION";
    case 99: return "SET_PRODUCT_ID";
    case 100: return "GET_PRODUCT_ID";
    case 122: return "GET_APP_BOARD_TYPE";
    case 148: return "IS_BOOTLDR";
    case 225: return "SET_BOOT_SRC";
    case 255: return "SYSTEM_RESTART";
    case 316: return "IS_ALIVE";
    case 334: return "GET_EXT_STATUS";
    case 345: return "SET_TRANSMITTER_NAME";
    case 346: return "GET_TRANSMITTER_NAME";
    case 361: return "SET_BAUD_RATE";
    case 1001: return "CMD_SET_RIR_VERSION";
    case 1002: return "CMD_GET_RIR_VERSION";
    case 1007: return "CMD_SET_LOG_LVL";
    case 3000: return "START_QUICK_BURN";
    case 3001: return "IS_QUICK_BURN_SUPPORTED";
    default: return "UNKNOWN";
    }
}

// A limit of 256 leaves 248 payload bytes per frame. Limits of 8 or less fall back to 1, which
// keeps the divisor in ProcessPacket above zero.
FramePacketizer::FramePacketizer(MemoryManagerInterface &allocator, size_t maxFrameSize)
    : m_allocator(&allocator),
      m_maxPayload(maxFrameSize > kApplicationFrameOverheadBytes ? maxFrameSize - kApplicationFrameOverheadBytes : 1)
{
}

FramePacketizer::~FramePacketizer()
{
    dropFragment();
}

void FramePacketizer::dropFragment()
{
    DestroyObject(m_fragment, m_allocator);
    m_fragment = nullptr;
}

// Only a pointer to the packet is kept, so it must outlive the GetNextPacket calls. The count is
// rounded up: at 248 bytes each, a 500-byte payload takes 3 fragments of 248, 248 and 4.
u8 FramePacketizer::ProcessPacket(ApplicationPacket &packet)
{
    dropFragment();
    m_packet = &packet;
    m_index = 0;
    const size_t size = packet.GetPayloadSize();
    const size_t count = size / m_maxPayload + (size % m_maxPayload ? 1 : 0);
    m_count = count > 255 ? 0 : static_cast<u8>(count);
    return m_count;
}

ApplicationPacket *FramePacketizer::GetNextPacket()
{
    if (!m_packet || m_index >= m_count)
        return nullptr;
    // An unsplit packet is returned itself and stays the caller's.
    if (m_count == 1) {
        ++m_index;
        return m_packet;
    }
    dropFragment();
    const size_t offset = size_t(m_index) * m_maxPayload;
    const size_t remaining = m_packet->GetPayloadSize() - offset;
    const size_t size = remaining < m_maxPayload ? remaining : m_maxPayload;
    m_fragment = new (m_allocator) ApplicationPacket(*m_allocator, static_cast<PROTOCOL_TYPE>(m_packet->GetProtocol()),
                                                     m_index, m_count, m_packet->GetPayload() + offset, size);
    if (m_fragment && !m_fragment->IsValid())
        dropFragment();
    // The index moves on even if the fragment could not be built, so a null before the announced
    // count is reached means failure, not the end.
    ++m_index;
    return m_fragment;
}

FrameDepacketizer::FrameDepacketizer(MemoryManagerInterface &allocator)
    : m_allocator(&allocator), m_emptyBytes(allocator), m_empty(allocator, m_emptyBytes)
{
}

FrameDepacketizer::~FrameDepacketizer()
{
    dropAccumulated();
}

void FrameDepacketizer::dropAccumulated()
{
    DestroyObject(m_accumulated, m_allocator);
    m_accumulated = nullptr;
}

// Returns true once a whole packet is available. Frame 0 restarts the assembly, and each later
// fragment must follow by exactly one, so a repeated fragment also discards what was gathered.
bool FrameDepacketizer::ProcessPacket(const ApplicationPacket &frame)
{
    const u8 number = frame.GetPacketNumber();
    const u8 count = frame.GetPacketCount();
    m_complete = nullptr;
    if (number == 0)
        dropAccumulated();
    if (count == 1) {
        if (number != 0)
            return false;
        // A single-frame packet is not copied; this pointer is good only while the caller's frame
        // lives.
        m_complete = &frame;
        return true;
    }
    if (number == 0) {
        m_accumulated = new (m_allocator)
            ApplicationPacket(*m_allocator, static_cast<PROTOCOL_TYPE>(frame.GetProtocol()), 0, 1, frame.GetPayload(),
                              frame.GetPayloadSize());
        if (m_accumulated && !m_accumulated->IsValid())
            dropAccumulated();
        if (!m_accumulated)
            return false;
        m_count = count;
        m_protocol = frame.GetProtocol();
        m_expectedNumber = 1;
    } else {
        if (!m_accumulated || number != m_expectedNumber || count != m_count || frame.GetProtocol() != m_protocol) {
            dropAccumulated();
            return false;
        }
        if (!m_accumulated->AddPayload(frame.GetPayload(), frame.GetPayloadSize())) {
            dropAccumulated();
            return false;
        }
        ++m_expectedNumber;
    }
    return number + 1 == count;
}

// Before the last fragment this gives the part joined so far, so the result of ProcessPacket
// decides whether it may be used. With nothing at hand it refers to an empty packet.
const ApplicationPacket &FrameDepacketizer::GetAccumulatedApplicationPacket() const
{
    if (m_complete)
        return *m_complete;
    return m_accumulated ? *m_accumulated : m_empty;
}
