/*
 * Exercises the package format from its outer layers down to single records, with the checksum,
 * cipher and zlib helpers beneath it. An archive is the letters VTFP, an encryption byte, a
 * compression byte and the records; writing compresses and then encrypts, so reading goes the
 * other way and walks the records last. The tests build input, often without the archive writer,
 * and damage one layer at a time. A broken layer or layout yields no files, whereas a failed
 * checksum returns false but keeps the records read so far, the damaged one included.
 */
#include "catalogue/vtarchive.h"
#include "support/packagebuilder.h"

#include <QFile>
#include <QtTest>

#include <zlib.h>

namespace {

// The record of a file "a" holding "abc" with info word 0.
const QByteArray kRecordA = QByteArray::fromHex("03000000000001616162638B01F403");

// Writes the six leading bytes without checking them, so that tests can state method numbers the
// reader must refuse, such as 2 or 255.
QByteArray header(int encryption, int compression)
{
    QByteArray h("VTFP");
    h.append(char(encryption));
    h.append(char(compression));
    return h;
}

// The source tree is found through an environment variable that the test run must set. A file that
// cannot be opened comes back as an empty array, which externalArchive checks first so that a
// wrong path is not taken for a decoding failure.
QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("DOSK_TEST_SOURCE_DIR") + QStringLiteral("/tests/catalogue/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A zlib stream made by zlib itself, independently of our helpers.
QByteArray rawZlib(const QByteArray &in)
{
    // compress2 reads the capacity from size and replaces it with the length written. The buffer
    // therefore starts at the worst-case bound and is cut afterwards; uncut, it would carry
    // uninitialised bytes after the stream.
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
              uLong(in.size()), Z_DEFAULT_COMPRESSION);
    out.resize(int(size));
    return out;
}

// Encrypts the way an archive does for a password: UTF-8 bytes, no salt, a count of 1. These must
// match the archive code, or the encrypted cases would fail in the cipher before reaching what
// they test. Failure gives an empty array.
QByteArray aesEncrypt(const QString &password, const QByteArray &plain)
{
    AES256 aes;
    QByteArray out;
    if (!aes.Initialize(password.toUtf8(), nullptr, 1) || !aes.Encrypt(plain, out))
        return QByteArray();
    return out;
}

} // namespace

class TestVtArchive : public QObject
{
    Q_OBJECT

private slots:
    void checksum();
    void recordLayout();
    void externalArchive();
    void externalWrongPassword();
    void plainRecord();
    void rejected_data();
    void rejected();
    void damagedDataKeepsRecord();
    void oversizedRecordSizes_data();
    void oversizedRecordSizes();
    void totalFiles();
    void methodBytes();
    void roundTrip_data();
    void roundTrip();
    void fromFilesRejectsUnknownMethods();
    void fileCountCap();
    void namesKeepEveryByte();
    void trailingBytesAfterZlibStream();
    void wrongPasswordFailsInCipher();
    void aesLifecycle();
    void zlibHelpers();
    void zlibCap();
};

void TestVtArchive::checksum()
{
    // For the bytes 97, 98 and 99 the first sum runs 97, 195, 294, and the second adds those up to
    // 586 and goes into the upper 16 bits. The result is both returned and left in the reference
    // argument.
    quint32 sum = 0;
    QCOMPARE(filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>("abc"), 3, sum), (586u << 16) | 294u);
    QCOMPARE(sum, (586u << 16) | 294u);

    // Carries on from the sum it is given, in any split of the bytes.
    const QByteArray data = PackageBuilder::image(100003, 7);
    quint32 whole = 0;
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>(data.constData()), data.size(), whole);
    quint32 parts = 0;
    // 17 is odd, so the second call starts at an odd offset; an algorithm that took the bytes in
    // pairs would come out differently.
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>(data.constData()), 17, parts);
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>(data.constData()) + 17, data.size() - 17, parts);
    QCOMPARE(parts, whole);

    // Against the byte-by-byte definition, modulo 65536.
    quint32 s1 = 0;
    quint32 s2 = 0;
    // The modulus 65536 divides 2^32, so 32-bit sums that wrap before being reduced still give the
    // same result. With 65535 they would not.
    for (char c : data) {
        s1 = (s1 + uchar(c)) % 65536;
        s2 = (s2 + s1) % 65536;
    }
    QCOMPARE(whole, (s2 << 16) | s1);

    // A zero or negative length must leave the running sum as it is, not reset it.
    quint32 unchanged = 0x12345678;
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>("x"), 0, unchanged);
    QCOMPARE(unchanged, 0x12345678u);
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>("x"), -5, unchanged);
    QCOMPARE(unchanged, 0x12345678u);
}

