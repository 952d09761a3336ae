#pragma once

#include <QByteArray>
#include <QMap>

// Writers of the radio upgrade files the tests send: Intel HEX application
// and refresh images, and MAC images.
namespace RadioImages {

// One Intel HEX record line (without its LF), checksum included.
QByteArray hexRecord(int type, quint16 address, const QByteArray &data);

// data at base as an Intel HEX text: an extended linear address record
// when base has an upper half, data records of recordBytes, the end-of-file
// record when endRecord, lines ended by LF (the last one only with finalLf).
QByteArray hexImage(quint32 base, const QByteArray &data, int recordBytes = 16, bool endRecord = true,
                    bool finalLf = true);

// The flash that data at base leaves: address to byte.
QMap<quint32, quint8> flashOf(quint32 base, const QByteArray &data);

// A bootloader refresh image of the embedded form: a leading LF, the
// extended address 0x0800, records data records of at most 16 bytes with
// bytes data bytes from 0x08005800 on, a start address, the end-of-file
// record and a final LF. The data are a pattern from seed.
QByteArray refreshImage(int records, int bytes, quint8 seed);
QByteArray refreshImageData(int bytes, quint8 seed);
// The two of the embedded sizes.
QByteArray refreshImageRx();
QByteArray refreshImageTx();

// A MAC image: section 1 of l1 bytes, section 2 of l2, the daemon body of
// l3; every byte a pattern that never starts a controller frame.
QByteArray macImage(quint32 l1, quint32 l2, int l3);

} // namespace RadioImages
