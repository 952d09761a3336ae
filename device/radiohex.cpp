/*
 * Splits a hex text image into lines and turns each into a checked binary record. checkImage is a
 * dry run over both steps: LineWalker hands out a line, parseRecord judges it, and the first bad
 * one ends the run. Nothing is copied by the walker, so the image has to outlive it and the lines
 * it returns.
 */
#include "device/radiohex.h"

#include <cstring>

namespace RadioHex {

namespace {

constexpr int kHeaderChars = 9; // ':' count(2) address(4) type(2)
constexpr int kExtendedAddressBytes = 2;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte at p (two hex digits), or -1.
int hexByte(const char *p)
{
    const int hi = hexDigit(p[0]);
    const int lo = hexDigit(p[1]);
    return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

bool isTrailingSpace(char c)
{
    return c == '\r' || c == ' ' || c == '\t';
}

} // namespace

bool parseRecord(const char *line, int length, Record *out)
{
    // The shortest record has 11 characters: the header and a checksum. This check lets the header
    // fields be read without further length tests.
    if (!line || !out || length < kHeaderChars + 2 || line[0] != ':')
        return false;
    const int count = hexByte(line + 1);
    if (count < 0 || count > kMaxDataBytes)
        return false;
    // A count of 16 needs 9 + 32 + 2 = 43 characters. Testing this first keeps the digit reads
    // below inside the line.
    const int needed = kHeaderChars + 2 * count + 2;
    if (length < needed)
        return false;
    for (int i = needed; i < length; ++i) {
        if (!isTrailingSpace(line[i]))
            return false;
    }
    const int addressHigh = hexByte(line + 3);
    const int addressLow = hexByte(line + 5);
    const int type = hexByte(line + 7);
    if (addressHigh < 0 || addressLow < 0 || type < 0)
        return false;
    // All bytes of a record, checksum included, add up to 0 modulo 256. For ":00000001FF" the sum
    // is 1, and 1 + 0xFF wraps to 0.
    quint8 sum = quint8(count + addressHigh + addressLow + type);
    for (int i = 0; i < count; ++i) {
        const int b = hexByte(line + kHeaderChars + 2 * i);
        if (b < 0)
            return false;
        // Data is stored before the checksum is known, so after a false return out->data may be
        // partly overwritten while type, address and count are unchanged.
        out->data[i] = quint8(b);
        sum = quint8(sum + b);
    }
    const int check = hexByte(line + kHeaderChars + 2 * count);
    if (check < 0 || quint8(sum + check) != 0)
        return false;
    if (type == kExtendedSegment || type > kStartLinear)
        return false;
    if (type == kExtendedLinear && count != kExtendedAddressBytes)
        return false;
    out->type = type;
    out->address = quint16(addressHigh << 8 | addressLow);
    out->count = count;
    return true;
}

// m_at is bounded by m_size, so m_size must stay declared before it. A null image counts as empty.
LineWalker::LineWalker(const char *image, qint64 size, qint64 offset)
    : m_image(image)
    , m_size(image ? qMax<qint64>(size, 0) : 0)
    , m_at(qBound<qint64>(0, offset, m_size))
{
}

bool LineWalker::next(const char **line, int *length)
{
    if (m_at >= m_size)
        return false;
    const char *start = m_image + m_at;
    const qint64 left = m_size - m_at;
    const void *lf = memchr(start, '\n', size_t(left));
    const qint64 n = lf ? static_cast<const char *>(lf) - start : left;
    *line = start;
    // A line longer than any record can be is cut here; it fails to parse.
    *length = int(qMin<qint64>(n, 4 * kMaxDataBytes));
    // Advances by the full line, not the cut length, so the next call starts behind the LF. A
    // final LF yields no extra empty line.
    m_at += lf ? n + 1 : n;
    return true;
}

bool checkImage(const char *image, qint64 size, qint64 offset, const char **why)
{
    LineWalker walker(image, size, offset);
    const char *line = nullptr;
    int length = 0;
    Record record;
    bool data = false;
    while (walker.next(&line, &length)) {
        if (!parseRecord(line, length, &record)) {
            if (why)
                *why = "a line that is not an acceptable record";
            return false;
        }
        if (record.type == kEndOfFile)
            break;
        data = data || record.type == kData;
    }
    // An image without data would leave the erased radio empty.
    if (!data && why)
        *why = "no data record";
    return data;
}

} // namespace RadioHex
