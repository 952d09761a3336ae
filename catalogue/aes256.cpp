/*
 * Encrypts and decrypts byte arrays with AES-256-CBC through two OpenSSL contexts, one for each
 * direction, which are keyed once and then reused. Starting from a password derives the key and IV
 * and passes them to the overload that takes them raw. The whole-buffer calls rewind their context
 * to the IV first, so messages do not depend on each other. Decryption in pieces runs
 * DecryptBegin, DecryptUpdate as often as needed, then DecryptFinish; it shares its context with
 * Decrypt, so a Decrypt call in between would break the chain.
 */
#include "catalogue/vtarchive.h"

#include <openssl/evp.h>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 16;
constexpr int kBlockBytes = 16;

} // namespace

AES256::~AES256()
{
    Deinitialize();
}

bool AES256::Initialize(const QByteArray &password, const uchar *salt, int rounds)
{
    // A keyed object refuses a second key until Deinitialize has been called.
    if (initialized)
        return false;
    uchar key[kKeyBytes];
    uchar iv[kIvBytes];
    // Returns the key length, or 0 on failure. Key and IV need 48 bytes together, which takes
    // three SHA-1 digests of 20 bytes. A salt, if given, must be 8 bytes long.
    const int keyBytes = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt,
                                        reinterpret_cast<const uchar *>(password.constData()), password.size(),
                                        rounds, key, iv);
    if (keyBytes != kKeyBytes)
        return false;
    const bool ok = Initialize(key, iv);
    // The contexts hold their own copies by now. Unlike a plain memset, this wipe is not optimised
    // away.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    return ok;
}

bool AES256::Initialize(const uchar *key, const uchar *iv)
{
    if (initialized)
        return false;
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *dec = EVP_CIPHER_CTX_new();
    // The members are set only once both contexts are ready, so a failure leaves the object as it
    // was. Freeing a null context is allowed.
    if (!enc || !dec || EVP_EncryptInit_ex(enc, EVP_aes_256_cbc(), nullptr, key, iv) != 1
        || EVP_DecryptInit_ex(dec, EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        return false;
    }
    encryptContext = enc;
    decryptContext = dec;
    initialized = true;
    return true;
}

bool AES256::Deinitialize()
{
    if (!initialized)
        return false;
    EVP_CIPHER_CTX_free(encryptContext);
    EVP_CIPHER_CTX_free(decryptContext);
    encryptContext = nullptr;
    decryptContext = nullptr;
    initialized = false;
    return true;
}

bool AES256::Encrypt(const QByteArray &in, QByteArray &out)
{
    return Encrypt(in.constData(), in.size(), out);
}

bool AES256::Encrypt(const char *in, int length, QByteArray &out)
{
    // Cleared before the input is read, so in must not point into out's own buffer.
    out.clear();
    if (!initialized || length < 0 || length > INT_MAX - kBlockBytes)
        return false;
    // Re-arming with no cipher, key or IV restarts the chain from the IV.
    if (EVP_EncryptInit_ex(encryptContext, nullptr, nullptr, nullptr, nullptr) != 1)
        return false;
    // Padding adds 1 to 16 bytes: 5 bytes become 16, and 32 become 48. The array is cut to the
    // real size afterwards.
    out.resize(length + kBlockBytes);
    uchar *dst = reinterpret_cast<uchar *>(out.data());
    int produced = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(encryptContext, dst, &produced, reinterpret_cast<const uchar *>(in), length) != 1
        || EVP_EncryptFinal_ex(encryptContext, dst + produced, &tail) != 1) {
        out.clear();
        return false;
    }
    out.resize(produced + tail);
    return true;
}

bool AES256::Decrypt(const QByteArray &in, QByteArray &out)
{
    return Decrypt(in.constData(), in.size(), out);
}

bool AES256::Decrypt(const char *in, int length, QByteArray &out)
{
    out.clear();
    if (!initialized || length < 0 || length > INT_MAX - kBlockBytes)
        return false;
    if (EVP_DecryptInit_ex(decryptContext, nullptr, nullptr, nullptr, nullptr) != 1)
        return false;
    out.resize(length + kBlockBytes);
    uchar *dst = reinterpret_cast<uchar *>(out.data());
    int produced = 0;
    int tail = 0;
    // A final block with bad padding means a wrong password or a damaged
    // payload: the bytes decrypted so far are not the package.
    if (EVP_DecryptUpdate(decryptContext, dst, &produced, reinterpret_cast<const uchar *>(in), length) != 1
        || EVP_DecryptFinal_ex(decryptContext, dst + produced, &tail) != 1) {
        out.clear();
        return false;
    }
    out.resize(produced + tail);
    return true;
}

bool AES256::DecryptBegin()
{
    return initialized && EVP_DecryptInit_ex(decryptContext, nullptr, nullptr, nullptr, nullptr) == 1;
}

bool AES256::DecryptUpdate(const char *in, int length, QByteArray &out)
{
    if (!initialized || length < 0 || length > INT_MAX - kBlockBytes) {
        out.clear();
        return false;
    }
    // resize keeps the capacity, so one buffer serves every piece.
    out.resize(length + kBlockBytes);
    int produced = 0;
    // The output can lag behind the input, because the last complete block is held back in case it
    // carries the padding. A first piece of 32 bytes yields 16, so an empty result with a true
    // return is no error.
    if (EVP_DecryptUpdate(decryptContext, reinterpret_cast<uchar *>(out.data()), &produced,
                          reinterpret_cast<const uchar *>(in), length)
        != 1) {
        out.clear();
        return false;
    }
    out.resize(produced);
    return true;
}

// Replaces the contents of out with the last 0 to 15 bytes, so the previous piece must have been
// used by then. The padding is checked only here: pieces already delivered count only if this
// returns true.
bool AES256::DecryptFinish(QByteArray &out)
{
    if (!initialized) {
        out.clear();
        return false;
    }
    out.resize(kBlockBytes);
    int tail = 0;
    if (EVP_DecryptFinal_ex(decryptContext, reinterpret_cast<uchar *>(out.data()), &tail) != 1) {
        out.clear();
        return false;
    }
    out.resize(tail);
    return true;
}