void TestVtArchive::recordLayout()
{
    filepackage p;
    // The 15 bytes are the data size in four bytes, low byte first, two bytes of info, one byte of
    // name length, the name, the data and a four-byte checksum, so 11 bytes are fixed. The
    // checksum covers all bytes before it: the sums here are 395 and 1012, or 0x018B and 0x03F4.
    p.AppendFile(fileAndInfo{0, QStringLiteral("a"), QByteArray("abc")});
    QCOMPARE(p.buffer, kRecordA);

    // Only the low 16 bits of info are stored.
    filepackage q;
    q.AppendFile(fileAndInfo{0x12345, QStringLiteral("a"), QByteArray("abc")});
    QList<fileAndInfo> files;
    QVERIFY(q.UnappendFiles(files));
    QCOMPARE(files.at(0).info, 0x2345);
}

void TestVtArchive::externalArchive()
{
    // Made by Python's zlib and the openssl command line (fixtures/make_external.sh).
    const QByteArray archive = fixture(QStringLiteral("external.vtfp"));
    QVERIFY(!archive.isEmpty());
    QList<fileAndInfo> files;
    QVERIFY(VTArchiveToFiles(QStringLiteral("fixture-pass"), archive, files));
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.at(0).filename, QStringLiteral("packageinfo.json"));
    QCOMPARE(files.at(0).info, 0x1234);
    QCOMPARE(files.at(0).data, QByteArray(R"({"packagetype":"upgrade","packageversion":"9.8.7"})"));
    QCOMPARE(files.at(1).filename, QStringLiteral("image.bin"));
    // Info is read back unsigned: 0xBEEF is 48879, where a signed 16-bit read would give -16657.
    QCOMPARE(files.at(1).info, 0xBEEF);
    QCOMPARE(files.at(1).data.size(), 3000);
    // The pattern steps by 7 and wraps at 256: byte 36 is 255 and byte 37 is 6.
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(uchar(files.at(1).data.at(i)), uchar((i * 7 + 3) % 256));
    QCOMPARE(files.at(2).filename, QStringLiteral("empty.txt"));
    QVERIFY(files.at(2).data.isEmpty());

    // Our writer produces the very same bytes.
    QByteArray ours;
    // Equal bytes require repeatable encryption, without a random salt or IV, and the compression
    // level used for the fixture. Changing either would fail here even while roundTrip still
    // passed.
    QVERIFY(VTArchiveFromFiles(QStringLiteral("fixture-pass"), files, ours, VTA_ENCRYPTION_AES256,
                               VTA_COMPRESSION_ZLIB));
    QCOMPARE(ours, archive);
}

void TestVtArchive::externalWrongPassword()
{
    const QByteArray archive = fixture(QStringLiteral("external.vtfp"));
    QList<fileAndInfo> files;
    // This differs from the right password in the case of one letter.
    QVERIFY(!VTArchiveToFiles(QStringLiteral("fixture-pasS"), archive, files));
    QVERIFY(files.isEmpty());
    QVERIFY(!VTArchiveToFiles(QString(), archive, files));
    QVERIFY(files.isEmpty());
}

