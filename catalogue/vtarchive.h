#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct evp_cipher_ctx_st; // OpenSSL's EVP_CIPHER_CTX

// The update-package archive: "VTFP", an encryption byte, a compression byte,
// then encrypt(compress(records)). Records are S (u32 LE), info (u16 LE),
// N (u8), N name bytes, S data bytes, then the checksum s1, s2 (u16 LE each).

// One file of an update package. Only the low 16 bits of info are stored.
struct fileAndInfo {
    int info = 0;
    QString filename;
    QByteArray data;
};
Q_DECLARE_TYPEINFO(fileAndInfo, Q_MOVABLE_TYPE);

enum VTA_ENCRYPTION_METHOD {
    VTA_ENCRYPTION_NONE = 0,
    VTA_ENCRYPTION_AES256 = 1,
};

enum VTA_COMPRESSION_METHOD {
    VTA_COMPRESSION_NONE = 0,
    VTA_COMPRESSION_ZLIB = 1,
};

// Largest record sequence that an archive or ZLibUncompress inflates; a stream that
// inflates beyond it is refused rather than exhausting memory.
constexpr qint64 kMaxInflatedBytes = qint64(1) << 30;

// Opens an archive with password and appends its files to files. False when
// the header, the decryption (a wrong password or a damaged payload), the
// decompression or a record check fails, or the archive holds more than
// kMaxPackageFiles files. On a checksum mismatch the records up to and
// including the failing one stay appended; any other failure appends none.
bool VTArchiveToFiles(const QString &password, const QByteArray &archive, QList<fileAndInfo> &files);
// The same with the inflation cap lowered to maxInflatedBytes (never raised
// above kMaxInflatedBytes); tests use it to reach the cap cheaply.
bool VTArchiveToFiles(const QString &password, const QByteArray &archive, QList<fileAndInfo> &files,
                      qint64 maxInflatedBytes);

// Builds an archive of files. False, out untouched, for an unknown method.
bool VTArchiveFromFiles(const QString &password, const QList<fileAndInfo> &files, QByteArray &out,
                        VTA_ENCRYPTION_METHOD encryption, VTA_COMPRESSION_METHOD compression);

// Byte 4 (5) of an archive of at least 7 bytes when it is 0 or 1, else -1.
int VTArchiveEncryptionMethod(const QByteArray &archive);
int VTArchiveCompressionMethod(const QByteArray &archive);

// The concatenated file records of a package.
class filepackage
{
public:
    // Fixed part of a record: size, info word, name length, checksum.
    static constexpr int kRecordOverheadBytes = 11;

    void AppendFile(const fileAndInfo &file);
    void AppendFiles(const QList<fileAndInfo> &files);
    // Appends every record to files; false on an empty buffer, a record that
    // does not fit the bytes left or a checksum mismatch (the mismatching
    // record itself stays appended).
    bool UnappendFiles(QList<fileAndInfo> &files) const;
    // Counts the records without reading them; false when one does not fit,
    // count then holds the records that fitted before it.
    bool TotalFilesInPackage(int &count) const;

    // Byte-wise sum modulo 65536: s1 += b, s2 += s1. sum carries s2 << 16 | s1
    // in and out; a length of 0 or less adds nothing.
    static quint32 Fletcher32Checksum(const uchar *bytes, int length, quint32 &sum);

    QByteArray buffer;
};

// AES-256-CBC with PKCS#7 padding; one object serves one archive operation.
class AES256
{
public:
    AES256() = default;
    ~AES256();
    AES256(const AES256 &) = delete;
    AES256 &operator=(const AES256 &) = delete;

    // Key and IV by EVP_BytesToKey (SHA-1) from password, salt (8 bytes or
    // null) and rounds. False when already initialised or the key cannot be
    // derived.
    bool Initialize(const QByteArray &password, const uchar *salt, int rounds);
    // A 32-byte key and a 16-byte IV given directly.
    bool Initialize(const uchar *key, const uchar *iv);
    bool Deinitialize();
    bool IsInitialized() const { return initialized; }

    // Each call is one fresh chain from the IV. False (out emptied) when not
    // initialised or the cipher fails.
    bool Encrypt(const QByteArray &in, QByteArray &out);
    bool Encrypt(const char *in, int length, QByteArray &out);
    // False (out emptied) when the final block does not decrypt to valid
    // padding, as after a wrong password or on a damaged payload.
    bool Decrypt(const QByteArray &in, QByteArray &out);
    bool Decrypt(const char *in, int length, QByteArray &out);

    // The same decryption in pieces: DecryptBegin, DecryptUpdate over each
    // consecutive piece, then DecryptFinish, which checks the padding. Each
    // call replaces out with the plain bytes it produced.
    bool DecryptBegin();
    bool DecryptUpdate(const char *in, int length, QByteArray &out);
    bool DecryptFinish(QByteArray &out);

private:
    evp_cipher_ctx_st *encryptContext = nullptr;
    evp_cipher_ctx_st *decryptContext = nullptr;
    bool initialized = false;
};

// Most files an archive may hold: even empty records cost memory, and a
// small zlib stream can expand into millions of them.
constexpr int kMaxPackageFiles = 65536;

// The bare zlib stream (RFC 1950) of in at the default level.
void ZLibCompress(const QByteArray &in, QByteArray &out);
bool ZLibCompress(const char *in, int length, QByteArray &out);
// Inflates a bare zlib stream; in ends as it began. False, out null, on a
// damaged or truncated stream or one inflating past kMaxInflatedBytes.
bool ZLibUncompress(QByteArray &in, QByteArray &out);
// maxBytes lowers the cap (never raises it above kMaxInflatedBytes).
bool ZLibUncompress(const char *in, int length, QByteArray &out, qint64 maxBytes = kMaxInflatedBytes);
