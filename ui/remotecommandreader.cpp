/*
 * Cuts a client's byte stream into messages. feed() loops over one arrival in one of three states:
 * passing over an oversize body, collecting the four length bytes, or collecting the rest of the
 * message. The state lives in buffer and skipping between calls, so each stream needs its own
 * reader and its bytes must come in order.
 */
#include "ui/remotecommandreader.h"

namespace {

constexpr quint8 kFirstClass = 0x10;
constexpr quint8 kLastClass = 0x12;
// A valid message carries at least the class and a.
constexpr quint32 kMinValidLength = 6;

// Goes through unsigned bytes, so a byte above 0x7F is not sign-extended, and works for any
// alignment. The bytes 06 01 00 00 give 6 + 256 = 262.
quint32 littleEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const quint8 *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

} // namespace

bool RemoteCommandReader::isMessageValid(const char *message, int length)
{
    if (!message || length < int(kMinValidLength))
        return false;
    if (littleEndian32(message) != quint32(length))
        return false;
    const quint8 cls = quint8(message[kLengthBytes]);
    return cls >= kFirstClass && cls <= kLastClass;
}

const char *RemoteCommandReader::textOf(Result::Kind kind)
{
    switch (kind) {
    case Result::SizeError:
        return "Failed size of data check\n";
    case Result::ProtocolError:
        return "Failed DoskManager Protocol\n";
    case Result::Message:
        break;
    }
    return "";
}

void RemoteCommandReader::feed(const char *data, int length, QList<Result> *results)
{
    int at = 0;
    while (at < length) {
        if (skipping > 0) {
            const int n = int(qMin<quint32>(skipping, quint32(length - at)));
            skipping -= quint32(n);
            at += n;
            continue;
        }
        if (buffer.size() < kLengthBytes) {
            const int n = qMin(kLengthBytes - int(buffer.size()), length - at);
            buffer.append(data + at, n);
            at += n;
            if (buffer.size() < kLengthBytes)
                return;
            const quint32 total = littleEndian32(buffer.constData());
            // A length of 5 passes here but fails isMessageValid() once complete, so it is
            // reported as a ProtocolError, not a SizeError.
            if (total < kMinLength || total > kMaxLength) {
                // Nothing tells where the next message starts: what arrived
                // with this one goes too.
                results->append({Result::SizeError, QByteArray()});
                buffer.clear();
                return;
            }
            // A total of 132 leaves a body of 128, which still fits; 133 leaves 129, so 129 bytes
            // are skipped.
            if (total - kLengthBytes > quint32(kMaxBodyBytes)) {
                // Too long for the worker; its bytes are passed over, so the
                // message after it is read from its own start.
                results->append({Result::SizeError, QByteArray()});
                buffer.clear();
                skipping = total - kLengthBytes;
            }
            // Back to the loop test, since the arrival may end right after the header; the header
            // stays in buffer or skipping is set.
            continue;
        }
        // The length is decoded again from the header kept in buffer, so a message spread over
        // several arrivals needs no extra field.
        const int total = int(littleEndian32(buffer.constData()));
        const int n = qMin(total - int(buffer.size()), length - at);
        buffer.append(data + at, n);
        at += n;
        if (buffer.size() < total)
            return;
        // The body handed on starts with the class byte; the length field is dropped.
        if (isMessageValid(buffer.constData(), total))
            results->append({Result::Message, buffer.mid(kLengthBytes)});
        else
            results->append({Result::ProtocolError, QByteArray()});
        buffer.clear();
    }
}
