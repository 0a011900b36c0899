// Certificates in the tool: `kx cert issue` signs a certificate for a public
// key with a CA key (KxCertConstructEx under the CA's certificate, or
// KxCaSetParam and KxCertConstruct with an issuer name), `kx cert show`
// prints one the way `openssl x509 -text` does; and the self-test of the
// certificate functions.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "pki/oid_registry.h"
#include "tool.h"

namespace kxtool {
namespace {

// ---- the subject: a public key and a name ------------------------------------

// What a certificate is issued for. `kx cert issue` fills it from a public
// key (-in) and a DN text (-subj), or from a request (-req).
struct Subject {
    // A public half is enough. From a request just the key record inside is filled, by the parser
    // itself.
    Key key;
    // KxCertConstructEx takes these bytes directly; for KxCertConstruct, run_issue turns them back
    // into text.
    Bytes name;  // Name DER
};

// Declared ahead because read_request ends by calling it.
int encode_name(const char* text, Subject& s);

// The subject of a PKCS#10 request (-req, DER or PEM): its key and its Name,
// once its self-signature verifies.
int read_request(const std::string& path, Subject& s) {
    auto der = read_der_or_pem(path);
    if (!der) return kExitFailed;
    uint32_t dnLen = 0;
    const uint32_t len = static_cast<uint32_t>(der->size());
    // The null text pointer makes this a query for the length of the subject's name; the second
    // call fetches the text into a buffer of that size.
    uint32_t rc = KxP10ParseRequest(der->data(), len, &s.key.rec.key, nullptr, nullptr, &dnLen);
    std::string dn(dnLen, '\0');
    if (rc == KX_OK) rc = KxP10ParseRequest(der->data(), len, &s.key.rec.key, nullptr, dn.data(), &dnLen);
    if (rc != KX_OK) return fail_rc(path + ": reading the request", rc);
    // The name travels as text and is encoded again, so the certificate carries a newly built
    // Name, not a copy of the request's bytes.
    return encode_name(dn.c_str(), s);
}

// Asks for the length, encodes, then trims to what was written. It replaces whatever s.name held,
// which is what lets -subj override the name of a request.
int encode_name(const char* text, Subject& s) {
    uint32_t len = 0;
    uint32_t rc = KxCertEncodeDn(text, nullptr, &len);
    s.name.resize(len);
    if (rc == KX_OK) rc = KxCertEncodeDn(text, s.name.data(), &len);
    if (rc != KX_OK) return fail_rc("encoding the subject", rc);
    s.name.resize(len);
    return 0;
}

// The subject: a request (-req), or a public key (-in) and a DN text (-subj).
int read_subject(const Options& o, Subject& s) {
    const auto text = o.get("-subj");
    // A request settles the key, so -in is not looked at when -req is given.
    if (const auto req = o.get("-req")) {
        if (int status = read_request(*req, s)) return status;
        return text ? encode_name(text->c_str(), s) : 0;  // -subj overrides the request's name
    }
    if (!text)
        return fail(kExitUsage, "a subject (-subj \"CN=...,O=...\") or a request (-req FILE) is needed");
    // The 1 skips the operation word among the positional arguments, so that `issue` itself is not
    // taken for the key file.
    const auto path = input_path(o, 1);
    if (!path) return kExitUsage;
    if (int status = load_key_file(o, *path, KeyUse::kPublic, s.key)) return status;
    return encode_name(text->c_str(), s);
}

// The key-usage type of -usage.
std::optional<uint32_t> usage_type(const Options& o) {
    // Zero is a real answer here, meaning no restriction to one use. It differs from the empty
    // optional, so the test in run_issue lets "all" pass and stops just on a bad word.
    const std::string u = o.get("-usage").value_or("all");
    if (u == "encipher") return KX_CERT_USAGE_ENCIPHER;
    if (u == "sign") return KX_CERT_USAGE_SIGN;
    if (u == "all") return 0;
    fail(kExitUsage, "-usage must be sign, encipher or all");
    return std::nullopt;
}

int run_issue(const Options& o) {
    const auto caKeyPath = o.get("-key");
    if (!caKeyPath) return fail(kExitUsage, "a CA key (-key KEYFILE) is needed");
    const auto caPath = o.get("-CA");
    const auto issuer = o.get("-issuer");
    // Equal answers mean both options or neither were given. Exactly one must be present, since it
    // selects the branch that issues the certificate below.
    if (caPath.has_value() == issuer.has_value())
        return fail(kExitUsage,
                    "give either the CA certificate (-CA FILE) or the issuer name (-issuer TEXT)");
    const auto usage = usage_type(o);
    if (!usage) return kExitUsage;
    const std::string form = o.get("-outform").value_or("pem");
    if (form != "pem" && form != "der") return fail(kExitUsage, "-outform must be pem or der");

    Subject subject;
    if (int status = read_subject(o, subject)) return status;
    Key caKey;
    // The option checks above come before any file is read, and the signing key is loaded only
    // once the subject is complete.
    if (int status = load_key(o, "-key", KeyUse::kPrivate, caKey)) return status;
    const KX_ASYM_KEY& ca = caKey.rec.key;

    // Either way the length query gives room for the certificate, and the
    // length written comes back.
    Bytes cert;
    uint32_t rc = KX_OK;
    if (caPath) {
        auto caCert = read_der_or_pem(*caPath);
        if (!caCert) return kExitFailed;
        // The lambda keeps the arguments of the length query and of the real call identical, so
        // the size asked for fits the certificate that is built.
        auto issue = [&](uint8_t* out, uint32_t* len) {
            return KxCertConstructEx(&ca, caCert->data(), static_cast<uint32_t>(caCert->size()),
                                     &subject.key.rec.key, subject.name.data(),
                                     static_cast<uint32_t>(subject.name.size()), *usage, out, len);
        };
        uint32_t len = 0;
        rc = issue(nullptr, &len);
        cert.resize(len);
        if (rc == KX_OK) rc = issue(cert.data(), &len);
        // The second call may write less than the query allowed for; without this cut the output
        // would end in unused zero bytes.
        cert.resize(len);
    } else {
        // KxCertConstruct has no argument for the CA, so the key and issuer name must be stored by
        // this call first. The other branch passes the CA key and certificate directly.
        rc = KxCaSetParam(&ca, issuer->c_str(), static_cast<uint32_t>(issuer->size()));
        if (rc != KX_OK) return fail_rc("storing the CA parameters", rc);
        // This function wants the subject as text, so the DER name is converted back. A name that
        // cannot be shown as text becomes an empty string.
        const std::string subjectText =
            dn_text(subject.name.data(), static_cast<uint32_t>(subject.name.size())).value_or("");
        uint32_t len = 0;
        rc = KxCertConstruct(&subject.key.rec.key, subjectText.c_str(), 0, *usage, nullptr, &len);
        cert.resize(len);
        if (rc == KX_OK)
            rc = KxCertConstruct(&subject.key.rec.key, subjectText.c_str(), 0, *usage, cert.data(), &len);
        cert.resize(len);
    }
    // Both branches leave their result in rc, so nothing is written unless the certificate was
    // completed.
    if (rc != KX_OK) return fail_rc("issuing the certificate", rc);
    const std::string out = o.get("-out").value_or("-");
    if (form == "der") return write_all(out, cert) ? 0 : kExitFailed;
    return write_all(out, to_pem("CERTIFICATE", cert)) ? 0 : kExitFailed;
}

// ---- kx cert show ------------------------------------------------------------------

// Colon-separated hex, `perLine` bytes a line, each line indented.
void print_hex_lines(const uint8_t* p, size_t n, size_t indent, size_t perLine = 15) {
    // Each pass prints one line, and the last may be shorter: 17 bytes at 15 a line give lines of
    // 15 and 2. With n zero nothing is printed.
    for (size_t at = 0; at < n; at += perLine) {
        std::string line(indent, ' ');
        for (size_t i = at; i < n && i < at + perLine; ++i) {
            char b[4];
            // The colon depends on the end of the data, not of the line, so a full line ends in a
            // colon when more bytes follow. Two digits, the colon and the terminator fill b
            // exactly.
            std::snprintf(b, sizeof b, "%02x%s", p[i], i + 1 < n ? ":" : "");
            line += b;
        }
        std::printf("%s\n", line.c_str());
    }
}

// The colon comes before each byte but the first, so bytes 0A 1B give "0A:1B" and an empty input
// gives an empty string.
std::string upper_hex_colons(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i > 0 ? ":%02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// "Dec 25 09:27:05 2026 GMT" of "YYYYMMDDhhmmssfff".
std::string time_display(const std::string& t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length test guards the fixed positions cut out below. Text that is too short or has no
    // valid month is returned unchanged, and the month also has to be in range to index kMonths.
    const int month = t.size() >= 17 ? std::atoi(t.substr(4, 2).c_str()) : 0;
    if (month < 1 || month > 12) return t;
    char s[64];
    // The day is padded with a space, not a zero: "20500101000000123" becomes "Jan  1 00:00:00
    // 2050 GMT". The milliseconds are left out.
    std::snprintf(s, sizeof s, "%s %2d %s:%s:%s %s GMT", kMonths[month - 1],
                  std::atoi(t.substr(6, 2).c_str()), t.substr(8, 2).c_str(), t.substr(10, 2).c_str(),
                  t.substr(12, 2).c_str(), t.substr(0, 4).c_str());
    return s;
}

// Fetches one end of the validity at a time by passing null for the other. A field that cannot be
// parsed becomes a placeholder, so the rest of the certificate still prints.
std::string validity_text(const KX_CERT_INFO& info, bool after) {
    char text[64];
    uint32_t len = sizeof text;
    const uint32_t rc =
        after ? KxCertParseValidity(info.validity, info.validityLen, nullptr, nullptr, text, &len)
              : KxCertParseValidity(info.validity, info.validityLen, text, &len, nullptr, nullptr);
    return rc == KX_OK ? time_display(text) : "(unreadable)";
}

void print_serial(const KX_CERT_INFO& info) {
    uint8_t serial[128];
    uint32_t len = sizeof serial;
    if (KxCertParseSn(info.serial, info.serialLen, serial, &len) != KX_OK) {
        std::printf("        Serial Number: (too long)\n");
        return;
    }
    // Leading zeros are skipped but one byte is kept, so a serial of zero still prints as 0.
    const uint8_t* p = serial;
    while (len > 1 && p[0] == 0) ++p, --len;  // the value, as openssl prints it
    // Up to 63 bits the serial is shown as a number, for example bytes 01 02 as 258 (0x102). With
    // eight bytes and the top bit set, or with more bytes, it goes out as hex.
    if (len < 8 || (len == 8 && (p[0] & 0x80) == 0)) {
        unsigned long long v = 0;
        for (uint32_t i = 0; i < len; ++i) v = v << 8 | p[i];
        std::printf("        Serial Number: %llu (0x%llx)\n", v, v);
        return;
    }
    std::printf("        Serial Number:\n");
    print_hex_lines(p, len, 12, 32);
}

// SM2 is answered before the registry is asked. The result is never null, so it can go straight to
// printf.
const char* curve_name(uint32_t type) {
    if (type == KX_ASYM_SM2) return "SM2";
    const kx::oid::Entry* e = kx::oid::find_curve(type);
    return e != nullptr ? e->name : "?";
}

// Shares its name with the function behind `kx genkey -text`; each sits in an unnamed namespace,
// so they do not clash. This one prints public fields only.
void print_key(const KX_ASYM_KEY& k) {
    std::printf("        Subject Public Key Info:\n");
    if (k.type == KX_ASYM_RSA) {
        const uint8_t* n = k.rsa.n;
        unsigned bits = k.keyLen * 8;
        // Counts the modulus bits by taking one off for each leading zero bit of the first byte:
        // 256 bytes starting with 0x80 give 2048, starting with 0x40 give 2047.
        for (uint8_t top = n[0]; bits > 0 && (top & 0x80) == 0; top = static_cast<uint8_t>(top << 1)) --bits;
        unsigned long long e = 0;
        for (uint32_t i = 0; i < k.rsa.eLen && i < 8; ++i) e = e << 8 | k.rsa.e[i];
        std::printf(
            "            Public Key Algorithm: rsaEncryption\n                Public-Key: (%u bit)\n"
            "                Modulus:\n",
            bits);
        // The zero in front is the sign byte DER gives a positive integer whose top bit is set,
        // and openssl prints it. A 256-byte modulus is thus shown as 257 bytes.
        Bytes modulus(1, 0);
        modulus.insert(modulus.end(), n, n + k.keyLen);
        print_hex_lines(modulus.data(), modulus.size(), 20);
        std::printf("                Exponent: %llu (0x%llx)\n", e, e);
        return;
    }
    const bool sm2 = k.type == KX_ASYM_SM2;
    // 04 marks an uncompressed point, followed by x and y at full width: 65 bytes in all for a
    // 32-byte curve.
    Bytes point(1, 0x04);
    point.insert(point.end(), sm2 ? k.sm2.x : k.ecc.x, (sm2 ? k.sm2.x : k.ecc.x) + k.keyLen);
    point.insert(point.end(), sm2 ? k.sm2.y : k.ecc.y, (sm2 ? k.sm2.y : k.ecc.y) + k.keyLen);
    std::printf(
        "            Public Key Algorithm: id-ecPublicKey\n                Public-Key: (%u bit)\n"
        "                pub:\n",
        KxEccGetModBitLen(k.type));
    print_hex_lines(point.data(), point.size(), 20);
    std::printf("                ASN1 OID: %s\n", curve_name(k.type));
}

void print_key_usage(uint32_t bits) {
    static const char* const kNames[] = {"Digital Signature", "Non Repudiation", "Key Encipherment",
                                         "Data Encipherment", "Key Agreement",   "Certificate Sign",
                                         "CRL Sign",          "Encipher Only",   "Decipher Only"};
    std::string s;
    // Bit i selects name i, so the order of kNames must follow the bit numbers. A value of 0x21
    // has bits 0 and 5 set and prints "Digital Signature, Certificate Sign".
    for (unsigned i = 0; i < 9; ++i)
        if (bits & (1u << i)) s += std::string(s.empty() ? "" : ", ") + kNames[i];
    std::printf("                %s\n", s.c_str());
}

void print_extensions(const KX_CERT_INFO& info) {
    if (info.extensions == nullptr) return;
    std::printf("        X509v3 extensions:\n");
    // The bytes start with the tagged wrapper around the extensions; inside it is one SEQUENCE,
    // which holds a SEQUENCE per extension.
    Walk top(info.extensions, info.extensionsLen);
    Element tagged, list, ext;
    if (!top.next(tagged) || !inside(tagged).next(list, 0x30)) return;
    // The walk ends at the end of the list or at the first element that is not a SEQUENCE. An
    // extension lacking its identifier or value ends the listing without a message.
    for (Walk w = inside(list); w.next(ext, 0x30);) {
        Walk parts = inside(ext);
        Element id, critical, value;
        if (!parts.next(id, 0x06)) return;
        // The critical flag is optional, and DER omits it when false. The next read therefore
        // depends on a failed match leaving the walk where it was, so that the value is still
        // found.
        const bool hasCritical = parts.next(critical, 0x01);
        if (!parts.next(value, 0x04)) return;
        const bool isCritical = hasCritical && critical.len == 1 && critical.content[0] != 0;
        std::printf("            %s:%s\n", oid_display(id.content, id.len).c_str(),
                    isCritical ? " critical" : "");
        const kx::oid::Entry* e = kx::oid::find({id.content, id.len});
        Element keyId;
        if (e != nullptr && e->id == kx::oid::Id::kKeyUsage) {
            uint32_t bits = 0;
            // The parser looks for the key usage in the whole extension block, so it gets that and
            // not the value at hand.
            if (KxCertParseKeyUsage(info.extensions, info.extensionsLen, &bits) == KX_OK)
                print_key_usage(bits);
        } else if (e != nullptr && e->id == kx::oid::Id::kSubjectKeyIdentifier &&
                   Walk(value.content, value.len).next(keyId, 0x04)) {
            std::printf("                %s\n", upper_hex_colons(keyId.content, keyId.len).c_str());
        } else {
            // Other extensions, and a key identifier that does not parse, are shown as the raw
            // bytes of their value.
            print_hex_lines(value.content, value.len, 16, 18);
        }
    }
}

int run_show(const Options& o) {
    const auto path = input_path(o, 1);
    if (!path) return kExitUsage;
    auto der = read_der_or_pem(*path);
    if (!der) return kExitFailed;
    // Keeps the cast to a 32-bit length below from losing bits.
    if (der->size() > UINT32_MAX) return fail(kExitFailed, *path + ": too large");
    Key issuer;
    const bool verify = o.get("-key").has_value();
    // The issuer's key is loaded before anything is printed, so a bad key file does not leave half
    // a listing.
    if (verify)
        if (int status = load_key(o, "-key", KeyUse::kPublic, issuer)) return status;
    const auto len = static_cast<uint32_t>(der->size());
    KX_CERT_INFO info{};
    info.wantExtensions = 1;
    // No issuer key is passed, so this parse does not judge the signature and a certificate that
    // fails verification can still be shown. The record points into der, which must therefore stay
    // unchanged while info is in use.
    uint32_t rc = KxCertParse(der->data(), len, nullptr, 0, &info);
    if (rc != KX_OK) return fail_rc(*path + ": not a certificate this library reads", rc);

    // Version and the signature, which the record does not give.
    Walk top(der->data(), len);
    Element cert, tbs, version, versionNumber, sigAlg, sigOid, sigValue;
    if (!top.next(cert)) return fail(kExitFailed, "malformed certificate");
    Walk c = inside(cert);
    // The three parts are the signed body, the algorithm and the signature. The signature must not
    // be empty, because its first byte is skipped further down and a length of zero would wrap
    // around.
    if (!c.next(tbs) || !c.next(sigAlg) || !c.next(sigValue) || !inside(sigAlg).next(sigOid, 0x06) ||
        !inside(tbs).next(version) || !inside(version).next(versionNumber, 0x02) || sigValue.len == 0)
        return fail(kExitFailed, "malformed certificate");
    // X.509 stores the version less one, so a stored 2 prints as "3 (0x2)". A number that is not
    // one byte long becomes -1.
    const int v = versionNumber.len == 1 ? versionNumber.content[0] : -1;
    const std::string algorithm = oid_display(sigOid.content, sigOid.len);

    std::printf("Certificate:\n    Data:\n        Version: %d (0x%x)\n", v + 1, v);
    print_serial(info);
    std::printf("        Signature Algorithm: %s\n", algorithm.c_str());
    std::printf("        Issuer: %s\n", dn_text(info.issuer, info.issuerLen).value_or("").c_str());
    std::printf("        Validity\n            Not Before: %s\n            Not After : %s\n",
                validity_text(info, false).c_str(), validity_text(info, true).c_str());
    std::printf("        Subject: %s\n", dn_text(info.subject, info.subjectLen).value_or("").c_str());
    print_key(info.publicKey);
    print_extensions(info);
    std::printf("    Signature Algorithm: %s\n    Signature Value:\n", algorithm.c_str());
    // The first content byte of a BIT STRING counts its unused bits and is not part of the
    // signature.
    print_hex_lines(sigValue.content + 1, sigValue.len - 1, 8, 18);
    if (!verify) return 0;
    KX_CERT_INFO checked{};
    // Parses again, now with the issuer's key and verification on, into a separate record. The
    // listing is already out by then, so the result affects just the last line and the exit
    // status.
    rc = KxCertParse(der->data(), len, &issuer.rec.key, 1, &checked);
    if (rc == KX_OK) {
        std::printf("Signature verified with %s\n", o.get("-key")->c_str());
        return 0;
    }
    std::printf("Signature verification failed\n");
    return kExitFailed;
}

// These functions receive parsed options, unlike the run functions of genkey, pkey, sign and
// verify, which parse their own arguments.
const std::vector<SubCommand> kCertOps = {
    {"issue",
     "-key CAKEY (-CA CACERT | -issuer DN) (-req REQUEST [-subj DN] | -subj DN [-in PUBKEY | PUBKEY]) "
     "[-usage sign|encipher|all] [-outform pem|der] [-out FILE]",
     "certificate for a verified PKCS#10 request or a public key", run_issue},
    {"show", "[-key ISSUERKEY] [-in FILE | FILE]", "print a certificate (DER or PEM); verify it with -key",
     run_show},
};

const char* const kCertNotes =
    "Keys are read in any form kx sign -key takes: PKCS#8, SubjectPublicKeyInfo, PKCS#1, SEC1 (PEM or DER),\n"
    "a certificate (its public key) or a key record.\n";

// One option list serves both operations, so the texts say which of them an option belongs to.
const Help kCert = {"OPERATION [OPTIONS] [ARGS]",
                    "issue or print X.509 certificates",
                    {{"-key", "FILE", "issue: the CA's private key; show: the issuer's key to verify with"},
                     kOptionPass,
                     {"-CA", "FILE", "issue: the CA's certificate (DER or PEM)"},
                     {"-issuer", "DN", "issue: the issuer name, without a CA certificate"},
                     {"-subj", "DN", "issue: the subject name, as \"CN=...,O=...\""},
                     {"-req", "FILE", "issue: a PKCS#10 request (DER or PEM) giving the key and subject"},
                     {"-usage", "sign|encipher|all", "issue: the key usage (default all)"},
                     {"-outform", "pem|der", "issue: the certificate's form (default pem)"},
                     {"-in", "FILE", "issue: the subject's public key; show: the certificate"},
                     kOptionOut},
                    &kCertOps,
                    kCertNotes};

int run_cert(const Args& args) { return run_family("cert", args); }

KX_COMMAND(cert, kCert, run_cert);

// ---- self-test -----------------------------------------------------------------

// Known answers of the conversions, then a certificate issued for a fresh
// SM2 key under a fresh P-256 CA key, which verifies, and fails once a
// signed byte is changed.
bool selftest_x509() {
    static const uint8_t kValidity[] = {0x30, 0x24, 0x17, 0x0D, '4',  '9',  '1', '2', '3', '1', '2', '3', '5',
                                        '9',  '5',  '9',  'Z',  0x18, 0x13, '2', '0', '5', '0', '0', '1', '0',
                                        '1',  '0',  '0',  '0',  '0',  '0',  '0', '.', '1', '2', '3', 'Z'};
    char before[32], after[32];
    uint32_t beforeLen = sizeof before, afterLen = sizeof after;
    // The first time has a two-digit year and no fraction: 49 must be read as 2049, and the
    // milliseconds filled with 000. The second has four digits and a fraction, which must be kept
    // as 123.
    if (KxCertParseValidity(kValidity, sizeof kValidity, before, &beforeLen, after, &afterLen) != KX_OK ||
        std::strcmp(before, "20491231235959000") != 0 || std::strcmp(after, "20500101000000123") != 0)
        return false;
    static const uint8_t kExtensions[] = {0xA3, 0x10, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x03, 0x55,
                                          0x1D, 0x0F, 0x04, 0x05, 0x03, 0x03, 0x07, 0x00, 0x80};
    uint32_t bits = 0;
    // Decipher Only is bit 8, the one key usage that falls into the second byte of the bit string,
    // so a reader that stops after one byte fails here.
    if (KxCertParseKeyUsage(kExtensions, sizeof kExtensions, &bits) != KX_OK ||
        bits != KX_KEY_USAGE_DECIPHER_ONLY)
        return false;

    KeyRecord ca, subject;
    ca.key.type = KX_ECC_CURVE_P256;
    subject.key.type = KX_ASYM_SM2;
    subject.key.keyLen = 32;
    // The keys must exist before the CA key is stored, and it must be stored before
    // KxCertConstruct runs. The 20 is the length of the issuer text without its terminator and has
    // to change with it.
    if (KxAsymGenKeyPair(&ca.key) != KX_OK || KxAsymGenKeyPair(&subject.key) != KX_OK ||
        KxCaSetParam(&ca.key, "C=CN,CN=Self-test CA", 20) != KX_OK)
        return false;
    uint32_t len = 0;
    if (KxCertConstruct(&subject.key, "CN=Self-test", 0, KX_CERT_USAGE_SIGN, nullptr, &len) != KX_OK)
        return false;
    Bytes cert(len);
    KX_CERT_INFO info{};
    // The parse is given the CA key with verification on, so KX_OK also means the signature holds.
    // Comparing x then shows that the certificate carries the subject's key and not the CA's.
    if (KxCertConstruct(&subject.key, "CN=Self-test", 0, KX_CERT_USAGE_SIGN, cert.data(), &len) != KX_OK ||
        KxCertParse(cert.data(), len, &ca.key, 1, &info) != KX_OK || info.publicKey.type != KX_ASYM_SM2 ||
        std::memcmp(info.publicKey.sm2.x, subject.key.sm2.x, 32) != 0)
        return false;
    // info.subject points into cert, so the difference is an offset, and this is the last byte of
    // the name. Flipping its low bit turns the final "t" into "u": lengths and structure stay
    // intact, and just the signature stops matching.
    cert[info.subject - cert.data() + info.subjectLen - 1] ^= 1;
    // The exact code matters: a parse error would mean the change broke the structure and the
    // signature was never put to the test.
    return KxCertParse(cert.data(), len, &ca.key, 1, &info) == KX_ERR_VERIFY_FAILED;
}

}  // namespace

KX_SELFTEST(x509, 61, "X.509 certificates", selftest_x509);

}  // namespace kxtool
