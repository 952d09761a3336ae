// Drives the radio library's command engine with arbitrary answers: every
// request the library writes is answered at once with the next piece of the
// input, delivered through the receive path (the packet reader, reassembly
// and the response event) and then taken by the waiting command. The first
// byte picks how a piece is delivered (as raw bytes, or framed as a command
// answer with valid checksums so that the fuzzer reaches the answer's own
// fields) and which operation asks.
#include "device/clock.h"
#include "radio/applicationpacket.h"
#include "radio/internalabl.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Time moves only when the library sleeps or waits, so a missing answer
// times out at once.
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

struct Answers {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool framed = false;
    // The framed answers delivered, to check what a command returns.
    std::vector<std::pair<const uint8_t *, size_t>> delivered;
};

Answers g_answers;
InternalABL *g_abl = nullptr;
MemoryManager *g_memory = nullptr;

// Each piece: a length byte, then that many bytes.
size_t answerRequest(const u8 *, size_t size, void *)
{
    Answers &a = g_answers;
    if (a.at >= a.size)
        return size;
    const size_t n = qMin<size_t>(a.data[a.at++], a.size - a.at);
    const uint8_t *piece = a.data + a.at;
    a.at += n;
    if (!a.framed) {
        g_abl->DeviceDataReceivedCallback(piece, n);
        return size;
    }
    a.delivered.emplace_back(piece, n);
    ApplicationPacket frame(*g_memory, PROTOCOL_TYPE_COMMAND, 0, 1, piece, n);
    ByteArray &bytes = frame.Serialize();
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
        const PSA psa(&locks, &events, &memory, nullptr, 0, answerRequest, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
        abl = new InternalABL(psa, DEVICE_APPLICATION);
        g_abl = abl;
        g_memory = &memory;
    }
    ~Library() { delete abl; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Library library;
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    g_answers = {data + 5, size - 5, 0, bool(mode & 0x80), {}};
    // The first command's token is then always 0.
    Command::ResetTokenCounter();
    switch ((mode & 0x7F) % 5) {
    case 0:
    case 1: {
        const u16 id = u16(data[1] | data[2] << 8);
        const u8 type = (mode & 0x7F) % 5 == 0 ? COMMAND_TYPE_READ : COMMAND_TYPE_WRITE;
        const u8 params[3] = {data[3], data[4], 0x5A};
        // The reply buffer is exactly the room given.
        std::vector<u8> reply(data[3]);
        u16 replyLength = u16(reply.size());
        const int rc = library.abl->SendCommand(id, type, params, data[4] % 4, reply.empty() ? nullptr : reply.data(),
                                                replyLength, 100);
        if (rc == ABL_OK && replyLength > reply.size())
            abort();
        // A framed answer is returned as its parameters, after the 5-byte
        // command header.
        if (rc == ABL_OK && g_answers.framed) {
            bool found = false;
            for (const auto &piece : g_answers.delivered)
                found = found
                        || (piece.second >= 5 && piece.second - 5 == replyLength
                            && (replyLength == 0 || std::memcmp(piece.first + 5, reply.data(), replyLength) == 0));
            if (!found)
                abort();
        }
        break;
    }
    case 2: {
        DEVICE_TYPE type{};
        library.abl->GetDeviceType(type);
        break;
    }
    case 3: {
        bool inBootloader = false;
        library.abl->IsBootloader(inBootloader);
        break;
    }
    case 4: {
        std::vector<char> text(size_t(data[1] % 64) + 1);
        if (library.abl->GetRirVersion(text.data(), text.size()) == ABL_OK
            && std::memchr(text.data(), 0, text.size()) == nullptr)
            abort();
        break;
    }
    }
    ExtendedErrorInformation info;
    library.abl->GetExtendedErrorInfo(info);
    // Consume whatever the input latched, so every input starts afresh.
    u8 buffer[300];
    u16 got = 0;
    for (u8 key : {RESPONSE_EVENT, DATA_PACKET_EVENT, OPERATION_STATUS_EVENT, DATA_TRANSFER_EVENT, NOTIFICATION_EVENT})
        library.events.WaitForEventWithParams(key, 0, buffer, sizeof buffer, got);
    return 0;
}
