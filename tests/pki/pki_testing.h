// Helpers of the PKI tests: trees from and to DER, and
// keys and certificates made with the openssl command once per test run (in
// a temporary directory that is removed at exit).
#pragma once

#include <string>

#include "pki/asn1/asn1.h"
#include "testutil.h"

namespace kxt {

// KxAsn1Parse into t; returns its code.
inline uint32_t parse_into(const Bytes& der, kx::asn1::Tree& t) {
    return KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &t.node);
}

// The tree of DER that must parse.
inline kx::asn1::Tree tree_of(const Bytes& der) {
    kx::asn1::Tree t;
    EXPECT_EQ(KX_OK, parse_into(der, t)) << hex(der);
    return t;
}

// The DER of a tree.
inline Bytes der_of(const KxAsn1Node* n) {
    return produce([n](uint8_t* out, uint32_t* len) { return KxAsn1Encode(n, out, len); });
}

// The DER (or PEM) bytes of a file the openssl command wrote; fails the test
// when the file was not made. Names:
//   rsa1024 / rsa2048 / p256 / sm2 + ".key.der"   private key (RSA: PKCS#1)
//   rsa1024 / rsa2048 + ".pub.der"                 PKCS#1 RSAPublicKey
//   rsa1024 / rsa2048 / p256 / sm2 + ".spki.der"  SubjectPublicKeyInfo
//   rsa2048 / p256 / sm2 + ".crt.der"             self-signed certificates
Bytes openssl_file(const std::string& name);

// The subject the certificates carry, in our DN text form.
extern const char* const kCertSubjectText;

}  // namespace kxt
