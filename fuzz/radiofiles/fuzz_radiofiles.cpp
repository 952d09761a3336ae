// Feeds arbitrary files to the radio library's file readers, the files an
// update package or the application folder brings: the trace-definition
// files (loaded, then used to render traces), the XML tokenizer, and a whole
// RIR image through the RIR upgrade, its sections burned into a stand-in
// radio that acknowledges every command. The first byte picks the reader;
// for the upgrade the second is the side the radio reports.
#include "device/clock.h"
#include "radio/applicationpacket.h"
#include "radio/internalabl.h"
#include "radio/xmlparser.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>

namespace {

class StepClock : public Clock
{
public:
    qint64 nowMs() override { return m_now; }
    void sleepMs(qint64 ms) override { m_now += qMax<qint64>(ms, 1); }
    bool waitMs(QWaitCondition &, QMutex &, qint64 ms) override
    {
        m_now += qMax<qint64>(ms, 1);
        return false;
    }

private:
    qint64 m_now = 1000000;
};

const uint8_t *g_file = nullptr;
size_t g_fileSize = 0;
u8 g_side = 0;
InternalABL *g_abl = nullptr;
MemoryManager *g_memory = nullptr;

uint64_t readFile(uint64_t offset, u8 *buffer, uint64_t size, void *)
{
    if (offset >= g_fileSize)
        return 0;
    const uint64_t n = qMin<uint64_t>(size, g_fileSize - offset);
    std::memcpy(buffer, g_file + offset, size_t(n));
    return n;
}

// Answers every application command at once: a read with one byte (the
// side), a write with its acknowledgement.
size_t acknowledge(const u8 *frame, size_t size, void *)
{
    if (!g_abl || size < kApplicationFrameOverheadBytes + kCommandHeaderBytes || frame[0] != 0x02 || frame[1] != 0xA1
        || frame[2] != PROTOCOL_TYPE_COMMAND)
        return size;
    const u8 *request = frame + kApplicationHeaderBytes;
    const u8 type = request[1] == COMMAND_TYPE_READ ? COMMAND_TYPE_READ_RESPONSE : COMMAND_TYPE_WRITE_DONE;
    const u8 answer[kCommandHeaderBytes + 1] = {0x00, type, request[2], request[3], request[4], g_side};
    const size_t n = type == COMMAND_TYPE_READ_RESPONSE ? sizeof answer : kCommandHeaderBytes;
    ApplicationPacket packet(*g_memory, PROTOCOL_TYPE_COMMAND, 0, 1, answer, n);
    ByteArray &bytes = packet.Serialize();
    if (bytes.GetData() && bytes.GetSize())
        g_abl->DeviceDataReceivedCallback(bytes.GetData(), bytes.GetSize());
    return size;
}

struct Library {
    StepClock clock;
    MemoryManager memory;
    LockFactory locks;
    EventManager events;
    InternalABL *abl;
    Library()
    {
        Clock::setInstance(&clock);
        g_memory = &memory;
        const PSA psa(&locks, &events, &memory, nullptr, 0, acknowledge, nullptr, nullptr, nullptr, nullptr, nullptr);
        abl = new InternalABL(psa, DEVICE_APPLICATION);
        g_abl = abl;
    }
    ~Library() { delete abl; }
};

// Application traces carry their definition's id (LE16) after the header,
// MAC records theirs (BE16) first; these ask for ids 1 to 4 with argument
// bytes of every kind.
void renderTraces(InternalABL &abl)
{
    static const u8 kTrace[] = {0x02, 0xA1, 0x01, 0x16, 0x01, 0x00, 0x1F, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                                0x04, 0x01, 0x05, 0x02, 0xFF, 0xFE, 0x01, 0x07, 0x04, 0x00, 0x00, 0x00, 0x41, 0xE0};
    static const u8 kRecord[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00,
                                 0x01, 0x41, 0x42, 0x00};
    char line[512];
    for (u8 id = 1; id <= 4; ++id) {
        u8 frame[sizeof kTrace];
        std::memcpy(frame, kTrace, sizeof frame);
        frame[7] = id;
        abl.FormatTrace(frame, sizeof frame, line, sizeof line);
        abl.FormatTrace(frame, 12, line, 24);
        u8 record[sizeof kRecord];
        std::memcpy(record, kRecord, sizeof record);
        record[1] = id;
        abl.FormatBB2Trace(record, sizeof record, line, sizeof line);
        abl.FormatBB2Trace(record, 4, line, 9);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Library library;
    if (size < 2)
        return 0;
    g_file = data + 2;
    g_fileSize = size - 2;
    g_side = data[1];
    Command::ResetTokenCounter();
    switch (data[0] % 3) {
    case 0:
        library.abl->LoadTraceFile(readFile);
        library.abl->BB2LoadTraceFile(readFile);
        renderTraces(*library.abl);
        break;
    case 1: {
        XmlParser parser(nullptr);
        for (size_t i = 0; i < g_fileSize; ++i) {
            const int event = parser.Deserialize(char(g_file[i]));
            if (event != XML_EVENT_NONE && std::memchr(parser.GetData(), 0, kXmlTokenBytes) == nullptr)
                abort();
            if (event == XML_EVENT_ERROR)
                break;
        }
        break;
    }
    case 2: {
        UPGRADE_ERROR_CODES code{};
        library.abl->RirFirmwareUpgrade(readFile, code);
        break;
    }
    }
    u8 buffer[300];
    u16 got = 0;
    for (u8 key : {RESPONSE_EVENT, DATA_PACKET_EVENT, OPERATION_STATUS_EVENT, DATA_TRANSFER_EVENT, NOTIFICATION_EVENT})
        library.events.WaitForEventWithParams(key, 0, buffer, sizeof buffer, got);
    return 0;
}
