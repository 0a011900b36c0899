// Helpers of the PKCS#7 and envelope tests: blocks the library hands out,
// signed messages made and read through the exported functions, keys of
// the openssl command's test CAs, and PKCS#12 files it made.
#pragma once

#include <kxcommon.h>

#include <string>

#include "../x509/x509_testing.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace kxt::p7 {

// What an allocating function handed out: its code and a copy of the block
// (which is freed). A failure must leave the out pointer null.
struct Made {
    uint32_t rc;
    Bytes der;
};
// Calls f(uint8_t** out, uint32_t* outLen) and takes its block.
template <class F>
Made made(F f) {
    uint8_t* out = reinterpret_cast<uint8_t*>(&f);  // not null, so that the reset shows
    uint32_t len = 0;
    Made m{f(&out, &len), {}};
    if (m.rc == KX_OK && out != nullptr) m.der.assign(out, out + len);
    if (m.rc != KX_OK) {
        EXPECT_EQ(nullptr, out) << "a block handed out on failure";
    }
    void* block = m.rc == KX_OK ? out : nullptr;
    KxMemFree(&block);
    return m;
}

// KxP7EncodeSignedData, which must succeed.
Bytes signed_message(uint32_t keyType, uint32_t hashId, const Bytes& content, const Bytes& cert,
                     const Bytes& sig);

// Every output of KxP7DecodeSignedData, sized by a first call that asks
// for the content and signature lengths (certificates into a buffer of
// KX_P7_MAX_CERTIFICATES bytes).
struct Decoded {
    uint32_t rc = 0;
    Bytes content;
    uint32_t contentLen = 0;
    Bytes certs;
    uint32_t count = 0;
    uint32_t alg = 0;
    uint32_t hash = 0;
    Bytes sig;
};
Decoded decode_signed(const Bytes& msg);

// The private key of a test CA's leaf ("<kind>-leaf.key") and of the CA.
kx::ossl::Pkey leaf_pkey(kxt::x509::Kind k);
kx::ossl::Pkey ca_pkey(kxt::x509::Kind k);
// The leaf certificate as PEM in the scratch directory: its path.
std::string leaf_pem(kxt::x509::Kind k);

// The encryptedData ContentInfo of a PKCS#12 file made by `openssl pkcs12
// -export` with args and password (it protects the certificate bag), and
// the certificate it holds.
struct Pfx {
    Bytes encryptedData;
    Bytes certificate;
};
Pfx pfx(const std::string& args, const std::string& password);

// The certificate of the first bag of a SafeContents (a certBag), or nothing.
Bytes bag_certificate(const Bytes& safeContents);

}  // namespace kxt::p7
