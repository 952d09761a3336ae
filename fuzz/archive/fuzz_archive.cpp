// Drives VTArchiveToFiles. The first input byte chooses what the rest is:
//   0: a whole archive file, as read from disk;
//   1: the record sequence of a plain archive (no cipher, no zlib);
//   2: the record sequence, compressed and encrypted here, so that mutations
//      reach the record reader behind a valid cipher and zlib stream;
//   3: a zlib stream, encrypted here.
// Modes 1 and 3 also check the archive against the whole-buffer helpers
// (filepackage's walks, ZLibUncompress): both must agree on every input.

#include "catalogue/vtarchive.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kPassword = QStringLiteral("fuzz-password");

QByteArray container(int encryption, int compression, const QByteArray &payload)
{
    QByteArray out("VTFP");
    out.append(char(encryption));
    out.append(char(compression));
    out.append(payload);
    return out;
}

QByteArray encrypt(const QByteArray &plain)
{
    AES256 aes;
    QByteArray out;
    if (!aes.Initialize(kPassword.toUtf8(), nullptr, 1) || !aes.Encrypt(plain, out))
        abort();
    return out;
}

bool sameFiles(const QList<fileAndInfo> &a, const QList<fileAndInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].info != b[i].info || a[i].filename != b[i].filename || a[i].data != b[i].data)
            return false;
    }
    return true;
}

// What the count walk and the full walk over the whole buffer give.
bool bufferWalk(const QByteArray &records, QList<fileAndInfo> &files)
{
    filepackage p;
    p.buffer = records;
    int count = 0;
    if (!p.TotalFilesInPackage(count))
        return false;
    return p.UnappendFiles(files);
}

void checkAgainstBufferWalk(const QByteArray &records, bool ok, const QList<fileAndInfo> &files)
{
    QList<fileAndInfo> expected;
    const bool expectedOk = bufferWalk(records, expected);
    int count = 0;
    filepackage p;
    p.buffer = records;
    const bool counted = p.TotalFilesInPackage(count);
    if (counted && count > kMaxPackageFiles) {
        // More files than a package may hold: refused whole.
        if (ok || !files.isEmpty())
            abort();
        return;
    }
    if (ok != expectedOk)
        abort();
    // The archive appends nothing when the count walk fails.
    if (!counted ? !files.isEmpty() : !sameFiles(files, expected))
        abort();
}

void checkRoundTrip(const QList<fileAndInfo> &files)
{
    // Names outside ASCII do not survive (written as UTF-8, read as Latin-1).
    for (const fileAndInfo &f : files) {
        for (QChar c : f.filename) {
            if (c.unicode() > 0x7F)
                return;
        }
    }
    QByteArray again;
    if (!VTArchiveFromFiles(kPassword, files, again, VTA_ENCRYPTION_AES256, VTA_COMPRESSION_ZLIB))
        abort();
    QList<fileAndInfo> back;
    if (!VTArchiveToFiles(kPassword, again, back) || !sameFiles(back, files))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 4;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QList<fileAndInfo> files;
    bool ok = false;
    switch (mode) {
    case 0:
        ok = VTArchiveToFiles(kPassword, body, files);
        break;
    case 1:
        ok = VTArchiveToFiles(kPassword, container(0, 0, body), files);
        if (!body.isEmpty())
            checkAgainstBufferWalk(body, ok, files);
        break;
    case 2: {
        QByteArray packed;
        ZLibCompress(body, packed);
        ok = VTArchiveToFiles(kPassword, container(1, 1, encrypt(packed)), files);
        break;
    }
    case 3: {
        ok = VTArchiveToFiles(kPassword, container(1, 1, encrypt(body)), files);
        QByteArray copy = body;
        QByteArray records;
        if (ZLibUncompress(copy, records))
            checkAgainstBufferWalk(records, ok, files);
        else if (ok || !files.isEmpty())
            abort();
        break;
    }
    }
    if (ok)
        checkRoundTrip(files);
    return 0;
}
