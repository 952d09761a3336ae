// The buffered image reader: file order, short reads, progress reports.
#include "radio/bufferedreader.h"

#include <QtTest>

namespace {

struct Image {
    QByteArray bytes;
    int limit = -1; // most bytes one callback delivers; -1 no limit
    // The offset of each callback call, in order, so a test can tell a fresh read from bytes
    // served out of the buffer.
    QList<quint64> offsets;
};

// Stands in for a file. Requests at or past the end return 0, and that test must come before the
// subtraction below, which would otherwise wrap around because it is unsigned.
uint64_t readImage(uint64_t offset, u8 *buffer, uint64_t size, void *context)
{
    Image *image = static_cast<Image *>(context);
    image->offsets.append(offset);
    if (offset >= uint64_t(image->bytes.size()))
        return 0;
    uint64_t n = qMin<uint64_t>(size, uint64_t(image->bytes.size()) - offset);
    if (image->limit >= 0)
        n = qMin<uint64_t>(n, uint64_t(image->limit));
    memcpy(buffer, image->bytes.constData() + offset, size_t(n));
    return n;
}

// A callback that claims more than it was asked for.
uint64_t boastfulRead(uint64_t, u8 *buffer, uint64_t size, void *)
{
    memset(buffer, 0x11, size_t(size));
    return size + 1000;
}

// Keeps each report separately, so tests can check both the number of calls and the amounts.
struct Sink : ProgressInterface {
    void UpdateProgress(size_t bytes) override { reports.append(int(bytes)); }
    QList<int> reports;
};

} // namespace

class TestBufferedReader : public QObject
{
    Q_OBJECT

private slots:
    void deliversInFileOrder()
    {
        Image image;
        for (int i = 0; i < 3000; ++i)
            image.bytes.append(char(i * 13));
        BufferedReader reader(readImage, &image);
        QByteArray out;
        // Mixes sizes below, at and above 256. The first eight requests take 2035 bytes, so the
        // last one asks for 2000 and gets the remaining 965.
        const int sizes[] = {1, 256, 7, 256, 256, 1000, 3, 256, 2000};
        for (int size : sizes) {
            QByteArray chunk(size, 0);
            const size_t got = reader.Read(reinterpret_cast<u8 *>(chunk.data()), size_t(size));
            out.append(chunk.left(int(got)));
        }
        QCOMPARE(out, image.bytes);
        QCOMPARE(reader.GetFileOffset(), quint64(3000));
    }

    void shortReadStillReportsTheSizeAsked()
    {
        Image image;
        image.bytes = "abcd";
        Sink sink;
        BufferedReader reader(readImage, &image);
        reader.SetProgressUpdate(&sink);
        u8 buffer[10];
        QCOMPARE(reader.Read(buffer, 10), size_t(4));
        QCOMPARE(reader.GetFileOffset(), quint64(4));
        // Progress counts the 10 bytes asked for, although only 4 were delivered.
        QCOMPARE(sink.reports, QList<int>{10});

        reader.SetProgressEnable(false);
        reader.Read(buffer, 3);
        QCOMPARE(sink.reports.size(), 1);
        reader.SetProgressEnable(true);
        // The image is already used up, so this read delivers nothing and still adds a report.
        // Removing the sink with nullptr stops the reports even though progress stays enabled.
        reader.Read(buffer, 2);
        QCOMPARE(sink.reports.size(), 2);
        reader.SetProgressUpdate(nullptr);
        reader.Read(buffer, 2);
        QCOMPARE(sink.reports.size(), 2);
    }

    void skipAndSeek()
    {
        Image image;
        image.bytes = "0123456789";
        BufferedReader reader(readImage, &image);
        reader.SetFileOffset(7);
        // Only 3 bytes remain after offset 7, so Skip returns 3 and stops at the end.
        QCOMPARE(reader.Skip(5), size_t(3));
        QCOMPARE(reader.GetFileOffset(), quint64(10));
        QCOMPARE(reader.Skip(0), size_t(0));
        reader.SetFileOffset(2);
        u8 buffer[3];
        QCOMPARE(reader.Read(buffer, 3), size_t(3));
        // Seeking back must cause a new callback at offset 2, not reuse what was buffered before.
        QCOMPARE(image.offsets.last(), quint64(2));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 3), QByteArray("234"));
    }

    void callbackCannotOverfill()
    {
        BufferedReader reader(boastfulRead, nullptr);
        u8 buffer[300];
        // The callback claims 1000 bytes more than requested. The count has to be limited to the
        // request, or the result and the offset would run ahead: 256 + 10 must give 266.
        QCOMPARE(reader.Read(buffer, 256), size_t(256));
        QCOMPARE(reader.Read(buffer, 10), size_t(10));
        QCOMPARE(reader.GetFileOffset(), quint64(266));
    }
};

QTEST_GUILESS_MAIN(TestBufferedReader)
#include "tst_bufferedreader.moc"
