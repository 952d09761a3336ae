#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Splits the controller's IN stream into its frames 12 34, type, length
// (big-endian u16), payload. Lengths 1 to 511 pass; any other length drops
// the frame and the parser waits for the next 0x12. Fixed buffers, no
// allocation per byte.
class VornaStreamParser
{
public:
    static constexpr size_t kPayloadBytes = 512;
    // Type 0 frames carry the radio's application bytes; the others MAC
    // (BB2) trace bytes.
    using PayloadSink = std::function<void(const uint8_t *payload, size_t size)>;
    using TraceByteSink = std::function<void(uint8_t byte)>;

    VornaStreamParser(PayloadSink application, TraceByteSink trace);

    void Feed(uint8_t byte);
    void Feed(const uint8_t *bytes, size_t size);
    void Reset();

private:
    uint8_t m_state = 0;
    uint16_t m_count = 0;
    uint8_t m_payload[kPayloadBytes] = {};
    uint16_t m_length = 0;
    uint8_t m_type = 0;
    PayloadSink m_application;
    TraceByteSink m_trace;
};

// Collects MAC trace records B7, frame byte (0xBB or 0xAA), channel (below 4),
// record bytes, D9; a record is complete when the B7 of the next one arrives
// (a D9 followed by anything else was record data).
class Bb2TraceParser
{
public:
    static constexpr size_t kRecordBytes = 512;
    using RecordSink = std::function<void(const uint8_t *record, size_t size)>;

    explicit Bb2TraceParser(RecordSink sink);

    void Feed(uint8_t byte);
    void Reset();

private:
    bool append(uint8_t byte);

    uint8_t m_state = 0;
    uint8_t m_record[kRecordBytes] = {};
    uint16_t m_count = 0;
    uint8_t m_channel = 0;
    uint8_t m_frame = 0;
    bool m_endMarker = false;
    RecordSink m_sink;
};
