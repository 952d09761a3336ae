// Times VTArchiveToFiles on a 64 MiB package against the bare cost of the
// same AES-256-CBC decryption and zlib inflation, and prints the ratio. The
// archive should add little beyond the record walk and the checksums.

#include "catalogue/vtarchive.h"

#include <QElapsedTimer>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPackageBytes = 64 * 1024 * 1024;
constexpr int kImageBytes = 4 * 1024 * 1024;
constexpr int kRuns = 5;
const char *const kPassword = "bench-password";

// Deterministic image bytes: a repeated pattern that zlib shrinks well, or
// xorshift bytes that it cannot shrink.
QByteArray image(int bytes, quint32 seed, bool compressible)
{
    QByteArray out(bytes, Qt::Uninitialized);
    // Unsigned arithmetic wraps, and the odd multiplier gives each seed a different start value.
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < bytes; ++i) {
        if (compressible) {
            // The letters shift by 0 to 2 with each 4096-byte block. With seed 2, byte 0 is 'T' +
            // 2 = 'V', and byte 4096 is 'A' + 0, since 4096 % 13 = 1 and (1 + 2) % 3 = 0.
            out[i] = char("TAVRIN-IMAGE-"[i % 13] + (i / 4096 + seed) % 3);
        } else {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = char(x >> 24);
        }
    }
    return out;
}

// Builds the small JSON file and then images until their sizes add up to kPackageBytes: 64 MiB in
// pieces of 4 MiB makes 16 images, 17 files in all.
QList<fileAndInfo> makeFiles()
{
    QList<fileAndInfo> files;
    files.append(fileAndInfo{0, QStringLiteral("packageinfo.json"), QByteArray("{\"packagetype\":\"upgrade\"}")});
    int total = 0;
    for (int i = 0; total < kPackageBytes; ++i) {
        // Half the images look random, half compress well.
        const bool compressible = i % 2 == 1;
        // Cuts the last image so that the total is met exactly even if the image size does not
        // divide it.
        const int bytes = std::min(kImageBytes, kPackageBytes - total);
        files.append(fileAndInfo{i, QStringLiteral("image%1.bin").arg(i),
                                 image(bytes, quint32(i + 1), compressible)});
        total += bytes;
    }
    return files;
}

// What decryption and inflation alone cost: one EVP pass into a buffer
// sized in advance, one inflate into a buffer of the known result size.
bool bareDecryptInflate(const QByteArray &archive, int inflatedBytes, QByteArray &out)
{
    const QByteArray password(kPassword);
    unsigned char key[32];
    unsigned char iv[16];
    // Derives 32 key bytes and the IV with no salt and one round. This has to match how the
    // archive was encrypted, or the decryption below fails.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), nullptr, reinterpret_cast<const unsigned char *>(password.data()),
                       password.size(), 1, key, iv)
        != 32)
        return false;
    // The ciphertext starts after the first 6 bytes of the archive.
    const int payloadBytes = archive.size() - 6;
    // EVP may ask for up to one cipher block beyond the input length while decrypting.
    QByteArray plain(payloadBytes + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int tail = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1
              && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &n,
                                   reinterpret_cast<const unsigned char *>(archive.constData()) + 6, payloadBytes)
                     == 1
              && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    out = QByteArray(inflatedBytes, Qt::Uninitialized);
    // Goes in as the room available and comes back as the bytes written; a result of any other
    // size counts as a failure.
    uLongf outBytes = uLongf(inflatedBytes);
    return uncompress(reinterpret_cast<Bytef *>(out.data()), &outBytes,
                      reinterpret_cast<const Bytef *>(plain.constData()), uLong(n + tail))
               == Z_OK
           && outBytes == uLongf(inflatedBytes);
}

// Takes its own copy, so sorting leaves the caller's run order alone. Five runs give index 2, the
// middle one; an even count would give the upper of the two middle values.
double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    QElapsedTimer build;
    build.start();
    const QList<fileAndInfo> files = makeFiles();
    QByteArray archive;
    if (!VTArchiveFromFiles(QString::fromLatin1(kPassword), files, archive, VTA_ENCRYPTION_AES256,
                            VTA_COMPRESSION_ZLIB)) {
        std::fprintf(stderr, "could not build the package\n");
        return 1;
    }
    // Packs the same files into records only to learn the inflated size, which the bare inflate
    // needs in advance. The buffer is then released so that it does not occupy memory during the
    // timed runs.
    filepackage records;
    records.AppendFiles(files);
    const int inflatedBytes = records.buffer.size();
    records.buffer = QByteArray();
    std::printf("package: %d files, %.1f MiB of records, %.1f MiB archive (built in %lld ms)\n",
                int(files.size()), inflatedBytes / 1048576.0, archive.size() / 1048576.0,
                static_cast<long long>(build.elapsed()));

    std::vector<double> archiveMs;
    std::vector<double> bareMs;
    // The two measurements alternate, so a change in the machine's load tends to touch both.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        {
            // Created before the clock starts and destroyed after it is read, so freeing the
            // results is not counted.
            QList<fileAndInfo> out;
            t.start();
            const bool ok = VTArchiveToFiles(QString::fromLatin1(kPassword), archive, out);
            // The time is taken before the result is checked, which keeps the check out of it.
            archiveMs.push_back(t.nsecsElapsed() / 1e6);
            if (!ok || out.size() != files.size()) {
                std::fprintf(stderr, "VTArchiveToFiles failed\n");
                return 1;
            }
        }
        {
            QByteArray out;
            t.start();
            const bool ok = bareDecryptInflate(archive, inflatedBytes, out);
            bareMs.push_back(t.nsecsElapsed() / 1e6);
            if (!ok) {
                std::fprintf(stderr, "bare decrypt + inflate failed\n");
                return 1;
            }
        }
    }

    const double a = medianMs(archiveMs);
    const double b = medianMs(bareMs);
    std::printf("VTArchiveToFiles:           %8.1f ms (median of %d)\n", a, kRuns);
    std::printf("AES-256-CBC + zlib inflate: %8.1f ms (median of %d)\n", b, kRuns);
    std::printf("ratio:                      %8.2f (aim: at most 1.30)\n", a / b);
    return 0;
}
