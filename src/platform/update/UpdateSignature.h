#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Ed25519 checks of downloaded updates against the build's public key (OpenSSL libcrypto).
// Keys and signatures travel as base64 text: 32 raw key bytes, 64 raw signature bytes.
class UpdateSignature {
public:
    static bool isValidPublicKey(const QByteArray& publicKeyBase64);
    static bool verify(QByteArrayView data, const QByteArray& signatureBase64,
                       const QByteArray& publicKeyBase64);
    // Verifies the whole file as it is on disk; false when it cannot be read.
    static bool verifyFile(const QString& path, const QByteArray& signatureBase64,
                           const QByteArray& publicKeyBase64);
};
