#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Byte-level rules of the controller command protocol: the request frame, how
// it is cut into USB packets, and the two reply parsers. The exchange itself
// is DoskCommsThread::dude_send_cmd.
namespace DudeFrame {

constexpr quint8 kMagic0 = 0x12;
constexpr quint8 kMagic1 = 0x34;
constexpr quint8 kOutEndpoint = 0x02;
constexpr quint8 kInEndpoint = 0x81;
constexpr int kHeaderBytes = 5;
constexpr int kTrailerBytes = 2;
constexpr int kFrameOverheadBytes = kHeaderBytes + kTrailerBytes;
// The length field is 16 bits; longer data cannot be framed.
constexpr int kMaxDataBytes = 0xFFFF;
constexpr int kSmallPacketBytes = 64;
constexpr int kLargePacketBytes = 512;
// LPC55 controllers take OUT packets only in multiples of this.
constexpr int kLpcPacketAlignBytes = 8;
constexpr int kReadBufferBytes = 1024;

// 12 34 cmd n(BE16) data 00 00; no data when data is null or len <= 0.
// An empty array when len exceeds kMaxDataBytes.
QByteArray buildFrame(quint8 cmd, const quint8 *data, int len);

// The OUT packets of one frame: pieces of packetSize, the last one padded with
// zeros to a multiple of 8 when padTo8, and an empty (zero-length) packet
// after a frame that fills its last packet exactly.
QVector<QByteArray> packetise(const QByteArray &frame, int packetSize, bool padTo8);

// The same packets handed to send(const quint8 *bytes, int count) one by one,
// straight from the frame where no padding is needed (a command is sent for
// every 64-byte flash block, so copies add up); stops when send returns false.
template <typename Send>
void forEachPacket(const QByteArray &frame, int packetSize, bool padTo8, Send &&send)
{
    if (packetSize <= 0)
        return;
    const quint8 *bytes = reinterpret_cast<const quint8 *>(frame.constData());
    for (int at = 0; at < frame.size(); at += packetSize) {
        const int n = qMin(packetSize, frame.size() - at);
        if (padTo8 && n % kLpcPacketAlignBytes != 0) {
            QByteArray padded(reinterpret_cast<const char *>(bytes + at), n);
            padded.append(QByteArray(kLpcPacketAlignBytes - n % kLpcPacketAlignBytes, '\0'));
            if (!send(reinterpret_cast<const quint8 *>(padded.constData()), padded.size()))
                return;
        } else if (!send(bytes + at, n)) {
            return;
        }
    }
    if (!frame.isEmpty() && frame.size() % packetSize == 0)
        send(bytes + frame.size(), 0);
}

// The strict parser: a byte machine that lives for one exchange and finds the
// reply 12 34 cmd L data 00 00 anywhere in the stream. A reply whose length
// exceeds the room is passed over.
class StrictParser
{
public:
    // resp/room may be null; data is stored only when both are given, since
    // room is the only bound on resp.
    StrictParser(quint8 cmd, quint8 *resp, const int *room);

    // Feeds bytes; true once a matching reply is complete (the rest of the
    // bytes are then ignored).
    bool feed(const quint8 *bytes, int count);
    bool complete() const { return m_complete; }
    // Data length of the completed reply.
    int length() const { return m_length; }

private:
    quint8 m_cmd;
    quint8 *m_resp;
    const int *m_room;
    int m_state = 0;
    quint16 m_length = 0;
    quint16 m_count = 0;
    bool m_complete = false;
};

// The lenient parser: one read by itself matches when it starts 12 34 cmd.
// On a match with resp and room given and room > 0, copies the data (never
// more than the room, never more than the read delivered) and sets *room to
// the number of bytes copied. True on a match.
bool parseLenient(const quint8 *read, int count, quint8 cmd, quint8 *resp, int *room);

} // namespace DudeFrame

// Wraps radio API data for Vorna units: 12 34 type len(BE16) data, no
// trailer, into out (which holds len + 5 bytes); *outLen becomes len + 5.
// Returns out, or null when the wrapped length would not fit 16 bits.
quint8 *Radio_WrapPacket(quint8 type, const quint8 *data, quint16 len, quint8 *out, quint16 *outLen);