void TestVtArchive::plainRecord()
{
    QList<fileAndInfo> files;
    // With encryption byte 0 the password plays no part.
    QVERIFY(VTArchiveToFiles(QStringLiteral("ignored"), header(0, 0) + kRecordA, files));
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).filename, QStringLiteral("a"));
    QCOMPARE(files.at(0).data, QByteArray("abc"));
    QCOMPARE(files.at(0).info, 0);

    // Appends to what the list holds.
    QVERIFY(VTArchiveToFiles(QString(), header(0, 0) + kRecordA + kRecordA, files));
    // One file comes from the first call and two from the second, so a caller that reuses a list
    // has to clear it.
    QCOMPARE(files.size(), 3);
}

void TestVtArchive::rejected_data()
{
    QTest::addColumn<QByteArray>("archive");

    const QByteArray zlibEmpty = rawZlib(QByteArray());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("six bytes, no payload") << header(0, 0);
    // There is a payload now, but it is far shorter than the 11 bytes of the smallest record.
    QTest::newRow("one payload byte") << header(0, 0) + QByteArray(1, '\0');
    QTest::newRow("bad magic") << QByteArray("VTFQ") + QByteArray(2, '\0') + kRecordA;
    QTest::newRow("lower-case magic") << QByteArray("vtfp") + QByteArray(2, '\0') + kRecordA;
    QTest::newRow("encryption 2") << header(2, 0) + kRecordA;
    QTest::newRow("encryption 255") << header(255, 0) + kRecordA;
    QTest::newRow("compression 2") << header(0, 2) + kRecordA;
    // The payload decrypts correctly with this password, which leaves the compression byte as the
    // reason for refusal.
    QTest::newRow("aes then compression 2") << header(1, 2) + aesEncrypt(QStringLiteral("pw"), kRecordA);
    // The first record is whole, yet it must not be delivered: the layout has to hold to the very
    // end before a file reaches the list.
    QTest::newRow("four stray bytes") << header(0, 0) + kRecordA + QByteArray("abcd");
    // Eleven bytes remain for the second record, enough for the smallest possible one but not for
    // this one, which needs 15.
    QTest::newRow("last record lacks checksum") << header(0, 0) + kRecordA + kRecordA.left(kRecordA.size() - 4);
    // Inflating succeeds but gives zero bytes, and an archive without a record is refused.
    QTest::newRow("empty zlib stream") << header(0, 1) + zlibEmpty;
    QTest::newRow("aes over empty zlib stream") << header(1, 1) + aesEncrypt(QStringLiteral("pw"), zlibEmpty);
    // The stream opens with a valid zlib header, so the failure comes from the compressed data
    // after it.
    QTest::newRow("zlib damaged") << header(0, 1) + QByteArray("\x78\x9c\xff\xff\xff\xff", 6);
    QTest::newRow("zlib truncated") << header(0, 1) + rawZlib(kRecordA).left(8);
    // In this row and the next the cipher is given 15 bytes, which is no multiple of its 16-byte
    // block: first a cut block, then the record left unencrypted.
    QTest::newRow("aes truncated block") << header(1, 0) + aesEncrypt(QStringLiteral("pw"), kRecordA).left(15);
    QTest::newRow("aes plain payload") << header(1, 0) + kRecordA;
}

void TestVtArchive::rejected()
{
    QFETCH(QByteArray, archive);
    QList<fileAndInfo> files;
    QVERIFY(!VTArchiveToFiles(QStringLiteral("pw"), archive, files));
    // A rejected package yields no file at all.
    QVERIFY(files.isEmpty());
}

void TestVtArchive::damagedDataKeepsRecord()
{
    QByteArray damaged = kRecordA;
    // Data starts at offset 8, after seven bytes of sizes and info and a one-letter name, so
    // offset 9 is its second byte. The lengths stay right and the checksum alone fails.
    damaged[9] = 'X'; // "abc" -> "aXc"
    QList<fileAndInfo> files;
    // Unlike a broken layout, a checksum mismatch returns false with the record already in the
    // list. Callers must go by the return value, not by whether files arrived.
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 0) + damaged, files));
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).filename, QStringLiteral("a"));
    QCOMPARE(files.at(0).data, QByteArray("aXc"));

    // Records before the damaged one stay too.
    files.clear();
    // Reading stops at the damaged record, so the intact third one is not reached.
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 0) + kRecordA + damaged + kRecordA, files));
    QCOMPARE(files.size(), 2);
}

