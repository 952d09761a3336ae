// The remote-command reader: an arbitrary byte stream, cut into arbitrary
// segments, as one client socket would deliver it. The first two bytes pick
// the cuts; the rest is the stream.
//
// Checks: a message handed over carries a body of 2 to 128 bytes and is a
// valid message; the reader never keeps more than a header and a body; and
// up to the first size error (which may drop the rest of its segment) the
// results are the same as for the stream in one piece.

#include "ui/remotecommandreader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using Results = QList<RemoteCommandReader::Result>;

void checkResults(const Results &results)
{
    for (const auto &r : results) {
        if (r.kind != RemoteCommandReader::Result::Message)
            continue;
        if (r.body.size() < 2 || r.body.size() > RemoteCommandReader::kMaxBodyBytes)
            abort();
        const quint32 total = quint32(r.body.size()) + RemoteCommandReader::kLengthBytes;
        QByteArray whole(4, '\0');
        for (int i = 0; i < 4; ++i)
            whole[i] = char(total >> (8 * i));
        whole += r.body;
        if (!RemoteCommandReader::isMessageValid(whole.constData(), int(whole.size())))
            abort();
    }
}

// Results up to and including the first size error.
Results untilFirstSizeError(const Results &results)
{
    Results out;
    for (const auto &r : results) {
        out.append(r);
        if (r.kind == RemoteCommandReader::Result::SizeError)
            break;
    }
    return out;
}

bool same(const Results &a, const Results &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].body != b[i].body)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    quint32 state = quint32(data[0]) << 8 | data[1];
    const char *stream = reinterpret_cast<const char *>(data + 2);
    const int length = int(size - 2);

    RemoteCommandReader cut;
    Results cutResults;
    int at = 0;
    while (at < length) {
        // A small generator picks each segment: mostly short, at times long.
        state = state * 1103515245u + 12345u;
        const int pick = int((state >> 16) & 0xFF);
        const int segment = qMin(length - at, pick < 200 ? pick % 9 : pick * 4);
        Results step;
        cut.feed(stream + at, segment, &step);
        if (cut.bufferedBytes() > RemoteCommandReader::kLengthBytes + RemoteCommandReader::kMaxBodyBytes)
            abort();
        cutResults += step;
        at += segment;
    }
    checkResults(cutResults);

    RemoteCommandReader whole;
    Results wholeResults;
    whole.feed(stream, length, &wholeResults);
    checkResults(wholeResults);
    if (!same(untilFirstSizeError(cutResults), untilFirstSizeError(wholeResults)))
        abort();
    return 0;
}
