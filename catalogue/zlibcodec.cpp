#include "catalogue/vtarchive.h"

#include <zlib.h>

#include <algorithm>

namespace {

// First guess of the inflated size; the buffer then grows geometrically.
constexpr qint64 kInitialInflateFactor = 4;
constexpr qint64 kMinInflateBytes = 64 * 1024;
// zlib takes its counts as uInt; feed it in slices that fit.
constexpr qint64 kMaxZlibSliceBytes = qint64(1) << 30;

} // namespace

void ZLibCompress(const QByteArray &in, QByteArray &out)
{
    ZLibCompress(in.constData(), in.size(), out);
}

bool ZLibCompress(const char *in, int length, QByteArray &out)
{
    out.clear();
    if (length < 0)
        return false;
    const uLong bound = compressBound(uLong(length));
    if (bound > uLong(INT_MAX))
        return false;
    out.resize(int(bound));
    uLongf produced = bound;
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &produced, reinterpret_cast<const Bytef *>(in),
                  uLong(length), Z_DEFAULT_COMPRESSION)
        != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(int(produced));
    return true;
}

bool ZLibUncompress(QByteArray &in, QByteArray &out)
{
    return ZLibUncompress(in.constData(), in.size(), out, kMaxInflatedBytes);
}

bool ZLibUncompress(const char *in, int length, QByteArray &out, qint64 maxBytes)
{
    out = QByteArray();
    if (length <= 0)
        return false;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;

    QByteArray buffer;
    maxBytes = std::max<qint64>(0, std::min(maxBytes, kMaxInflatedBytes));
    qint64 capacity = std::min(std::max(qint64(length) * kInitialInflateFactor, kMinInflateBytes), maxBytes);
    buffer.resize(int(capacity));
    qint64 produced = 0;
    qint64 consumed = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == capacity && capacity < maxBytes) {
            capacity = std::min(capacity * 2, maxBytes);
            buffer.resize(int(capacity));
        }
        // At the cap the output room is zero: inflate can then still finish
        // a stream whose last byte fits, and otherwise makes no progress.
        const qint64 inSlice = std::min(qint64(length) - consumed, kMaxZlibSliceBytes);
        const qint64 outSlice = std::min(capacity - produced, kMaxZlibSliceBytes);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in) + consumed);
        stream.avail_in = uInt(inSlice);
        stream.next_out = reinterpret_cast<Bytef *>(buffer.data() + produced);
        stream.avail_out = uInt(outSlice);
        rc = inflate(&stream, Z_NO_FLUSH);
        consumed += inSlice - stream.avail_in;
        produced += outSlice - stream.avail_out;
        // Z_OK always means progress; Z_BUF_ERROR means none is possible
        // (input ended inside the stream, or the cap is reached).
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return false;
    buffer.resize(int(produced));
    if (capacity - produced > kMinInflateBytes)
        buffer.squeeze();
    out = std::move(buffer);
    return true;
}
