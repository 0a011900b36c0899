/*
 * Runs openssl commands to make RSA, P-256 and SM2 keys and certificates, and hands their DER
 * bytes to tests by file name. The first openssl_file call constructs the one shared Workshop,
 * which writes every file into its directory; later calls only read. The commands are chained with
 * &&, so after one fails the rest are skipped and ok() reports false.
 */
#include "pki_testing.h"

#include <filesystem>

#include "openssl_peer.h"

namespace kxt {

// Must name the same attributes in the same order as kSubject; here ST is written S, and
// emailAddress is written as its OID.
const char* const kCertSubjectText =
    "C=CN,S=Beijing,L=Haidian,O=Kx Org,OU=Token Unit,CN=Alice Example,"
    "OID.1.2.840.113549.1.9.1=alice@example.com";

namespace {

constexpr const char* kSubject =
    "/C=CN/ST=Beijing/L=Haidian/O=Kx Org/OU=Token Unit/CN=Alice Example/emailAddress=alice@example.com";

class Workshop {
public:
    Workshop() : dir_("kx_pki") {
        const std::string rsa = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:";
        const std::string ec =
            "openssl genpkey -algorithm EC -pkeyopt ec_param_enc:named_curve -pkeyopt ec_paramgen_curve:";
        // The PEM keys come first because every later command reads them through -in or -key.
        ok_ = run(rsa + "1024 -out rsa1024.pem") && run(rsa + "2048 -out rsa2048.pem") &&
              run(ec + "P-256 -out p256.pem") && run(ec + "SM2 -out sm2.pem");
        for (const char* k : {"rsa1024", "rsa2048"}) {
            const std::string in = std::string(" -in ") + k + ".pem -outform DER -out " + k;
            // Without -traditional, OpenSSL 3 would write PKCS#8 here instead of PKCS#1.
            ok_ = ok_ && run("openssl rsa -traditional" + in + ".key.der") &&
                  run("openssl rsa -RSAPublicKey_out" + in + ".pub.der");
        }
        for (const char* k : {"rsa1024", "rsa2048", "p256", "sm2"}) {
            const std::string in = std::string(" -in ") + k + ".pem -outform DER -out " + k;
            ok_ = ok_ && run("openssl pkey -pubout" + in + ".spki.der");
            // RSA is skipped, or this would overwrite its PKCS#1 .key.der files with PKCS#8.
            if (k[0] != 'r') ok_ = ok_ && run("openssl pkey" + in + ".key.der");
        }
        const std::string req =
            std::string("openssl req -x509 -new -days 30 -subj \"") + kSubject +
            "\" -addext keyUsage=critical,digitalSignature,keyEncipherment"
            " -addext subjectAltName=DNS:example.com,email:alice@example.com -outform DER";
        ok_ = ok_ && run(req + " -sha256 -key rsa2048.pem -out rsa2048.crt.der") &&
              run(req + " -sha384 -key p256.pem -out p256.crt.der") &&
              run(req + " -sm3 -key sm2.pem -out sm2.crt.der");
    }
    bool ok() const { return ok_; }
    const OpensslDir& dir() const { return dir_; }

private:
    bool run(const std::string& cmd) const { return dir_.run(cmd); }
    OpensslDir dir_;
    bool ok_ = false;
};

const Workshop& workshop() {
    static Workshop w;
    return w;
}

}  // namespace

Bytes openssl_file(const std::string& name) {
    const Workshop& w = workshop();
    // EXPECT records the failure and carries on, so the read below still runs.
    EXPECT_TRUE(w.ok()) << "the openssl command could not make the test keys and certificates";
    EXPECT_TRUE(std::filesystem::exists(w.dir().path(name))) << name;
    return w.dir().read(name);
}

}  // namespace kxt
