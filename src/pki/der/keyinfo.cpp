// Keys in their standard containers, exported: PKCS#8 PrivateKeyInfo (plain
// or password-protected), SEC 1 ECPrivateKey and SubjectPublicKeyInfo. The
// structures themselves are built and read by the units of the PKCS#12
// reader (pkcs8.h), the password schemes (pbe.h) and the certificate and
// request code (asn1.h).
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <cstring>
#include <vector>

#include "internal/guard.h"
#include "internal/ossl.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/pkcs8.h"
#include "pki/der/reader.h"
#include "pki/pbe/pbe.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;

// Runs a writer of the record under the engine's barrier and hands out
// what it wrote.
template <class Write>
uint32_t hand_out(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen, Write write) noexcept {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&]() -> uint32_t {
        kx::SecureBytes der;
        const uint32_t rc = write(*key, der);
        return rc != KX_OK ? rc : kx::out::bytes(der.data(), der.size(), out, outLen);
    });
}

// Runs a reader into a cleared record under the engine's barrier; the
// record is cleared again when it fails.
template <class Read>
uint32_t read_into(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key, Read read) noexcept {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(*key);
    const uint32_t rc = kx::guarded<kx::ossl::Engine>([&] { return read(Bytes(data, len), *key); });
    if (rc != KX_OK) kx::wipe_object(*key);
    return rc;
}

// EncryptedPrivateKeyInfo SEQUENCE { AlgorithmIdentifier, OCTET STRING }:
// decrypted with the password and read as a PrivateKeyInfo.
uint32_t read_encrypted(Reader info, const char* password, KX_ASYM_KEY& key) {
    Element algId;
    Bytes encrypted;
    if (!info.read(Tag::kSequence, algId) || !info.octet_string(encrypted) || !info.end())
        return KX_ERR_INVALID_DATA;
    if (password == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::SecureBytes plain;
    if (const uint32_t rc = kx::pbe::decrypt(algId.raw, encrypted, password, plain); rc != KX_OK) return rc;
    return kx::der::read_private_key_info(plain, key);
}

}  // namespace

KX_API uint32_t KxDerEncodePkcs8(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    return hand_out(key, out, outLen, kx::der::write_private_key_info);
}

KX_API uint32_t KxDerDecodePkcs8(const uint8_t* data, uint32_t len, const char* password, KX_ASYM_KEY* key) {
    return read_into(data, len, key, [&](Bytes der, KX_ASYM_KEY& k) -> uint32_t {
        // The PrivateKeyInfo starts with its version, the encrypted form
        // with the AlgorithmIdentifier of its scheme.
        Reader in(der), info;
        if (!in.sequence(info) || !in.end()) return KX_ERR_INVALID_DATA;
        if (info.at(Tag::kSequence)) return read_encrypted(info, password, k);
        return kx::der::read_private_key_info(der, k);
    });
}

KX_API uint32_t KxDerEncodeEcPriKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    return hand_out(key, out, outLen, kx::der::write_ec_private_key);
}

KX_API uint32_t KxDerDecodeEcPriKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    return read_into(data, len, key,
                     [](Bytes der, KX_ASYM_KEY& k) { return kx::der::read_ec_private_key(der, 0, k); });
}

KX_API uint32_t KxDerEncodeSpki(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    return hand_out(key, out, outLen, [](const KX_ASYM_KEY& k, kx::SecureBytes& der) -> uint32_t {
        const bool curve = k.type == KX_ASYM_SM2 || (k.type & KX_ASYM_ECC) != 0;
        if (curve && (k.keyLen == 0 || k.keyLen != KxEccGetModLen(k.type))) return KX_ERR_INVALID_PARAMETER;
        kx::asn1::Tree spki;
        uint32_t rc = KxAsn1NewSpki(&k, &spki.node);
        uint32_t len = 0;
        if (rc == KX_OK) rc = KxAsn1Encode(spki.get(), nullptr, &len);
        if (rc != KX_OK) return rc;
        der.resize(len);
        return KxAsn1Encode(spki.get(), der.data(), &len);
    });
}

KX_API uint32_t KxDerDecodeSpki(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    return read_into(data, len, key, [](Bytes der, KX_ASYM_KEY& k) -> uint32_t {
        // One SEQUENCE of exactly the algorithm and the key bits.
        Reader in(der), spki;
        if (!in.sequence(spki) || !in.end() || !spki.skip(Tag::kSequence) || !spki.skip(Tag::kBitString) ||
            !spki.end())
            return KX_ERR_INVALID_DATA;
        return KxDerReadSpki(der.data(), static_cast<uint32_t>(der.size()), &k);
    });
}
