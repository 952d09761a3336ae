/*
 * Packs files into one byte buffer as back-to-back records and walks that buffer to count or
 * unpack them. A record is a little-endian header (data size, info, name length), the name, the
 * data, and a checksum over everything before it. There is no index or record count, so both walks
 * find the next record from the sizes in the current one. Appending adds to whatever the buffer
 * already holds.
 */
#include "catalogue/vtarchive.h"

#include <QtEndian>

namespace {

constexpr int kHeaderBytes = 7; // S (4), info (2), N (1)
constexpr int kChecksumBytes = 4;

// Bytes of one record of name length n and data size s, or -1 when it does
// not fit in `left` bytes. 64-bit so that no stated size can overflow.
qint64 recordBytes(quint32 s, quint8 n, qint64 left)
{
    // The sum is at most 4294967295 + 255 plus the overhead, which would wrap in 32 bits and could
    // pass as a small record.
    const qint64 total = qint64(s) + qint64(n) + filepackage::kRecordOverheadBytes;
    return total > left ? -1 : total;
}

// Sum over one block, with unsigned 32-bit arithmetic: wrapping modulo 2^32
// keeps the low 16 bits exact, which is all the checksum keeps. For bytes
// b0..bL-1 entering with s1, s2: s1 += sum(b), s2 += L*s1 + sum((L-i)*b_i).
constexpr int kChunkBytes = 16;

void sumChunks(const uchar *p, qint64 chunks, quint32 &s1, quint32 &s2)
{
    for (qint64 c = 0; c < chunks; ++c, p += kChunkBytes) {
        quint32 plain = 0;
        quint32 weighted = 0;
        for (int i = 0; i < kChunkBytes; ++i) {
            plain += p[i];
            weighted += quint32(kChunkBytes - i) * p[i];
        }
        // s2 has to come first: its formula needs s1 as it was on entering the block.
        s2 += quint32(kChunkBytes) * s1 + weighted;
        s1 += plain;
    }
}

} // namespace

// Continues from the value in sum (s1 in the low half, s2 in the high half), so data can be summed
// in pieces, in order, starting from 0. Bytes 1, 2 give s1 = 3 and s2 = 1 + 3 = 4, so 0x00040003.
quint32 filepackage::Fletcher32Checksum(const uchar *bytes, int length, quint32 &sum)
{
    quint32 s1 = sum & 0xFFFF;
    quint32 s2 = sum >> 16;
    if (length > 0) {
        const qint64 chunks = length / kChunkBytes;
        sumChunks(bytes, chunks, s1, s2);
        for (qint64 i = chunks * kChunkBytes; i < length; ++i) {
            s1 += bytes[i];
            s2 += s1;
        }
    }
    sum = (s2 & 0xFFFF) << 16 | (s1 & 0xFFFF);
    return sum;
}

void filepackage::AppendFile(const fileAndInfo &file)
{
    const QByteArray name = file.filename.toUtf8();
    const int n = name.size();
    Q_ASSERT(n <= 255); // callers keep names short
    // Kept as an offset, not a pointer, since growing the buffer may move it.
    const int start = buffer.size();
    uchar header[kHeaderBytes];
    qToLittleEndian<quint32>(quint32(file.data.size()), header);
    qToLittleEndian<quint16>(quint16(file.info), header + 4);
    header[6] = uchar(n);
    buffer.reserve(start + kRecordOverheadBytes + n + file.data.size());
    buffer.append(reinterpret_cast<const char *>(header), kHeaderBytes);
    buffer.append(name.constData(), quint8(n));
    buffer.append(file.data);
    quint32 sum = 0;
    Fletcher32Checksum(reinterpret_cast<const uchar *>(buffer.constData()) + start, buffer.size() - start, sum);
    uchar trailer[kChecksumBytes];
    qToLittleEndian<quint32>(sum, trailer);
    buffer.append(reinterpret_cast<const char *>(trailer), kChecksumBytes);
}

void filepackage::AppendFiles(const QList<fileAndInfo> &files)
{
    for (const fileAndInfo &file : files)
        AppendFile(file);
}

bool filepackage::UnappendFiles(QList<fileAndInfo> &files) const
{
    const qint64 total = buffer.size();
    if (total == 0)
        return false;
    const uchar *base = reinterpret_cast<const uchar *>(buffer.constData());
    qint64 p = 0;
    while (p < total) {
        const qint64 left = total - p;
        // Checked before the header is read, so a short tail is never read past its end.
        if (left < kRecordOverheadBytes)
            return false;
        const uchar *rec = base + p;
        const quint32 s = qFromLittleEndian<quint32>(rec);
        const quint8 n = rec[6];
        const qint64 bytes = recordBytes(s, n, left);
        if (bytes < 0)
            return false;

        fileAndInfo file;
        file.info = qFromLittleEndian<quint16>(rec + 4);
        file.filename = QString::fromLatin1(reinterpret_cast<const char *>(rec + kHeaderBytes), n);
        file.data = QByteArray(reinterpret_cast<const char *>(rec + kHeaderBytes + n), int(s));
        // Appended before its checksum is checked: on failure the list keeps the earlier records
        // and the bad one.
        files.append(std::move(file));

        const int summed = int(bytes - kChecksumBytes);
        quint32 sum = 0;
        Fletcher32Checksum(rec, summed, sum);
        if (sum != qFromLittleEndian<quint32>(rec + summed))
            return false;
        p += bytes;
    }
    return true;
}

// Checks sizes but not checksums. An empty buffer gives true with count 0, whereas UnappendFiles
// refuses it; on failure count holds the records that fitted.
bool filepackage::TotalFilesInPackage(int &count) const
{
    count = 0;
    const qint64 total = buffer.size();
    const uchar *base = reinterpret_cast<const uchar *>(buffer.constData());
    qint64 p = 0;
    while (p < total) {
        const qint64 left = total - p;
        if (left < kRecordOverheadBytes)
            return false;
        const uchar *rec = base + p;
        const qint64 bytes = recordBytes(qFromLittleEndian<quint32>(rec), rec[6], left);
        if (bytes < 0)
            return false;
        ++count;
        p += bytes;
    }
    return true;
}
