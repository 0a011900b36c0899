// Helpers of the certificate tests: a scratch directory for the openssl
// command, CAs it made (key, self-signed CA certificate, one leaf it
// issued), key records of OpenSSL keys and the reverse, and DER of test
// certificates built with the writer.
#pragma once

#include <kxcommon.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "internal/ossl.h"
#include "testutil.h"

namespace kxt::x509 {

using X509Ptr = kx::ossl::Ptr<X509, X509_free>;

// A temporary directory for the openssl command, removed when it goes.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Runs a shell command in the directory; its exit status, and what it
    // printed (standard output and error) in *output.
    int run(const std::string& command, std::string* output = nullptr) const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    Bytes read(const std::string& name) const;
    void write(const std::string& name, const Bytes& data) const;

private:
    std::string dir_;
};

// The one scratch directory of the test run.
const Scratch& scratch();

// The key types of the interop tests.
enum class Kind { Rsa, P256, Sm2 };
constexpr Kind kKinds[] = {Kind::Rsa, Kind::P256, Kind::Sm2};
const char* name_of(Kind k);
// The KX_ASYM_KEY type of a kind.
uint32_t type_of(Kind k);

// openssl's option that makes and checks SM2 signatures with the default
// identity "1234567812345678" (OpenSSL 3.0 takes an empty one otherwise).
constexpr const char* kSm2DistId = "distid:1234567812345678";

// A CA the openssl command made: a key of the kind, its self-signed
// certificate (CA:TRUE, keyCertSign and cRLSign; "<kind>-ca.pem" in the
// scratch directory) and a leaf certificate it issued with `openssl x509
// -req` for a key of the same kind, carrying leafUsage (openssl's names).
struct OpensslCa {
    Kind kind;
    KX_ASYM_KEY key;  // the CA key pair
    Bytes certificate;
    std::string certificatePem;  // path of the PEM file
    Bytes leaf;
    const char* leafUsage;
    uint32_t leafUsageBits;       // the same as KX_KEY_USAGE_* bits
    const char* leafSubject;      // as openssl's -subj
    const char* leafSubjectText;  // the same in DN text
};
const OpensslCa& openssl_ca(Kind k);

// A key record of an OpenSSL key (RSA, P-256 or SM2), private half included
// when the key has one.
KX_ASYM_KEY key_of(const EVP_PKEY* pkey);
// An OpenSSL public key of a record's public half.
kx::ossl::Pkey pkey_of(const KX_ASYM_KEY& key);

// The certificate parsed by libcrypto (null when it refuses it).
X509Ptr x509_of(const Bytes& der);

// A fresh key pair of our own of the kind (RSA-1024, P-256, SM2).
KX_ASYM_KEY generated(Kind k);

// Hex of an element: a one-byte tag (hex) and hex content, the length in
// the shortest form.
std::string tlv(const char* tag, const std::string& content);

// The Name DER of DN text (KxCertEncodeDn).
Bytes name_der(const char* text);

}  // namespace kxt::x509
