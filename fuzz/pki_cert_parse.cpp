// KxCertParse on untrusted certificates, without an issuer key, with one of
// the fixed issuer keys (the first input byte chooses, and whether SM2 takes
// Z), and with the certificate's own key: only the documented codes come
// out, every element reported lies inside the input and carries its tag,
// and the readers of those elements accept what the parser accepted.
#include <kxcommon.h>

#include <cstdlib>

#include "pki_cert_fixture.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// An element of the certificate: inside the input, with tag first.
void inside(const uint8_t* p, uint32_t len, const uint8_t* data, size_t size, uint8_t tag) {
    check(p != nullptr && len > 0 && p >= data && len <= size &&
          p - data <= static_cast<ptrdiff_t>(size - len));
    check(p[0] == tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 14) return 0;
    const auto which = static_cast<certfuzz::Issuer>(data[0] % certfuzz::kIssuers);
    const uint32_t withZ = (data[0] >> 2) & 1;
    const uint8_t* cert = data + 1;
    const auto len = static_cast<uint32_t>(size - 1);

    KX_CERT_INFO info{};
    info.wantExtensions = 1;
    const uint32_t rc = KxCertParse(cert, len, nullptr, 0, &info);
    check(rc == KX_OK || rc == KX_ERR_INVALID_DATA);
    if (const KX_ASYM_KEY* key = certfuzz::issuer(which)) {
        KX_CERT_INFO verified{};
        const uint32_t vrc = KxCertParse(cert, len, key, withZ, &verified);
        check(rc == KX_OK ? vrc == KX_OK || vrc == KX_ERR_VERIFY_FAILED : vrc == rc);
    }
    if (rc != KX_OK) return 0;

    inside(info.issuer, info.issuerLen, cert, len, 0x30);
    inside(info.subject, info.subjectLen, cert, len, 0x30);
    inside(info.validity, info.validityLen, cert, len, 0x30);
    inside(info.serial, info.serialLen, cert, len, 0x02);
    if (info.extensions != nullptr) inside(info.extensions, info.extensionsLen, cert, len, 0xA3);
    check((info.extensions == nullptr) == (info.extensionsLen == 0));

    // Self-signed or not, the certificate's own key gives a verdict.
    const KX_ASYM_KEY own = info.publicKey;
    KX_CERT_INFO self{};
    const uint32_t src = KxCertParse(cert, len, &own, 1, &self);
    check(src == KX_OK || src == KX_ERR_VERIFY_FAILED);

    uint8_t serial[64];
    uint32_t serialLen = sizeof serial;
    const uint32_t snRc = KxCertParseSn(info.serial, info.serialLen, serial, &serialLen);
    check(snRc == KX_OK || snRc == KX_ERR_BUFFER_TOO_SMALL);
    char text[512];
    uint32_t textLen = sizeof text;
    KxCertParseDn(info.subject, info.subjectLen, text, &textLen);
    textLen = sizeof text;
    KxCertParseDn(info.issuer, info.issuerLen, text, &textLen);
    char before[64], after[64];
    uint32_t beforeLen = sizeof before, afterLen = sizeof after;
    KxCertParseValidity(info.validity, info.validityLen, before, &beforeLen, after, &afterLen);
    if (info.extensions != nullptr) {
        uint32_t bits = 0;
        KxCertParseKeyUsage(info.extensions, info.extensionsLen, &bits);
    }
    // The walk without a length reaches the key of what the parser read
    // when notBefore is a UTCTime (it reads no other kind of time).
    uint32_t kind = 0, kindLen = sizeof kind;
    const uint32_t kindRc = KxCertGetParam(cert, KX_CERT_PARAM_KEY_ALG, &kind, &kindLen);
    const bool utcTime = info.validityLen > 2 && info.validity[1] < 0x80 && info.validity[2] == 0x17;
    check(kindRc == KX_OK ? kind == 1 || kind == 2 : kindRc == KX_ERR_INVALID_DATA && !utcTime);
    return 0;
}
