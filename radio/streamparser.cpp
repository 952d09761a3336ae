/*
 * Holds two state machines that take input byte by byte, so a frame or record may be split
 * anywhere between reads. VornaStreamParser passes a whole type 0 payload to its application sink
 * and the bytes of other frames singly to its trace sink; Bb2TraceParser builds records from
 * single bytes. Neither calls the other, so a sink has to connect them. Sinks run inside Feed, and
 * buffers they receive belong to the parser: use or copy the bytes before feeding more.
 */
#include "radio/streamparser.h"

namespace {
constexpr uint8_t kStart0 = 0x12;
constexpr uint8_t kStart1 = 0x34;
constexpr uint8_t kApplicationType = 0;
constexpr uint8_t kBb2Start = 0xB7;
constexpr uint8_t kBb2End = 0xD9;
constexpr uint8_t kBb2FrameA = 0xBB;
constexpr uint8_t kBb2FrameB = 0xAA;
constexpr uint8_t kBb2Channels = 4;
} // namespace

VornaStreamParser::VornaStreamParser(PayloadSink application, TraceByteSink trace)
    : m_application(std::move(application)), m_trace(std::move(trace))
{
}

void VornaStreamParser::Reset()
{
    m_state = 0;
    m_count = 0;
    m_length = 0;
    m_type = 0;
}

void VornaStreamParser::Feed(const uint8_t *bytes, size_t size)
{
    // A null pointer feeds nothing, whatever the size.
    for (size_t i = 0; bytes && i < size; ++i)
        Feed(bytes[i]);
}

void VornaStreamParser::Feed(uint8_t byte)
{
    switch (m_state) {
    case 0:
        if (byte == kStart0)
            m_state = 1;
        break;
    case 1:
        if (byte == kStart1)
            m_state = 2;
        break;
    case 2:
        m_type = byte;
        m_state = 3;
        break;
    case 3:
        // 01 2C is collected as 0x0100 here and becomes 0x012C, 300 bytes, in the next state.
        m_length = uint16_t(byte << 8);
        m_state = 4;
        break;
    case 4: {
        const uint8_t high = uint8_t(m_length >> 8);
        const uint16_t length = uint16_t(m_length | byte);
        // A high byte of at most 1 caps the length at 511, below the 512 of m_payload, so state 5
        // needs no bounds check of its own.
        if (high <= 1 && length != 0) {
            m_length = length;
            m_count = 0;
            m_state = 5;
        } else {
            m_state = 0;
        }
        break;
    }
    case 5:
        m_payload[m_count++] = byte;
        if (m_count >= m_length) {
            m_state = 0;
            if (m_type == kApplicationType) {
                if (m_application)
                    m_application(m_payload, m_length);
            } else if (m_trace) {
                for (uint16_t i = 0; i < m_length; ++i)
                    m_trace(m_payload[i]);
            }
        }
        break;
    default:
        m_state = 0;
        break;
    }
}

Bb2TraceParser::Bb2TraceParser(RecordSink sink) : m_sink(std::move(sink)) {}

void Bb2TraceParser::Reset()
{
    m_state = 0;
    m_count = 0;
    m_endMarker = false;
}

bool Bb2TraceParser::append(uint8_t byte)
{
    if (m_count >= kRecordBytes)
        return false;
    m_record[m_count++] = byte;
    return true;
}

void Bb2TraceParser::Feed(uint8_t byte)
{
    switch (m_state) {
    case 0:
        if (byte == kBb2Start) {
            // B7 BB 02 10 20 D9 B7 delivers 10 20: the frame byte and channel are stored apart and
            // not passed on.
            if (m_endMarker) {
                m_endMarker = false;
                if (m_sink)
                    m_sink(m_record, m_count);
            }
            m_count = 0;
            m_state = 1;
        } else if (m_endMarker) {
            // The D9 was record data.
            m_endMarker = false;
            // Both the held D9 and this byte need room. Past 512 the whole record is dropped and
            // state 0 looks for the next B7.
            if (m_count + 2u <= kRecordBytes) {
                append(kBb2End);
                append(byte);
                m_state = 3;
            } else {
                m_count = 0;
            }
        }
        break;
    case 1:
        if (byte == kBb2FrameA || byte == kBb2FrameB) {
            m_frame = byte;
            m_state = 2;
        } else {
            m_count = 0;
            m_state = 0;
        }
        break;
    case 2:
        m_count = 0;
        if (byte < kBb2Channels) {
            m_channel = byte;
            m_state = 3;
        } else {
            m_state = 0;
        }
        break;
    case 3:
        if (byte == kBb2End) {
            // The D9 is not appended yet; state 0 decides from the next byte whether it ended the
            // record.
            m_endMarker = true;
            m_state = 0;
        } else if (!append(byte)) {
            m_count = 0;
            m_state = 0;
        }
        break;
    default:
        m_state = 0;
        break;
    }
}