void TestVtArchive::oversizedRecordSizes_data()
{
    QTest::addColumn<quint32>("statedSize");
    QTest::addColumn<int>("nameLength");

    // A record takes 11 bytes plus name and data: 11 + 1 + 4 = 16, where 15 exist.
    QTest::newRow("one byte over") << 4u << 1;
    QTest::newRow("0xFFFFFFFF") << 0xFFFFFFFFu << 1;
    // 0xFFFFFFF5 + 11 is exactly 2^32, so a 32-bit sum would lose the stated size and keep just
    // the 255 name bytes. The lengths have to be added in a wider type.
    QTest::newRow("0xFFFFFFF5 (wraps to fit in 32 bits)") << 0xFFFFFFF5u << 255;
    // INT_MAX overflows a signed int once the fixed bytes are added, and 0x80000000 in the next
    // row is already negative when held in one.
    QTest::newRow("INT_MAX") << quint32(INT_MAX) << 0;
    QTest::newRow("0x80000000") << 0x80000000u << 0;
    QTest::newRow("name past end") << 0u << 200;
}

void TestVtArchive::oversizedRecordSizes()
{
    QFETCH(quint32, statedSize);
    QFETCH(int, nameLength);
    // Bytes 0 to 3 hold the size and byte 6 the name length. Patching them makes the checksum
    // stale too, but the list must stay empty, which shows that the lengths are refused first: a
    // mere mismatch would have kept the record.
    QByteArray rec = kRecordA;
    rec[0] = char(statedSize);
    rec[1] = char(statedSize >> 8);
    rec[2] = char(statedSize >> 16);
    rec[3] = char(statedSize >> 24);
    rec[6] = char(nameLength);
    QList<fileAndInfo> files;
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 0) + rec, files));
    QVERIFY(files.isEmpty());

    filepackage p;
    // Used directly, the record class is less strict than the archive reader. The count is the
    // number of whole records before the bad one, and UnappendFiles delivers those although it
    // returns false.
    p.buffer = kRecordA + rec;
    int count = -1;
    QVERIFY(!p.TotalFilesInPackage(count));
    QCOMPARE(count, 1);
    QVERIFY(!p.UnappendFiles(files));
    QCOMPARE(files.size(), 1);
}

void TestVtArchive::totalFiles()
{
    filepackage p;
    int count = -1;
    // Counting an empty buffer succeeds with 0 while extracting from it fails, so success of the
    // one does not promise the other.
    QVERIFY(p.TotalFilesInPackage(count));
    QCOMPARE(count, 0);
    QList<fileAndInfo> files;
    QVERIFY(!p.UnappendFiles(files)); // a package holds at least one file

    p.buffer = kRecordA + kRecordA + kRecordA;
    QVERIFY(p.TotalFilesInPackage(count));
    QCOMPARE(count, 3);
    // Without its last checksum byte the third record is incomplete; the two before it are still
    // counted.
    p.buffer.chop(1);
    QVERIFY(!p.TotalFilesInPackage(count));
    QCOMPARE(count, 2);
}

void TestVtArchive::methodBytes()
{
    // Six bytes with no payload are not an archive, so even legal method bytes give -1. One more
    // byte is enough, and "x" is no record, so an answer of 0 or 1 does not mean that the archive
    // can be read.
    QCOMPARE(VTArchiveEncryptionMethod(header(1, 1)), -1);
    QCOMPARE(VTArchiveCompressionMethod(header(1, 1)), -1);
    QCOMPARE(VTArchiveEncryptionMethod(header(1, 0) + "x"), 1);
    QCOMPARE(VTArchiveCompressionMethod(header(1, 0) + "x"), 0);
    QCOMPARE(VTArchiveEncryptionMethod(header(7, 1) + "x"), -1);
    QCOMPARE(VTArchiveCompressionMethod(header(0, 7) + "x"), -1);
}

