#include "catalogue/vtarchive.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kContainerHeaderBytes = 6;
constexpr int kMinArchiveBytes = kContainerHeaderBytes + 1;
constexpr int kPasswordRounds = 1;
constexpr char kMagic[4] = {'V', 'T', 'F', 'P'};

// The archive is opened as one pipeline over small pieces (decrypt a piece,
// inflate it, cut the output into records), so the decrypted and inflated
// package never exist as whole copies beside the files.
constexpr int kPieceBytes = 256 * 1024;
// The inflater's output goes to the records a chunk at a time.
constexpr int kInflateChunkBytes = 64 * 1024;
constexpr int kRecordHeaderBytes = 7; // S (4), info (2), N (1)
constexpr int kChecksumBytes = 4;
// A record's buffer is reserved up to this size at once; a larger stated
// size grows as its bytes really arrive, so a lying header costs nothing.
constexpr qint64 kMaxUpfrontReserveBytes = 1024 * 1024;

// Cuts a byte stream into file records, computing each checksum as the
// bytes pass. Behaves as the record count walk followed by the full walk:
// finish() fails when the stream is empty or ends inside a record, and the
// records are handed over up to and including the first bad checksum.
class RecordReader
{
public:
    // False once the stream holds more records than a package may.
    bool feed(const uchar *p, qint64 n)
    {
        while (n > 0 && !m_tooMany) {
            qint64 take = 0;
            switch (m_state) {
            case State::Header:
                take = std::min<qint64>(kRecordHeaderBytes - m_have, n);
                std::copy(p, p + take, m_header + m_have);
                m_have += int(take);
                if (m_have == kRecordHeaderBytes)
                    startRecord();
                break;
            case State::Name:
                take = std::min<qint64>(m_nameBytes - m_name.size(), n);
                m_name.append(reinterpret_cast<const char *>(p), int(take));
                filepackage::Fletcher32Checksum(p, int(take), m_sum);
                if (m_name.size() == m_nameBytes) {
                    // With the explicit size: the QByteArray overload stops at a NUL.
                    m_current.filename = QString::fromLatin1(m_name.constData(), m_name.size());
                    m_state = m_dataLeft > 0 ? State::Data : State::Trailer;
                }
                break;
            case State::Data:
                take = std::min(m_dataLeft, n);
                m_current.data.append(reinterpret_cast<const char *>(p), int(take));
                filepackage::Fletcher32Checksum(p, int(take), m_sum);
                m_dataLeft -= take;
                if (m_dataLeft == 0)
                    m_state = State::Trailer;
                break;
            case State::Trailer:
                take = std::min<qint64>(kChecksumBytes - m_have, n);
                std::copy(p, p + take, m_trailer + m_have);
                m_have += int(take);
                if (m_have == kChecksumBytes)
                    endRecord();
                break;
            }
            p += take;
            n -= take;
        }
        return !m_tooMany;
    }

    // True when the stream held at least one record and ended between records.
    bool complete() const
    {
        return !m_tooMany && m_state == State::Header && m_have == 0 && !m_records.empty();
    }

    // Appends the records up to the first bad checksum; false if there was one.
    bool handOver(QList<fileAndInfo> &files)
    {
        files.reserve(files.size() + int(m_records.size()));
        for (Record &r : m_records) {
            files.append(std::move(r.file));
            if (!r.checksumOk)
                return false;
        }
        return true;
    }

private:
    enum class State { Header, Name, Data, Trailer };

    struct Record {
        fileAndInfo file;
        bool checksumOk;
    };

    void startRecord()
    {
        if (m_records.size() >= size_t(kMaxPackageFiles)) {
            m_tooMany = true;
            return;
        }
        const quint32 size = qFromLittleEndian<quint32>(m_header);
        m_current = fileAndInfo();
        m_current.info = qFromLittleEndian<quint16>(m_header + 4);
        m_nameBytes = m_header[6];
        m_dataLeft = size;
        m_current.data.reserve(int(std::min<qint64>(size, kMaxUpfrontReserveBytes)));
        m_name.clear();
        m_sum = 0;
        filepackage::Fletcher32Checksum(m_header, kRecordHeaderBytes, m_sum);
        m_have = 0;
        if (m_nameBytes > 0)
            m_state = State::Name;
        else
            m_state = m_dataLeft > 0 ? State::Data : State::Trailer;
    }

    void endRecord()
    {
        if (m_current.data.capacity() > m_current.data.size())
            m_current.data.squeeze();
        const bool ok = qFromLittleEndian<quint32>(m_trailer) == m_sum;
        m_records.push_back(Record{std::move(m_current), ok});
        m_current = fileAndInfo();
        m_have = 0;
        m_state = State::Header;
    }

    State m_state = State::Header;
    bool m_tooMany = false;
    uchar m_header[kRecordHeaderBytes] = {};
    uchar m_trailer[kChecksumBytes] = {};
    int m_have = 0;
    int m_nameBytes = 0;
    QByteArray m_name;
    qint64 m_dataLeft = 0;
    quint32 m_sum = 0;
    fileAndInfo m_current;
    std::vector<Record> m_records;
};

