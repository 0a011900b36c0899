// Keys in their standard containers, exported: PKCS#8 PrivateKeyInfo (plain
// or password-protected), SEC 1 ECPrivateKey and SubjectPublicKeyInfo. The
// structures themselves are built and read by the units of the PKCS#12
// reader (pkcs8.h), the password schemes (pbe.h) and the certificate and
// request code (asn1.h).
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>
#include <kxcommon/padding.h>

#include <cstring>
#include <vector>

#include "internal/guard.h"
#include "internal/ossl.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/key.h"
#include "pki/der/pkcs8.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"
#include "symm/engines.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;
using kx::oid::Id;

// The scheme KxDerEncryptPkcs8 writes: PBES2, PBKDF2 with HMAC-SHA256 and
// a 16-byte salt, AES-256-CBC.
constexpr size_t kSaltLen = 16;
constexpr size_t kAesBlock = 16;
constexpr size_t kAesKey = 32;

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
    return kx::guarded<kx::ossl::Engine>(
        [&] { return kx::der::read_into(*key, [&](KX_ASYM_KEY& k) { return read(Bytes(data, len), k); }); });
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
    if (const uint32_t rc = kx::pbe::decrypt(algId.raw, encrypted, password, plain); rc != KX_OK)
        return rc == KX_ERR_INVALID_LENGTH ? KX_ERR_INVALID_DATA : rc;  // ciphertext of no whole blocks
    return kx::der::read_private_key_info(plain, key);
}

Bytes oid_of(Id id) noexcept { return kx::oid::get(id).content(); }

// AlgorithmIdentifier { PBES2, { { PBKDF2, { salt, iterations, { hmacWithSHA256,
// NULL } } }, { aes256-CBC, iv } } }, as OpenSSL writes it (no keyLength).
void write_pbes2(Bytes salt, uint32_t iterations, Bytes iv, Writer& w) {
    const uint8_t count[] = {static_cast<uint8_t>(iterations >> 24), static_cast<uint8_t>(iterations >> 16),
                             static_cast<uint8_t>(iterations >> 8), static_cast<uint8_t>(iterations)};
    w.sequence([&](Writer& alg) {
        alg.oid(oid_of(Id::kPbes2));
        alg.sequence([&](Writer& params) {
            params.sequence([&](Writer& kdf) {
                kdf.oid(oid_of(Id::kPbkdf2));
                kdf.sequence([&](Writer& p) {
                    p.octet_string(salt);
                    p.integer(count);
                    p.sequence([&](Writer& prf) {
                        prf.oid(oid_of(Id::kHmacWithSha256));
                        prf.null();
                    });
                });
            });
            params.sequence([&](Writer& enc) {
                enc.oid(oid_of(Id::kAes256Cbc));
                enc.octet_string(iv);
            });
        });
    });
}

// Encrypts the padded PrivateKeyInfo in sealed (PKCS#5 padding already in
// place) under the scheme of algId, read back by the decryption's own
// reader so that both sides take the same key and IV from it.
uint32_t seal(Bytes algId, const char* password, kx::SecureBytes& sealed) {
    kx::pbe::Scheme scheme;
    uint32_t rc = kx::pbe::read_scheme(algId, scheme);
    if (rc != KX_OK) return rc;
    kx::Wiped<kx::pbe::Keys> keys;
    const Bytes pass(reinterpret_cast<const uint8_t*>(password), std::strlen(password));
    if ((rc = kx::pbe::derive(scheme, pass, *keys)) != KX_OK) return rc;
    kx::symm::aes_crypt(keys->key, kAesKey, true, true, keys->iv, sealed.data(), sealed.data(),
                        sealed.size());
    return KX_OK;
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
        const uint32_t rc = KxDerReadSpki(der.data(), static_cast<uint32_t>(der.size()), &k);
        if (rc != KX_OK || k.type != KX_ASYM_RSA) return rc;
        // DER writes n and e without padding: a leading zero byte left after
        // the sign byte would change keyLen and eLen, so refuse it as OpenSSL does.
        return k.rsa.n[0] == 0 || (k.rsa.eLen > 1 && k.rsa.e[0] == 0) ? KX_ERR_INVALID_DATA : KX_OK;
    });
}

KX_API uint32_t KxDerEncryptPkcs8(const KX_ASYM_KEY* key, const char* password, uint32_t iterations,
                                  uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || password == nullptr || iterations == 0 || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&]() -> uint32_t {
        kx::SecureBytes sealed;
        uint32_t rc = kx::der::write_private_key_info(*key, sealed);
        if (rc != KX_OK) return rc;
        const size_t pad = kAesBlock - sealed.size() % kAesBlock;
        sealed.resize(sealed.size() + pad, static_cast<uint8_t>(pad));

        // The sizes are known before the salt and IV are drawn: a query or
        // a short buffer costs neither randomness nor the key derivation.
        uint8_t salt[kSaltLen] = {};
        uint8_t iv[kAesBlock] = {};
        auto algorithm = [&](Writer& w) { write_pbes2(salt, iterations, iv, w); };
        auto build = [&](Writer& w) {
            w.sequence([&](Writer& info) {
                algorithm(info);
                info.octet_string(sealed);
            });
        };
        Writer measure;
        build(measure);
        const kx::out::Slot slot = kx::out::reserve(out, outLen, static_cast<size_t>(measure.size()));
        if (!slot) return slot.rc;
        KxGetRand(salt, sizeof salt);
        KxGetRand(iv, sizeof iv);
        Writer measureAlg;
        algorithm(measureAlg);
        std::vector<uint8_t> algId(static_cast<size_t>(measureAlg.size()));
        Writer algWriter(algId.data());
        algorithm(algWriter);
        if ((rc = seal(algId, password, sealed)) != KX_OK) return rc;
        Writer w(slot.data);
        build(w);
        return KX_OK;
    });
}