void TestVtArchive::roundTrip_data()
{
    QTest::addColumn<int>("encryption");
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("password");

    QTest::newRow("aes+zlib") << 1 << 1 << QStringLiteral("s3cret");
    QTest::newRow("aes only") << 1 << 0 << QStringLiteral("s3cret");
    QTest::newRow("zlib only") << 0 << 1 << QString();
    QTest::newRow("plain") << 0 << 0 << QString();
    QTest::newRow("non-ASCII password") << 1 << 1 << QStringLiteral("pässwörd\u20ac");
    QTest::newRow("empty password") << 1 << 1 << QString();
}

void TestVtArchive::roundTrip()
{
    QFETCH(int, encryption);
    QFETCH(int, compression);
    QFETCH(QString, password);

    QList<fileAndInfo> in;
    // 0x10001 needs 17 bits and comes back as 1, which is why the comparison at the end masks the
    // info.
    in.append(fileAndInfo{0x10001, QStringLiteral("packageinfo.json"), QByteArray("{}")});
    // Larger than the pieces the reader works in, so records cross them.
    in.append(fileAndInfo{7, QStringLiteral("random.bin"), PackageBuilder::image(700001, 5)});
    in.append(fileAndInfo{0, QStringLiteral("pattern.rpd"), PackageBuilder::image(50000, 6, true)});
    in.append(fileAndInfo{0xFFFF, QStringLiteral("empty"), QByteArray()});
    // 255 is the longest name that the one-byte length can state.
    in.append(fileAndInfo{1, QString(255, QLatin1Char('n')), QByteArray("long name")});

    QByteArray archive;
    QVERIFY(VTArchiveFromFiles(password, in, archive, VTA_ENCRYPTION_METHOD(encryption),
                               VTA_COMPRESSION_METHOD(compression)));
    // The methods stand unencrypted ahead of the payload, so they can be read without the
    // password.
    QCOMPARE(VTArchiveEncryptionMethod(archive), encryption);
    QCOMPARE(VTArchiveCompressionMethod(archive), compression);

    QList<fileAndInfo> out;
    QVERIFY(VTArchiveToFiles(password, archive, out));
    QCOMPARE(out.size(), in.size());
    for (int i = 0; i < in.size(); ++i) {
        QCOMPARE(out.at(i).filename, in.at(i).filename);
        QCOMPARE(out.at(i).data, in.at(i).data);
        QCOMPARE(out.at(i).info, in.at(i).info & 0xFFFF);
    }
}

void TestVtArchive::fromFilesRejectsUnknownMethods()
{
    QList<fileAndInfo> in{fileAndInfo{0, QStringLiteral("a"), QByteArray("abc")}};
    QByteArray out("untouched");
    // Each call pairs one legal method with one out of range. Both have to be validated before
    // anything is written, or a failed call would destroy what the caller's array held.
    QVERIFY(!VTArchiveFromFiles(QString(), in, out, VTA_ENCRYPTION_METHOD(2), VTA_COMPRESSION_NONE));
    QVERIFY(!VTArchiveFromFiles(QString(), in, out, VTA_ENCRYPTION_NONE, VTA_COMPRESSION_METHOD(2)));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestVtArchive::fileCountCap()
{
    // Empty records are 11 bytes each: a few kilobytes of zlib stream could
    // otherwise expand into millions of list entries.
    const QByteArray empty = QByteArray::fromHex("0000000000000000000000");
    QByteArray records;
    // The checksum of zero bytes is itself zero, so eleven of them form a valid record with no
    // name and no data.
    for (int i = 0; i < kMaxPackageFiles; ++i)
        records += empty;
    QList<fileAndInfo> files;
    QVERIFY(VTArchiveToFiles(QString(), header(0, 1) + rawZlib(records), files));
    QCOMPARE(files.size(), kMaxPackageFiles);
    files.clear();
    // The cap is inclusive. One record more refuses the whole archive instead of handing over the
    // first kMaxPackageFiles, and the uncompressed path below has to apply the same limit.
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 1) + rawZlib(records + empty), files));
    QVERIFY(files.isEmpty());
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 0) + records + empty, files));
    QVERIFY(files.isEmpty());
}

