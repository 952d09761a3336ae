#pragma once

#include <QByteArray>
#include <QList>

// The reading side of the remote-command protocol for one client socket.
// A message is a 4-byte little-endian length L (the whole message, the
// field included), then the class byte, a, b and the data. The socket hands
// the reader whatever arrived; the reader keeps what belongs to an
// unfinished message and reports each whole one in order, however the
// stream was cut into segments. It never holds more than one message header
// and the worker's body buffer.
class RemoteCommandReader
{
public:
    static constexpr quint32 kMinLength = 5;
    static constexpr quint32 kMaxLength = 999999;
    // The worker keeps a body in a buffer of this size.
    static constexpr int kMaxBodyBytes = 128;
    static constexpr int kLengthBytes = 4;

    struct Result
    {
        enum Kind {
            Message,      // a valid message: body is bytes 4 to L - 1
            SizeError,    // "Failed size of data check\n"
            ProtocolError // "Failed DoskManager Protocol\n"
        };
        Kind kind;
        QByteArray body;
    };

    // Takes the bytes of one arrival and appends the result of every
    // message they complete, in order.
    void feed(const char *data, int length, QList<Result> *results);

    // Bytes kept for the message under way (its header and body so far).
    int bufferedBytes() const { return int(buffer.size()); }

    // L at least 6, the first four bytes equal to length, class 0x10 to 0x12.
    static bool isMessageValid(const char *message, int length);

    static const char *textOf(Result::Kind kind);

private:
    QByteArray buffer;
    // Bytes of an oversize body still to be passed over as they arrive.
    quint32 skipping = 0;
};
