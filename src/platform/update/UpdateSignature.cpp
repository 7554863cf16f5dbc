#include "platform/update/UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {
constexpr qsizetype publicKeySize = 32;
constexpr qsizetype signatureSize = 64;

std::optional<QByteArray> decodeExactly(const QByteArray& base64, qsizetype size) {
    auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
} // namespace

bool UpdateSignature::isValidPublicKey(const QByteArray& publicKeyBase64) {
    const auto raw = decodeExactly(publicKeyBase64, publicKeySize);
    if (!raw)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->constData()),
        size_t(raw->size())));
    return key != nullptr;
}

bool UpdateSignature::verify(QByteArrayView data, const QByteArray& signatureBase64,
                             const QByteArray& publicKeyBase64) {
    const auto rawKey = decodeExactly(publicKeyBase64, publicKeySize);
    const auto signature = decodeExactly(signatureBase64, signatureSize);
    if (!rawKey || !signature)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey->constData()),
        size_t(rawKey->size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!key || !ctx)
        return false;
    // Ed25519 signs the message itself, so there is no separate digest (nullptr).
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    static const unsigned char empty = 0;
    const auto* bytes =
        data.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(data.data());
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature->constData()),
                            size_t(signature->size()), bytes, size_t(data.size())) == 1;
}

bool UpdateSignature::verifyFile(const QString& path, const QByteArray& signatureBase64,
                                 const QByteArray& publicKeyBase64) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return verify({}, signatureBase64, publicKeyBase64);
    // Ed25519 needs the whole message at once; mapping avoids a copy of a large download.
    uchar* mapped = file.map(0, size);
    if (!mapped)
        return false;
    const bool valid = verify(QByteArrayView(reinterpret_cast<const char*>(mapped), size),
                              signatureBase64, publicKeyBase64);
    file.unmap(mapped);
    return valid;
}
