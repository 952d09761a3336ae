/*
 * Builds request frames, cuts them into USB packets and recognises replies, working on bytes alone
 * with no I/O or locks. A request goes through buildFrame and then forEachPacket, which the
 * exchange calls directly and packetise uses to collect the pieces. Replies take one of two ways:
 * StrictParser carries its state from read to read and checks the trailer, while parseLenient
 * decides on a single read and does not. In both, the caller's room bounds what is stored.
 * Radio_WrapPacket is separate and puts a similar header, without a trailer, around radio data.
 */
#include "device/dudeframe.h"

#include <cstring>

namespace DudeFrame {

QByteArray buildFrame(quint8 cmd, const quint8 *data, int len)
{
    if (!data || len < 0)
        len = 0;
    if (len > kMaxDataBytes)
        return QByteArray();
    // The zero fill also supplies the two trailer bytes, which are not written again below.
    QByteArray frame(len + kFrameOverheadBytes, '\0');
    quint8 *f = reinterpret_cast<quint8 *>(frame.data());
    f[0] = kMagic0;
    f[1] = kMagic1;
    f[2] = cmd;
    // High byte first: 300 data bytes give 01 2C.
    f[3] = quint8((len >> 8) & 0xFF);
    f[4] = quint8(len & 0xFF);
    if (len > 0)
        std::memcpy(f + kHeaderBytes, data, size_t(len));
    return frame;
}

QVector<QByteArray> packetise(const QByteArray &frame, int packetSize, bool padTo8)
{
    QVector<QByteArray> packets;
    forEachPacket(frame, packetSize, padTo8, [&packets](const quint8 *bytes, int count) {
        // The final zero-length packet arrives with count 0 and is kept as an empty array, so it
        // still counts as a packet.
        packets.append(count ? QByteArray(reinterpret_cast<const char *>(bytes), count) : QByteArray());
        return true;
    });
    return packets;
}

// Only the pointer to the room is kept, and feed reads it afresh for each length field. The caller
// must leave that value alone until the reply is complete, as dude_send_cmd does.
StrictParser::StrictParser(quint8 cmd, quint8 *resp, const int *room)
    : m_cmd(cmd)
    , m_resp(room ? resp : nullptr)
    , m_room(room)
{
}

// States 0 and 1 look for 12 and 34, 2 checks the command, 3 and 4 take the length, 5 the data, 6
// and 7 the two zeros of the trailer. Once complete, further calls return true and consume
// nothing.
bool StrictParser::feed(const quint8 *bytes, int count)
{
    for (int i = 0; i < count && !m_complete; ++i) {
        const quint8 b = bytes[i];
        switch (m_state) {
        case 0:
            if (b == kMagic0)
                m_state = 1;
            break;
        case 1:
            // Bytes between 0x12 and 0x34 are skipped.
            if (b == kMagic1)
                m_state = 2;
            break;
        case 2:
            m_state = (b == m_cmd) ? 3 : 0;
            break;
        case 3:
            m_length = quint16(b << 8);
            m_state = 4;
            break;
        case 4:
            m_length = quint16(m_length + b);
            // A reply too long for the room, say 3 bytes into 2, is dropped before any byte is
            // stored, and the search for a header resumes with the next byte.
            if (m_room && *m_room < m_length) {
                m_state = 0;
            } else {
                m_count = 0;
                // Without data the trailer follows at once; state 5 needs at least one byte
                // outstanding, or its run would be 0 and the index would step back.
                m_state = (m_length == 0) ? 6 : 5;
            }
            break;
        case 5: {
            // The data bytes as one run: as many as this read holds.
            const int run = qMin(count - i, int(m_length - m_count));
            if (m_resp)
                std::memcpy(m_resp + m_count, bytes + i, size_t(run));
            m_count = quint16(m_count + run);
            // The loop's own ++i accounts for the last byte of the run: a run of 4 from index 5
            // sets i to 8, and the loop goes on at 9.
            i += run - 1;
            if (m_count == m_length)
                m_state = 6;
            break;
        }
        case 6:
            // A wrong trailer byte discards the reply, though its data already lies in resp until
            // a later reply overwrites it.
            m_state = (b == 0x00) ? 7 : 0;
            break;
        case 7:
            if (b == 0x00)
                m_complete = true;
            else
                m_state = 0;
            break;
        }
    }
    return m_complete;
}

bool parseLenient(const quint8 *read, int count, quint8 cmd, quint8 *resp, int *room)
{
    // Fewer than three bytes cannot hold the header being matched.
    if (!read || count < 3)
        return false;
    if (read[0] != kMagic0 || read[1] != kMagic1 || read[2] != cmd)
        return false;
    if (resp && room && *room > 0) {
        // A read of 3 or 4 bytes can match but has no full length field, so it counts as declaring
        // no data and *room becomes 0.
        const int declared = count >= kHeaderBytes ? (read[3] << 8 | read[4]) : 0;
        const int delivered = qMax(0, count - kHeaderBytes);
        // With 10 bytes declared, room for 16 and 4 delivered, 4 are copied. Taking the declared
        // length into account also keeps the trailer out of the data.
        const int copied = qMin(declared, qMin(*room, delivered));
        if (copied > 0)
            std::memcpy(resp, read + kHeaderBytes, size_t(copied));
        *room = copied;
    }
    return true;
}

} // namespace DudeFrame

quint8 *Radio_WrapPacket(quint8 type, const quint8 *data, quint16 len, quint8 *out, quint16 *outLen)
{
    // The sum is made in int, where it cannot wrap at 16 bits: 65530 passes and 65531 is refused.
    if (!out || (len > 0 && !data) || int(len) + DudeFrame::kHeaderBytes > 0xFFFF)
        return nullptr;
    out[0] = DudeFrame::kMagic0;
    out[1] = DudeFrame::kMagic1;
    out[2] = type;
    out[3] = quint8(len >> 8);
    out[4] = quint8(len & 0xFF);
    if (len > 0)
        std::memcpy(out + DudeFrame::kHeaderBytes, data, len);
    if (outLen)
        *outLen = quint16(len + DudeFrame::kHeaderBytes);
    return out;
}