void TestVtArchive::namesKeepEveryByte()
{
    // Found by fuzz_archive: a name holding NUL bytes lost everything from
    // the first NUL on. Each name byte is one Latin-1 character.
    const QByteArray records = QByteArray::fromBase64("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAADAABjiwH0Aw==").mid(1);
    QList<fileAndInfo> files;
    QVERIFY(!VTArchiveToFiles(QString(), header(0, 0) + records, files)); // last checksum is wrong
    QCOMPARE(files.size(), 3);
    // The length is passed because fromLatin1 would otherwise stop at the first NUL and give an
    // empty name. The record is there to compare because a checksum mismatch keeps it.
    QCOMPARE(files.at(2).filename, QString::fromLatin1("\0\0c", 3));

    filepackage p;
    // A record built by hand up to its checksum: size 1, info 0, a three-byte name and then the
    // single data byte.
    p.buffer = QByteArray::fromHex("0100000000000380FF61") + "d";
    quint32 sum = 0;
    filepackage::Fletcher32Checksum(reinterpret_cast<const uchar *>(p.buffer.constData()), p.buffer.size(), sum);
    // The checksum is stored low byte first and covers the bytes before it, so it has to be
    // computed before these appends lengthen the buffer.
    p.buffer.append(char(sum)).append(char(sum >> 8)).append(char(sum >> 16)).append(char(sum >> 24));
    files.clear();
    QVERIFY(VTArchiveToFiles(QString(), header(0, 0) + p.buffer, files));
    // The literal is split because "\xffa" would be read as one hex escape.
    QCOMPARE(files.at(0).filename, QString::fromLatin1("\x80\xff" "a", 3));
    // Widened through a signed char, this byte would become 0xFFFF.
    QCOMPARE(files.at(0).filename.at(1).unicode(), ushort(0xFF));
    QCOMPARE(files.at(0).data, QByteArray("d"));
}

void TestVtArchive::trailingBytesAfterZlibStream()
{
    // As zlib's own uncompress, bytes after the end of the stream are ignored.
    QList<fileAndInfo> files;
    QVERIFY(VTArchiveToFiles(QString(), header(0, 1) + rawZlib(kRecordA) + "junk", files));
    QCOMPARE(files.size(), 1);
    // A damaged record inside a compressed, encrypted stream spanning pieces.
    filepackage p;
    p.AppendFile(fileAndInfo{0, QStringLiteral("big"), PackageBuilder::image(600000, 2)});
    p.AppendFile(fileAndInfo{0, QStringLiteral("next"), QByteArray("x")});
    // The data of "big" begins at offset 10, after seven fixed bytes and the name, so this flips
    // one data bit and leaves the lengths right. Compression and encryption follow later, so both
    // outer layers are valid and the record checksum has to catch it.
    p.buffer[400000] = char(p.buffer[400000] ^ 1);
    files.clear();
    QVERIFY(!VTArchiveToFiles(QStringLiteral("pw"),
                              header(1, 1) + aesEncrypt(QStringLiteral("pw"), rawZlib(p.buffer)), files));
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).filename, QStringLiteral("big"));
}

