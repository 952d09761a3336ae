#include "catalogue/vtarchive.h"

namespace {

constexpr int kContainerHeaderBytes = 6;
constexpr int kMinArchiveBytes = kContainerHeaderBytes + 1;
constexpr int kPasswordRounds = 1;
constexpr char kMagic[4] = {'V', 'T', 'F', 'P'};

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
    if (archive.size() < kMinArchiveBytes)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (archive.at(i) != kMagic[i])
            return false;
    }
    const uchar encryption = uchar(archive.at(4));
    const uchar compression = uchar(archive.at(5));
    const char *payload = archive.constData() + kContainerHeaderBytes;
    const int payloadBytes = archive.size() - kContainerHeaderBytes;

    // Each stage works on the previous one's bytes without copying the
    // payload out of the archive first.
    QByteArray decrypted;
    const char *plain = payload;
    int plainBytes = payloadBytes;
    if (encryption == VTA_ENCRYPTION_AES256) {
        AES256 aes;
        if (!aes.Initialize(password.toUtf8(), nullptr, kPasswordRounds))
            return false;
        if (!aes.Decrypt(payload, payloadBytes, decrypted))
            return false;
        plain = decrypted.constData();
        plainBytes = decrypted.size();
    } else if (encryption != VTA_ENCRYPTION_NONE) {
        return false;
    }

    filepackage package;
    if (compression == VTA_COMPRESSION_ZLIB) {
        if (!ZLibUncompress(plain, plainBytes, package.buffer))
            return false;
    } else if (compression == VTA_COMPRESSION_NONE) {
        package.buffer = plainBytes == payloadBytes && plain == payload ? archive.mid(kContainerHeaderBytes)
                                                                        : decrypted;
    } else {
        return false;
    }
    decrypted = QByteArray();

    int count = 0;
    if (!package.TotalFilesInPackage(count))
        return false;
    files.reserve(files.size() + count);
    return package.UnappendFiles(files);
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
