/*
 * Generates firmware image bytes from a seeded arithmetic pattern and wraps them either as Intel
 * HEX text or as a binary layout with length fields. hexRecord() formats each line for hexImage()
 * and refreshImage(), which differ in how they split data into records. Nothing is random or
 * stored, so equal arguments give equal images and a test can recompute the expected content.
 */
#include "radioimages.h"

#include <QtEndian>

namespace RadioImages {

namespace {

constexpr quint32 kRefreshBase = 0x08005800;

QByteArray pattern(int bytes, quint8 seed)
{
    QByteArray b(bytes, '\0');
    // The step of 13 is odd, so 256 bytes run through all values; i >> 8 then shifts each
    // following block by one, so byte 256 is seed + 1 and neighbouring blocks differ.
    for (int i = 0; i < bytes; ++i)
        b[i] = char(quint8(seed + i * 13 + (i >> 8)));
    return b;
}

} // namespace

QByteArray hexRecord(int type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    // The length field is one byte, so data may hold at most 255 bytes.
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    // The two's complement makes all bytes sum to 0 modulo 256. For type 4 with data 08 00 the sum
    // is 0x0E, the checksum F2 and the line :020000040800F2.
    bytes.append(char(quint8(-sum)));
    return ':' + bytes.toHex().toUpper();
}

QByteArray hexImage(quint32 base, const QByteArray &data, int recordBytes, bool endRecord, bool finalLf)
{
    QList<QByteArray> lines;
    quint32 upper = 0;
    for (int at = 0; at < data.size(); at += recordBytes) {
        const quint32 address = base + quint32(at);
        // A data record carries just 16 address bits, so a new upper half needs its own record
        // first. From base 0x0800FFF0 with 16-byte records, the second one starts at 0x08010000
        // and gets a fresh type 4 record.
        if (address >> 16 != upper) {
            upper = address >> 16;
            QByteArray u(2, '\0');
            qToBigEndian<quint16>(quint16(upper), u.data());
            lines.append(hexRecord(4, 0, u));
        }
        lines.append(hexRecord(0, quint16(address & 0xFFFF), data.mid(at, recordBytes)));
    }
    if (endRecord)
        lines.append(hexRecord(1, 0, QByteArray()));
    QByteArray text = lines.join('\n');
    if (finalLf)
        text.append('\n');
    return text;
}

QMap<quint32, quint8> flashOf(quint32 base, const QByteArray &data)
{
    QMap<quint32, quint8> flash;
    for (int i = 0; i < data.size(); ++i)
        flash.insert(base + quint32(i), quint8(data[i]));
    return flash;
}

QByteArray refreshImageData(int bytes, quint8 seed)
{
    // Must use the same pattern as refreshImage(), so that equal bytes and seed give the data
    // inside that image.
    return pattern(bytes, seed);
}

QByteArray refreshImage(int records, int bytes, quint8 seed)
{
    const QByteArray data = pattern(bytes, seed);
    // Records of 16 bytes, the short ones last, so the sizes add up.
    const int shortBytes = records * 16 - bytes;
    QList<QByteArray> lines;
    lines.append(hexRecord(4, 0, QByteArray::fromHex("0800")));
    int at = 0;
    for (int r = 0; r < records; ++r) {
        const int n = r >= records - shortBytes ? 15 : 16;
        lines.append(hexRecord(0, quint16((kRefreshBase + quint32(at)) & 0xFFFF), data.mid(at, n)));
        at += n;
    }
    lines.append(hexRecord(5, 0, QByteArray::fromHex("08005801")));
    lines.append(hexRecord(1, 0, QByteArray()));
    return '\n' + lines.join('\n') + '\n';
}

QByteArray refreshImageRx()
{
    return refreshImage(244, 3886, 0x21);
}

QByteArray refreshImageTx()
{
    return refreshImage(272, 4350, 0x42);
}

QByteArray macImage(quint32 l1, quint32 l2, int l3)
{
    auto block = [](int n, quint8 seed) {
        QByteArray b = pattern(n, seed);
        for (char &c : b) {
            if (quint8(c) == 0x12 || quint8(c) == 0xAA)
                c = char(0x5A);
        }
        return b;
    };
    auto descriptor = [&](quint32 length, quint8 seed) {
        QByteArray d = block(27, seed);
        // Bytes 19 to 22 of the 27-byte descriptor carry the length of the section that follows,
        // low byte first.
        qToLittleEndian<quint32>(length, d.data() + 19);
        return d;
    };
    QByteArray image;
    image += block(6, 1) + descriptor(l1, 2) + block(int(l1), 3);
    image += block(6, 4) + descriptor(l2, 5) + block(int(l2), 6);
    // These 33 bytes match the 6 + 27 ahead of each section but carry no length, so the image is
    // 99 + l1 + l2 + l3 bytes long.
    image += block(33, 7) + block(l3, 8);
    return image;
}

} // namespace RadioImages