void TestVtArchive::wrongPasswordFailsInCipher()
{
    // Without compression a wrong password used to reach the record walk
    // with garbage; the padding check now stops it in the cipher (a random
    // final block has valid padding about once in 256, and the record walk
    // and checksums then still refuse it).
    const QByteArray archive = PackageBuilder::standard(QStringLiteral("right"))
                                   .setMethods(VTA_ENCRYPTION_AES256, VTA_COMPRESSION_NONE)
                                   .build();
    int accepted = 0;
    // Each password gives another key and another chance of passing the padding check by luck. At
    // 1 in 256 over 64 tries that is about 0.25 expected passes, so the count may rest on the
    // record checks as well.
    for (int i = 0; i < 64; ++i) {
        QList<fileAndInfo> files;
        accepted += VTArchiveToFiles(QStringLiteral("wrong%1").arg(i), archive, files) ? 1 : 0;
    }
    QCOMPARE(accepted, 0);

    AES256 aes;
    QVERIFY(aes.Initialize(QByteArray("wrong"), nullptr, 1));
    QByteArray out("stale");
    QVERIFY(!aes.Decrypt(aesEncrypt(QStringLiteral("right"), QByteArray(1000, 'x')), out) || out.size() < 1000);
}

void TestVtArchive::aesLifecycle()
{
    AES256 aes;
    QVERIFY(!aes.IsInitialized());
    QByteArray out;
    QVERIFY(!aes.Encrypt(QByteArray("x"), out));
    // Sixteen bytes are a legal ciphertext length, so this fails for want of a key and not because
    // of its input.
    QVERIFY(!aes.Decrypt(QByteArray(16, 'x'), out));
    QVERIFY(!aes.Deinitialize());
    QVERIFY(aes.Initialize(QByteArray("pw"), nullptr, 1));
    QVERIFY(aes.IsInitialized());
    // A second Initialize on a ready object is refused; it is not taken as a change of key.
    QVERIFY(!aes.Initialize(QByteArray("pw"), nullptr, 1));

    // Each call is a fresh chain from the IV: the same input gives the same bytes.
    QByteArray a;
    QByteArray b;
    QVERIFY(aes.Encrypt(QByteArray("hello world"), a));
    QVERIFY(aes.Encrypt(QByteArray("hello world"), b));
    QCOMPARE(a, b);
    // Eleven bytes take 5 bytes of padding to fill the block.
    QCOMPARE(a.size(), 16);
    QByteArray plain;
    QVERIFY(aes.Decrypt(a, plain));
    QCOMPARE(plain, QByteArray("hello world"));
    QVERIFY(aes.Deinitialize());
    QVERIFY(!aes.IsInitialized());

    // With an explicit key and IV, and a salt.
    uchar key[32];
    uchar iv[16];
    for (int i = 0; i < 32; ++i)
        key[i] = uchar(i);
    for (int i = 0; i < 16; ++i)
        iv[i] = uchar(0xA0 + i);
    AES256 direct;
    QVERIFY(direct.Initialize(key, iv));
    QVERIFY(direct.Encrypt(QByteArray(32, 'z'), a));
    // 32 bytes already fill two blocks, yet a whole block of padding is added, because the last
    // byte has to tell how much to remove. The array held 16 bytes before, so 48 also shows that
    // Encrypt replaces its output and does not append to it.
    QCOMPARE(a.size(), 48);
    QVERIFY(direct.Decrypt(a, plain));
    QCOMPARE(plain, QByteArray(32, 'z'));

    const uchar salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AES256 salted;
    QVERIFY(salted.Initialize(QByteArray("pw"), salt, 3));
    QVERIFY(salted.Encrypt(QByteArray("x"), b));
    // The same password and text give other bytes once salt and count change, so the settings used
    // for writing have to be used for reading too.
    QVERIFY(b != aesEncrypt(QStringLiteral("pw"), QByteArray("x")));
}

