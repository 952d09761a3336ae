// Feeds arbitrary reply bytes to both controller reply parsers the way
// dude_send_cmd does: the stream cut into reads of at most the read buffer,
// the strict parser living across the reads of one exchange, the lenient one
// judging each read alone. The answer buffer is exactly the room the caller
// gives, so a copy past it is an AddressSanitizer report. Also checks that a
// frame we build is read back whole by the strict parser.
#include "device/dudeframe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte()
    {
        return at < size ? data[at++] : 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    const uint8_t flags = in.byte();
    const quint8 cmd = in.byte();
    // Room as the caller's respLen: usually 0..1023, now and then negative.
    int room = (in.byte() << 8 | in.byte()) % DudeFrame::kReadBufferBytes;
    if (flags & 0x80)
        room = -room;
    const bool giveRoom = !(flags & 0x40);
    const bool giveResp = !(flags & 0x20);
    const size_t chunk = size_t(in.byte()) * 4 + 1; // 1..1021, below the read buffer
    const uint8_t *stream = data + in.at;
    const size_t streamSize = size - in.at;

    std::vector<quint8> strictResp(size_t(room > 0 ? room : 0));
    const int strictRoom = room;
    DudeFrame::StrictParser strict(cmd, giveResp ? strictResp.data() : nullptr, giveRoom ? &strictRoom : nullptr);
    for (size_t offset = 0; offset < streamSize; offset += chunk) {
        const int n = int(streamSize - offset < chunk ? streamSize - offset : chunk);
        if (!strict.complete() && strict.feed(stream + offset, n)) {
            if (giveRoom && strict.length() > strictRoom)
                abort();
        }
        std::vector<quint8> lenientResp(size_t(room > 0 ? room : 0));
        int lenientRoom = room;
        const bool matched = DudeFrame::parseLenient(stream + offset, n, cmd, giveResp ? lenientResp.data() : nullptr,
                                                     giveRoom ? &lenientRoom : nullptr);
        if (matched && giveResp && giveRoom && room > 0) {
            if (lenientRoom < 0 || lenientRoom > room || lenientRoom > qMax(0, n - DudeFrame::kHeaderBytes))
                abort();
            if (lenientRoom > 0 && std::memcmp(lenientResp.data(), stream + offset + DudeFrame::kHeaderBytes,
                                               size_t(lenientRoom)) != 0)
                abort();
        }
    }

    // A frame we build with this data comes back whole, in any cut.
    const int dataLen = int(streamSize < 600 ? streamSize : 600);
    const QByteArray frame = DudeFrame::buildFrame(cmd, stream, dataLen);
    std::vector<quint8> back(static_cast<size_t>(dataLen));
    const int backRoom = dataLen;
    DudeFrame::StrictParser reader(cmd, back.data(), &backRoom);
    bool done = false;
    for (int offset = 0; offset < frame.size() && !done; offset += int(chunk)) {
        const int n = qMin(int(chunk), frame.size() - offset);
        done = reader.feed(reinterpret_cast<const quint8 *>(frame.constData()) + offset, n);
    }
    if (!done || reader.length() != dataLen || (dataLen > 0 && std::memcmp(back.data(), stream, size_t(dataLen)) != 0))
        abort();
    for (int packetSize : {DudeFrame::kSmallPacketBytes, DudeFrame::kLargePacketBytes}) {
        QByteArray joined;
        for (const QByteArray &piece : DudeFrame::packetise(frame, packetSize, flags & 1))
            joined += piece;
        if (!joined.startsWith(frame))
            abort();
    }
    return 0;
}
