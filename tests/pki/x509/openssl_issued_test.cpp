// Certificates the openssl command issued (self-signed CAs and leaves made
// with `openssl x509 -req`, RSA, P-256 and SM2) read here as libcrypto
// reads them: the same fields, validity, key usage and public key, and
// signatures that verify with the issuer's key and with no other.
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <string>

#include "x509_testing.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::x509::Kind;
using kxt::x509::OpensslCa;

KX_CERT_INFO parsed(const Bytes& der, const KX_ASYM_KEY* issuer = nullptr, uint32_t expect = KX_OK) {
    KX_CERT_INFO info{};
    info.wantExtensions = 1;
    EXPECT_EQ(kxt::code_name(expect),
              kxt::code_name(KxCertParse(der.data(), static_cast<uint32_t>(der.size()), issuer, 1, &info)));
    return info;
}

template <class T, class F>
Bytes i2d(const T* value, F encode) {
    unsigned char* p = nullptr;
    const int n = encode(value, &p);
    Bytes out(p, p + (n > 0 ? n : 0));
    OPENSSL_free(p);
    return out;
}

Bytes bytes_at(const uint8_t* p, uint32_t len) { return p != nullptr ? Bytes(p, p + len) : Bytes(); }

// "YYYYMMDDhhmmss" + "000" of an OpenSSL time, and "YYMMDDhhmmss" of the
// same moment eight hours later.
std::string openssl_text(const ASN1_TIME* t, bool utc8) {
    std::tm tm{};
    EXPECT_EQ(1, ASN1_TIME_to_tm(t, &tm));
    if (utc8) {
        std::time_t s = timegm(&tm) + 8 * 3600;
        gmtime_r(&s, &tm);
    }
    char text[32];
    std::snprintf(text, sizeof text, utc8 ? "%02d%02d%02d%02d%02d%02d" : "%04d%02d%02d%02d%02d%02d000",
                  utc8 ? tm.tm_year % 100 : tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return text;
}

// Our key-usage bits of OpenSSL's (the first BIT STRING byte in the low
// byte, decipherOnly as 0x8000).
uint32_t usage_of_openssl(uint32_t ku) {
    uint32_t bits = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (ku & (0x80u >> i)) bits |= 1u << i;
    if (ku & 0x8000u) bits |= KX_KEY_USAGE_DECIPHER_ONLY;
    return bits;
}

// The same public key: type, length and the public values.
void expect_same_public(const KX_ASYM_KEY& a, const KX_ASYM_KEY& b) {
    EXPECT_EQ(a.type, b.type);
    ASSERT_EQ(a.keyLen, b.keyLen);
    if (a.type == KX_ASYM_RSA) {
        EXPECT_EQ(hex(a.rsa.n, a.keyLen), hex(b.rsa.n, b.keyLen));
        auto value = [](const KX_ASYM_KEY& k) {
            return hex(k.rsa.e, k.rsa.eLen).substr(k.rsa.e[0] == 0 ? 2 : 0);
        };
        EXPECT_EQ(value(a), value(b));
    } else if (a.type == KX_ASYM_SM2) {
        EXPECT_EQ(hex(a.sm2.x, 32) + hex(a.sm2.y, 32), hex(b.sm2.x, 32) + hex(b.sm2.y, 32));
    } else {
        EXPECT_EQ(hex(a.ecc.x, a.keyLen) + hex(a.ecc.y, a.keyLen),
                  hex(b.ecc.x, b.keyLen) + hex(b.ecc.y, b.keyLen));
    }
}

std::string text(uint32_t (*f)(const uint8_t*, uint32_t, char*, uint32_t*), const uint8_t* p, uint32_t len) {
    return kxt::produce_text([&](char* out, uint32_t* n) { return f(p, len, out, n); });
}

TEST(OpensslIssued, FieldsAsLibcryptoSeesThem) {
    for (Kind k : kxt::x509::kKinds) {
        const OpensslCa& ca = kxt::x509::openssl_ca(k);
        for (const Bytes* der : {&ca.certificate, &ca.leaf}) {
            const bool leaf = der == &ca.leaf;
            SCOPED_TRACE(std::string(kxt::x509::name_of(k)) + (leaf ? " leaf" : " CA"));
            kxt::x509::X509Ptr x = kxt::x509::x509_of(*der);
            ASSERT_NE(nullptr, x);
            const KX_CERT_INFO info = parsed(*der);

            // Names, serial number and validity: the elements libcrypto encodes.
            EXPECT_EQ(hex(i2d(X509_get_issuer_name(x.get()), i2d_X509_NAME)),
                      hex(bytes_at(info.issuer, info.issuerLen)));
            EXPECT_EQ(hex(i2d(X509_get_subject_name(x.get()), i2d_X509_NAME)),
                      hex(bytes_at(info.subject, info.subjectLen)));
            EXPECT_EQ(hex(i2d(X509_get0_serialNumber(x.get()), i2d_ASN1_INTEGER)),
                      hex(bytes_at(info.serial, info.serialLen)));
            uint8_t serial[32];
            uint32_t serialLen = sizeof serial;
            ASSERT_EQ(KX_OK, KxCertParseSn(info.serial, info.serialLen, serial, &serialLen));
            if (leaf) {
                EXPECT_EQ("00C0FFEE0123456789", hex(serial, serialLen));  // the 00 kept as stored
            }

            char before[32], after[32];
            uint32_t beforeLen = sizeof before, afterLen = sizeof after;
            ASSERT_EQ(KX_OK, KxCertParseValidity(info.validity, info.validityLen, before, &beforeLen, after,
                                                 &afterLen));
            EXPECT_EQ(openssl_text(X509_get0_notBefore(x.get()), false), before);
            EXPECT_EQ(openssl_text(X509_get0_notAfter(x.get()), false), after);
            for (int id : {KX_CERT_PARAM_NOT_BEFORE, KX_CERT_PARAM_NOT_AFTER}) {
                char t[13];
                uint32_t len = sizeof t;
                ASSERT_EQ(KX_OK, KxCertGetParam(der->data(), id, t, &len));
                EXPECT_EQ(13u, len);
                EXPECT_EQ(
                    openssl_text(id == 0 ? X509_get0_notBefore(x.get()) : X509_get0_notAfter(x.get()), true),
                    t);
            }
            uint32_t keyKind = 0, len = sizeof keyKind;
            ASSERT_EQ(KX_OK, KxCertGetParam(der->data(), KX_CERT_PARAM_KEY_ALG, &keyKind, &len));
            EXPECT_EQ(k == Kind::Rsa ? 1u : 2u, keyKind);

            // Key usage, as OpenSSL decodes it.
            ASSERT_NE(nullptr, info.extensions);
            uint32_t bits = 0xDEAD0000;
            ASSERT_EQ(KX_OK, KxCertParseKeyUsage(info.extensions, info.extensionsLen, &bits));
            EXPECT_EQ(usage_of_openssl(X509_get_key_usage(x.get())), bits);
            const uint32_t caBits = KX_KEY_USAGE_KEY_CERT_SIGN | KX_KEY_USAGE_CRL_SIGN;
            EXPECT_EQ(leaf ? ca.leafUsageBits : caBits, bits);

            // The public key is OpenSSL's.
            expect_same_public(kxt::x509::key_of(X509_get0_pubkey(x.get())), info.publicKey);

            // Names in the text form.
            if (leaf) {
                EXPECT_EQ(ca.leafSubjectText, text(KxCertParseDn, info.subject, info.subjectLen));
            }
            EXPECT_EQ("C=CN,O=Kx Test CA,CN=" + std::string(kxt::x509::name_of(k)) + " CA",
                      text(KxCertParseDn, info.issuer, info.issuerLen));
        }
    }
}

TEST(OpensslIssued, SignaturesVerifyWithTheIssuerKeyOnly) {
    for (Kind k : kxt::x509::kKinds) {
        SCOPED_TRACE(kxt::x509::name_of(k));
        const OpensslCa& ca = kxt::x509::openssl_ca(k);
        KX_ASYM_KEY issuer = ca.key;
        parsed(ca.certificate, &issuer);  // self-signed
        parsed(ca.leaf, &issuer);
        KX_ASYM_KEY publicOnly =
            kxt::x509::key_of(X509_get0_pubkey(kxt::x509::x509_of(ca.certificate).get()));
        parsed(ca.leaf, &publicOnly);

        // The leaf's own key, and the CA keys of the other kinds.
        const KX_ASYM_KEY leafKey = parsed(ca.leaf).publicKey;
        parsed(ca.leaf, &leafKey, KX_ERR_VERIFY_FAILED);
        for (Kind other : kxt::x509::kKinds)
            if (other != k) parsed(ca.leaf, &kxt::x509::openssl_ca(other).key, KX_ERR_VERIFY_FAILED);

        // Any change of the signed bytes: the last byte of the subject's
        // common name, of the validity, a byte of the public key.
        const KX_CERT_INFO info = parsed(ca.leaf);
        for (const uint8_t* at : {info.subject + info.subjectLen - 1, info.validity + info.validityLen - 1,
                                  info.extensions - 10}) {
            Bytes changed = ca.leaf;
            changed[at - ca.leaf.data()] ^= 0x01;
            parsed(changed, &issuer, KX_ERR_VERIFY_FAILED);
        }
        // SM2 with Z over an empty identity, or no Z: not the signature made.
        if (k == Kind::Sm2) {
            KX_CERT_INFO again{};
            EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                      KxCertParse(ca.leaf.data(), static_cast<uint32_t>(ca.leaf.size()), &issuer, 0, &again));
        }
    }
}

}  // namespace