// Inflates a bare zlib stream piece by piece into a RecordReader, refusing
// more than kMaxInflatedBytes. Bytes after the end of the stream are ignored.
class Inflater
{
public:
    Inflater(RecordReader &reader, qint64 maxBytes) : m_reader(reader), m_out(kInflateChunkBytes), m_maxBytes(maxBytes)
    {
        m_ok = inflateInit(&m_stream) == Z_OK;
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    bool feed(const char *in, int length)
    {
        if (!m_ok || m_ended)
            return m_ok;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
        m_stream.avail_in = uInt(length);
        while (m_stream.avail_in > 0 && !m_ended) {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = uInt(m_out.size());
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            const qint64 produced = qint64(m_out.size()) - m_stream.avail_out;
            if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0)) {
                m_ok = false;
                return false;
            }
            m_total += produced;
            if (m_total > m_maxBytes) {
                m_ok = false;
                return false;
            }
            if (!m_reader.feed(m_out.data(), produced)) {
                m_ok = false;
                return false;
            }
            m_ended = rc == Z_STREAM_END;
        }
        return true;
    }

    // Only a stream that reached its end (Adler-32 checked) is whole.
    bool ended() const { return m_ok && m_ended; }

private:
    RecordReader &m_reader;
    std::vector<uchar> m_out;
    z_stream m_stream{};
    qint64 m_total = 0;
    qint64 m_maxBytes;
    bool m_ok = false;
    bool m_ended = false;
};

} // namespace

int VTArchiveEncryptionMethod(const QByteArray &archive)
{
    if (archive.size() < kMinArchiveBytes)
        return -1;
    const uchar e = uchar(archive.at(4));
    return e <= VTA_ENCRYPTION_AES256 ? int(e) : -1;
}

int VTArchiveCompressionMethod(const QByteArray &archive)
{
    if (archive.size() < kMinArchiveBytes)
        return -1;
    const uchar c = uchar(archive.at(5));
    return c <= VTA_COMPRESSION_ZLIB ? int(c) : -1;
}

bool VTArchiveToFiles(const QString &password, const QByteArray &archive, QList<fileAndInfo> &files)
{
    return VTArchiveToFiles(password, archive, files, kMaxInflatedBytes);
}

bool VTArchiveToFiles(const QString &password, const QByteArray &archive, QList<fileAndInfo> &files,
                      qint64 maxInflatedBytes)
{
    if (archive.size() < kMinArchiveBytes)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (archive.at(i) != kMagic[i])
            return false;
    }
    const uchar encryption = uchar(archive.at(4));
    const uchar compression = uchar(archive.at(5));
    if (encryption != VTA_ENCRYPTION_NONE && encryption != VTA_ENCRYPTION_AES256)
        return false;
    if (compression != VTA_COMPRESSION_NONE && compression != VTA_COMPRESSION_ZLIB)
        return false;

    RecordReader reader;
    // Only a compressed archive pays for the inflater's state and buffer.
    std::optional<Inflater> inflater;
    if (compression == VTA_COMPRESSION_ZLIB)
        inflater.emplace(reader, std::min(maxInflatedBytes, kMaxInflatedBytes));
    auto toRecords = [&](const char *p, int n) {
        if (inflater)
            return inflater->feed(p, n);
        return reader.feed(reinterpret_cast<const uchar *>(p), n);
    };

    const char *payload = archive.constData() + kContainerHeaderBytes;
    const int payloadBytes = archive.size() - kContainerHeaderBytes;
    if (encryption == VTA_ENCRYPTION_AES256) {
        AES256 aes;
        if (!aes.Initialize(password.toUtf8(), nullptr, kPasswordRounds) || !aes.DecryptBegin())
            return false;
        QByteArray plain;
        for (int at = 0; at < payloadBytes; at += kPieceBytes) {
            const int n = std::min(kPieceBytes, payloadBytes - at);
            if (!aes.DecryptUpdate(payload + at, n, plain) || !toRecords(plain.constData(), plain.size()))
                return false;
        }
        // A bad final block: a wrong password or a damaged payload.
        if (!aes.DecryptFinish(plain) || !toRecords(plain.constData(), plain.size()))
            return false;
    } else {
        for (int at = 0; at < payloadBytes; at += kPieceBytes) {
            if (!toRecords(payload + at, std::min(kPieceBytes, payloadBytes - at)))
                return false;
        }
    }
    if (inflater && !inflater->ended())
        return false;
    if (!reader.complete())
        return false;
    return reader.handOver(files);
}

bool VTArchiveFromFiles(const QString &password, const QList<fileAndInfo> &files, QByteArray &out,
                        VTA_ENCRYPTION_METHOD encryption, VTA_COMPRESSION_METHOD compression)
{
    if (encryption != VTA_ENCRYPTION_NONE && encryption != VTA_ENCRYPTION_AES256)
        return false;
    if (compression != VTA_COMPRESSION_NONE && compression != VTA_COMPRESSION_ZLIB)
        return false;

    filepackage package;
    package.AppendFiles(files);

    QByteArray packed;
    if (compression == VTA_COMPRESSION_ZLIB) {
        if (!ZLibCompress(package.buffer.constData(), package.buffer.size(), packed))
            return false;
    } else {
        packed = package.buffer;
    }
    package.buffer = QByteArray();

    QByteArray payload;
    if (encryption == VTA_ENCRYPTION_AES256) {
        AES256 aes;
        if (!aes.Initialize(password.toUtf8(), nullptr, kPasswordRounds) || !aes.Encrypt(packed, payload))
            return false;
    } else {
        payload = packed;
    }

    QByteArray result;
    result.reserve(kContainerHeaderBytes + payload.size());
    result.append(kMagic, 4);
    result.append(char(encryption));
    result.append(char(compression));
    result.append(payload);
    out = result;
    return true;
}