void TestVtArchive::zlibHelpers()
{
    const QByteArray data = PackageBuilder::image(200000, 9, true) + PackageBuilder::image(1000, 3);
    QByteArray packed;
    ZLibCompress(data, packed);
    // The bare stream: what qCompress makes, without its length prefix.
    QCOMPARE(packed, qCompress(data, -1).mid(4));
    // This ties the helper to zlib's default level, on which the byte-for-byte comparison in
    // externalArchive also depends.
    QCOMPARE(packed, rawZlib(data));

    QByteArray copy = packed;
    QByteArray unpacked;
    QVERIFY(ZLibUncompress(copy, unpacked));
    QCOMPARE(unpacked, data);
    QCOMPARE(copy, packed);

    QByteArray damaged = packed;
    // A changed byte may break the compressed data or still inflate to something; in the second
    // case the Adler-32 at the end of the stream disagrees.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    QVERIFY(!ZLibUncompress(damaged, unpacked));
    // The array held the good result of the earlier call. Failure has to clear it, or old data
    // could pass for new.
    QVERIFY(unpacked.isNull());
    // All the compressed data is present and just the last byte of the four-byte Adler-32 is cut
    // off. A stream that does not reach its end is still a failure.
    QByteArray truncated = packed.left(packed.size() - 1);
    QVERIFY(!ZLibUncompress(truncated, unpacked));
    QByteArray empty;
    QVERIFY(!ZLibUncompress(empty, unpacked));
}

void TestVtArchive::zlibCap()
{
    // Keeps the default cap from falling below 1 GiB. The calls that follow pass their own smaller
    // caps, so the limit is reached without a huge buffer.
    QVERIFY(kMaxInflatedBytes >= qint64(1) << 30);
    // A small stream that inflates far beyond a (lowered) cap is refused,
    // one that ends exactly at it is taken.
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray bomb = rawZlib(zeros);
    // Under 2000 bytes of input stand for a mebibyte of output, so the input size cannot serve as
    // a limit and the output has to be counted while inflating.
    QVERIFY(bomb.size() < 2000);
    QByteArray out;
    QVERIFY(!ZLibUncompress(bomb.constData(), bomb.size(), out, (1 << 20) - 1));
    QVERIFY(out.isNull());
    QVERIFY(ZLibUncompress(bomb.constData(), bomb.size(), out, 1 << 20));
    QCOMPARE(out.size(), 1 << 20);
    // A cap of 0 means that no output is allowed, not that there is no limit.
    QVERIFY(!ZLibUncompress(bomb.constData(), bomb.size(), out, 0));

    // The archive applies the same cap to its record stream: one record
    // claiming 4 GiB, followed by zeros.
    const QByteArray records = QByteArray::fromHex("FFFFFFFF000000") + QByteArray(1 << 20, '\0');
    const QByteArray archive = header(1, 1) + aesEncrypt(QStringLiteral("pw"), rawZlib(records));
    QVERIFY(archive.size() < 4000);
    QList<fileAndInfo> files;
    // Seven header bytes and 1048576 zeros make 1048583, seven over this cap, so inflating is
    // refused. Under the larger cap below inflating succeeds, and the record walk refuses the
    // archive because the 4294967295 stated data bytes are not there.
    QVERIFY(!VTArchiveToFiles(QStringLiteral("pw"), archive, files, 1 << 20));
    QVERIFY(files.isEmpty());
    QVERIFY(!VTArchiveToFiles(QStringLiteral("pw"), archive, files, 1 << 30)); // ends inside the record
    QVERIFY(files.isEmpty());
    // A stream that inflates to exactly the cap is taken.
    filepackage p;
    p.AppendFile(fileAndInfo{0, QStringLiteral("z"), QByteArray(100000, '\0')});
    const QByteArray exact = header(0, 1) + rawZlib(p.buffer);
    // The buffer is 11 + 1 + 100000 = 100012 bytes. The cap is measured on the whole record
    // stream, names and checksums included, not on file data alone.
    QVERIFY(VTArchiveToFiles(QString(), exact, files, p.buffer.size()));
    // The accepted read added a file, which has to go before the empty list can show that the
    // refused read added none.
    files.clear();
    QVERIFY(!VTArchiveToFiles(QString(), exact, files, p.buffer.size() - 1));
    QVERIFY(files.isEmpty());
}

// No application object is made; reading files and environment variables works without one.
QTEST_APPLESS_MAIN(TestVtArchive)
#include "tst_vtarchive.moc"
