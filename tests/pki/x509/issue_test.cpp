// Issuing certificates: what OpenSSL makes of ours (the openssl command
// parses and verifies them under a CA it made; libcrypto checks the
// signatures of KxCertConstruct), the layout of the two extensions, the
// serial number and validity, the length query and every refusal.
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "internal/guard.h"
#include "pki/der/reader.h"
#include "pki/x509/issue.h"
#include "x509_testing.h"

namespace {

using kx::der::Reader;
using kx::der::Tag;
using kxt::Bytes;
using kxt::hex;
using kxt::x509::Kind;
using kxt::x509::OpensslCa;

// A certificate of a producer under the length query with an upper bound:
// the query's length is enough, and what is written is at most that.
template <class F>
Bytes issued(F produce) {
    // The first call passes no buffer and so asks for a length. The second gets exactly that many
    // bytes, so a producer whose estimate is too low is caught by its own result code.
    uint32_t most = 0;
    EXPECT_EQ(KX_OK, produce(nullptr, &most));
    Bytes out(most);
    uint32_t len = most;
    EXPECT_EQ(KX_OK, produce(out.data(), &len));
    EXPECT_LE(len, most);
    // An ECDSA or SM2 signature can come out shorter than the bound, so the unused tail is cut
    // off. Left in place, it would count as trailing bytes after the certificate.
    out.resize(len);
    return out;
}

// One subject key of our own per kind, made once.
const KX_ASYM_KEY& subject_key(Kind k) {
    // Tests hold references to two of these keys at once, a CA and a subject. A std::map keeps
    // references to its elements valid when more are inserted, which a vector would not do.
    static std::map<Kind, KX_ASYM_KEY> keys;
    auto it = keys.find(k);
    if (it == keys.end()) it = keys.emplace(k, kxt::x509::generated(k)).first;
    return it->second;
}

std::string subject_text(Kind k) {
    return "C=CN,O=Kx Org,OU=Issued,CN=Subject " + std::string(kxt::x509::name_of(k));
}

// With an issuer key the signature is checked as well, and with null the certificate is just
// parsed. The result holds pointers into cert, so cert must outlive it and must not be resized
// while the result is in use.
KX_CERT_INFO info_of(const Bytes& cert, const KX_ASYM_KEY* issuer = nullptr) {
    KX_CERT_INFO info{};
    // This must be set before the call, because usage_bits reads the extensions pointer and length
    // from the result.
    info.wantExtensions = 1;
    EXPECT_EQ(KX_OK, KxCertParse(cert.data(), static_cast<uint32_t>(cert.size()), issuer, 1, &info));
    return info;
}

uint32_t usage_bits(const Bytes& cert) {
    const KX_CERT_INFO info = info_of(cert);
    // The start value has all bits set and matches no entry of kUsages, so a parse that leaves
    // bits unwritten cannot pass as a correct result.
    uint32_t bits = 0xFFFFFFFF;
    EXPECT_EQ(KX_OK, KxCertParseKeyUsage(info.extensions, info.extensionsLen, &bits));
    return bits;
}

// What `openssl x509 -text` prints of a DER certificate, after checking that it exits 0.
std::string openssl_text(const Bytes& cert, const std::string& name) {
    const kxt::x509::Scratch& s = kxt::x509::scratch();
    // The file stays in the scratch directory under this name. ConstructExVerifiesUnderAnOpensslCa
    // relies on that: its openssl verify command reads the same file afterwards.
    s.write(name, cert);
    std::string out;
    EXPECT_EQ(0, s.run("openssl x509 -inform DER -noout -text -in " + name, &out)) << out;
    return out;
}

// The usage types, and the KX_KEY_USAGE_* bits they give.
struct Usage {
    uint32_t type;
    uint32_t bits;
};
// Types other than the two named ones give 0xF, which is the four bits of both named types
// together: signature, non-repudiation, key encipherment and data encipherment. The interop test
// takes the first three entries, so new entries belong at the end.
constexpr Usage kUsages[] = {
    {KX_CERT_USAGE_ENCIPHER, KX_KEY_USAGE_KEY_ENCIPHERMENT | KX_KEY_USAGE_DATA_ENCIPHERMENT},
    {KX_CERT_USAGE_SIGN, KX_KEY_USAGE_DIGITAL_SIGNATURE | KX_KEY_USAGE_NON_REPUDIATION},
    {0, 0xF},
    {3, 0xF},
    {0xFFFFFFFF, 0xF},
};

// KxCertConstructEx under the CA certificates `openssl req -x509` made: the
// openssl command parses them and verifies them under that CA.
TEST(IssueInterop, ConstructExVerifiesUnderAnOpensslCa) {
    unsigned n = 0;
    for (Kind caKind : kxt::x509::kKinds) {
        const OpensslCa& ca = kxt::x509::openssl_ca(caKind);
        for (Kind subjectKind : kxt::x509::kKinds) {
            const std::string label =
                std::string(kxt::x509::name_of(caKind)) + "-" + kxt::x509::name_of(subjectKind);
            SCOPED_TRACE(label);
            // The counter runs on across both loops, so the usage types rotate: entry 0, 1, 2,
            // then 0 again. The other entries are covered by IssueLayout.UsageTypes.
            const Usage usage = kUsages[n++ % 3];
            const Bytes name = kxt::x509::name_der(subject_text(subjectKind).c_str());
            const KX_ASYM_KEY& key = subject_key(subjectKind);
            const Bytes cert = issued([&](uint8_t* out, uint32_t* len) {
                return KxCertConstructEx(&ca.key, ca.certificate.data(),
                                         static_cast<uint32_t>(ca.certificate.size()), &key, name.data(),
                                         static_cast<uint32_t>(name.size()), usage.type, out, len);
            });
            const std::string text = openssl_text(cert, label + ".der");
            // The openssl command prints names with spaces around the equals sign, unlike the C=CN
            // form passed to the library, so the expected text follows the command's form.
            EXPECT_NE(std::string::npos, text.find("Issuer: C = CN, O = Kx Test CA, CN = " +
                                                   std::string(kxt::x509::name_of(caKind)) + " CA"));
            EXPECT_NE(std::string::npos,
                      text.find("CN = Subject " + std::string(kxt::x509::name_of(subjectKind))));
            EXPECT_NE(std::string::npos, text.find("X509v3 Key Usage"));
            EXPECT_NE(std::string::npos, text.find("X509v3 Subject Key Identifier"));

            std::string out;
            // An SM2 signature covers a hash that includes the signer's identity, and the
            // certificate does not carry that identity. The verifier has to be given the one used
            // for signing; RSA and P-256 signatures have no such input.
            const std::string distId =
                caKind == Kind::Sm2 ? std::string(" -vfyopt ") + kxt::x509::kSm2DistId : "";
            kxt::x509::scratch().run(
                "openssl verify" + distId + " -CAfile " + ca.certificatePem + " " + label + ".der", &out);
            // The whole output is compared, not searched for OK, so any further message collected
            // in out fails the test too.
            EXPECT_EQ(label + ".der: OK\n", out);

            // Read back here: issuer, subject, key, usage, and the signature with the CA key.
            const KX_CERT_INFO info = info_of(cert, &ca.key);
            const KX_CERT_INFO caInfo = info_of(ca.certificate);
            // The issuer must be the CA certificate's subject byte for byte, since a verifier
            // finds the issuing certificate by matching these names. The CA certificate is the one
            // argument of KxCertConstructEx that can supply it.
            EXPECT_EQ(hex(caInfo.subject, caInfo.subjectLen), hex(info.issuer, info.issuerLen));
            EXPECT_EQ(hex(name), hex(info.subject, info.subjectLen));
            EXPECT_EQ(key.type, info.publicKey.type);
            EXPECT_EQ(usage.bits, usage_bits(cert));
        }
    }
}

// KxCertConstruct carries no basicConstraints, so OpenSSL will not take
// its certificates as a CA's: their signatures are checked with
// X509_verify and the CA key, their two extensions read by libcrypto.
TEST(IssueInterop, ConstructSignaturesVerifyWithLibcrypto) {
    for (Kind caKind : kxt::x509::kKinds) {
        const OpensslCa& ca = kxt::x509::openssl_ca(caKind);
        const std::string issuer = "C=CN,O=Kx Issuing,CN=" + std::string(kxt::x509::name_of(caKind));
        // KxCertConstruct takes no CA argument and signs with what is stored here for the whole
        // process. The parameters must therefore be replaced for each CA kind before the inner
        // loop issues anything.
        ASSERT_EQ(KX_OK, KxCaSetParam(&ca.key, issuer.c_str(), static_cast<uint32_t>(issuer.size())));
        for (Kind subjectKind : kxt::x509::kKinds) {
            const std::string label =
                std::string(kxt::x509::name_of(caKind)) + "-" + kxt::x509::name_of(subjectKind);
            SCOPED_TRACE(label);
            const std::string subject = subject_text(subjectKind);
            const KX_ASYM_KEY& key = subject_key(subjectKind);
            const Bytes cert = issued([&](uint8_t* out, uint32_t* len) {
                return KxCertConstruct(&key, subject.c_str(), 0, KX_CERT_USAGE_SIGN, out, len);
            });
            // The printed text is not needed here; the call is made for its check that the openssl
            // command accepts the encoding.
            openssl_text(cert, label + "-construct.der");

            kxt::x509::X509Ptr x = kxt::x509::x509_of(cert);
            ASSERT_NE(nullptr, x);
            if (caKind == Kind::Sm2) {
                ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
                ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>("1234567812345678"), 16);
                // The set0 call hands the string over to the certificate, which frees it later.
                // Freeing id here as well would be a double free. It has to be set before
                // X509_verify, which uses it to compute the SM2 digest.
                X509_set0_distinguishing_id(x.get(), id);
            }
            kx::ossl::Pkey caPublic = kxt::x509::pkey_of(ca.key);
            // X509_verify returns 0 for a bad signature and a negative value for an error, so the
            // result is compared with 1 and not just tested for being nonzero. It looks at the
            // signature alone, not at names, dates or extensions.
            EXPECT_EQ(1, X509_verify(x.get(), caPublic.get()));
            // The version field counts from zero, so 2 means X.509 v3, the version that allows
            // extensions.
            EXPECT_EQ(2, X509_get_version(x.get()));
            EXPECT_EQ(2, X509_get_ext_count(x.get()));
            EXPECT_EQ(nullptr, X509_get_ext_d2i(x.get(), NID_basic_constraints, nullptr, nullptr));
            EXPECT_EQ(static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION),
                      X509_get_key_usage(x.get()));
            EXPECT_EQ(-1, X509_get_ext_by_critical(x.get(), 1, -1));  // neither is critical

            // The key identifier is the SHA-1 of the subjectPublicKey bits.
            const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x.get());
            uint8_t sha1[20];
            // The data of the bit string starts after the tag, the length and the count of unused
            // bits. Hashing the full subjectPublicKeyInfo instead would give a different
            // identifier.
            EVP_Digest(bits->data, static_cast<size_t>(bits->length), sha1, nullptr, EVP_sha1(), nullptr);
            const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x.get());
            ASSERT_NE(nullptr, ski);
            EXPECT_EQ(hex(sha1, 20), hex(ski->data, static_cast<size_t>(ski->length)));

            const KX_CERT_INFO info = info_of(cert, &ca.key);
            EXPECT_EQ(hex(kxt::x509::name_der(issuer.c_str())), hex(info.issuer, info.issuerLen));
        }
    }
}

// ---- the layout, at a fixed moment ------------------------------------------

struct Fixed {
    const char* when;  // UTC, "YYYY-MM-DD hh:mm:ss"
    const char* notBefore;
    const char* notAfter;  // the time elements as DER hex
};

// timegm reads the broken-down time as UTC, so the expected moments do not depend on the time zone
// of the machine, as they would with mktime. The fields strptime does not set stay zero.
std::time_t utc(const char* text) {
    std::tm tm{};
    EXPECT_NE(nullptr, strptime(text, "%Y-%m-%d %H:%M:%S", &tm)) << text;
    return timegm(&tm);
}

// The length picks the tag: 13 characters with a two-digit year are a UTCTime, otherwise a
// GeneralizedTime. For example, 260714090807Z gives 17 0D and 20500101000000Z gives 18 0F, each
// followed by the characters as ASCII.
std::string time_hex(const char* text) {
    const size_t n = std::strlen(text);
    return hex(Bytes{static_cast<uint8_t>(n == 13 ? 0x17 : 0x18), static_cast<uint8_t>(n)}) +
           hex(kxt::bytes_of(text));
}

// The moment is passed in and not taken from the clock, and the CA key and issuer Name are
// arguments too, so the stored CA parameters play no part in these tests.
Bytes issue_at(std::time_t when, const KX_ASYM_KEY& ca, const Bytes& issuer, const KX_ASYM_KEY& subject,
               const Bytes& name, uint32_t usage) {
    return issued([&](uint8_t* out, uint32_t* len) {
        return kx::guarded([&] { return kx::x509::issue(ca, issuer, subject, name, usage, when, out, len); });
    });
}

// Validity: now and five years on, to the second; 29 February becomes 28
// February; years outside 1950-2049 are GeneralizedTime.
TEST(IssueLayout, ValidityAtFixedMoments) {
    // The year is moved, not a number of days: 2023-12-31 to 2028-12-31 spans two leap days, so
    // adding 5 times 365 days would end on 29 December. The two times pick their form separately:
    // the 2045 case starts as UTCTime and ends in 2050 as GeneralizedTime, and the 1949 case does
    // the reverse.
    const Fixed cases[] = {
        {"2026-07-14 09:08:07", "260714090807Z", "310714090807Z"},
        {"2024-02-29 12:34:56", "240229123456Z", "290228123456Z"},
        {"2023-12-31 23:59:59", "231231235959Z", "281231235959Z"},
        {"2000-02-29 00:00:00", "000229000000Z", "050228000000Z"},
        {"2044-12-31 23:59:59", "441231235959Z", "491231235959Z"},
        {"2045-01-01 00:00:00", "450101000000Z", "20500101000000Z"},
        {"2049-06-30 10:00:00", "490630100000Z", "20540630100000Z"},
        {"2050-01-01 00:00:00", "20500101000000Z", "20550101000000Z"},
        {"1949-12-31 23:59:59", "19491231235959Z", "541231235959Z"},
        {"1970-01-01 00:00:00", "700101000000Z", "750101000000Z"},
    };
    const KX_ASYM_KEY& ca = subject_key(Kind::P256);
    const Bytes issuer = kxt::x509::name_der("CN=Clock CA");
    const Bytes name = kxt::x509::name_der("CN=Clock");
    for (const Fixed& c : cases) {
        SCOPED_TRACE(c.when);
        const Bytes cert = issue_at(utc(c.when), ca, issuer, subject_key(Kind::Sm2), name, 1);
        // The parse must succeed even for a validity of 1949 to 1954, so these cases rely on
        // KxCertParse not comparing the dates with the current time.
        const KX_CERT_INFO info = info_of(cert, &ca);
        // Skipping two bytes is right because the length fits in one byte: two UTCTimes take 30
        // bytes, one of each form 32, and two GeneralizedTimes 34, all below 128.
        EXPECT_EQ(time_hex(c.notBefore) + time_hex(c.notAfter),
                  hex(info.validity + 2, info.validityLen - 2));  // the content of 30 len ...
        // libcrypto reads the same moments.
        kxt::x509::X509Ptr x = kxt::x509::x509_of(cert);
        ASSERT_NE(nullptr, x);
        std::tm tm{};
        ASSERT_EQ(1, ASN1_TIME_to_tm(X509_get0_notBefore(x.get()), &tm));
        // This must come through timegm as well, so that both sides are seconds since 1970 in UTC.
        // The 1949 case gives a negative number.
        EXPECT_EQ(utc(c.when), timegm(&tm));
    }
}

// Every element of the tbsCertificate, for an SM2 CA and a P-256 subject.
TEST(IssueLayout, TbsCertificateElements) {
    const KX_ASYM_KEY& ca = subject_key(Kind::Sm2);
    const KX_ASYM_KEY& subject = subject_key(Kind::P256);
    const Bytes issuer = kxt::x509::name_der("C=CN,CN=Layout CA");
    const Bytes name = kxt::x509::name_der("C=CN,CN=Layout");
    const Bytes cert = issue_at(utc("2026-01-02 03:04:05"), ca, issuer, subject, name, KX_CERT_USAGE_SIGN);

    Reader in(cert);
    Reader c, tbs;
    kx::der::Bytes sigAlg, sigValue;
    kx::der::Element e;
    // Each read moves its reader past one element, so the order of the reads below is itself the
    // check of the field order. The end() calls then rule out extra elements, in the outer
    // sequence after the signature and in tbs after the extensions.
    ASSERT_TRUE(in.sequence(c) && c.sequence(tbs));
    ASSERT_TRUE(c.read(Tag::kSequence, e));
    EXPECT_EQ("300C06082A811CCF550183750500", hex(e.raw));  // SM2-with-SM3, NULL
    // Kept for the comparison inside the tbsCertificate, because X.509 requires the algorithm
    // there to be identical to the outer one.
    sigAlg = e.raw;
    ASSERT_TRUE(c.bit_string(sigValue) && c.end());
    // An SM2 signature is two integers, r and s, of up to 32 bytes each, so 64 bytes hold the raw
    // form. Decoding shows that the bit string contains a well-formed DER signature, not that the
    // signature verifies.
    uint8_t raw[64];
    uint32_t rawLen = sizeof raw;
    EXPECT_EQ(KX_OK,
              KxDerDecodeSm2Signature(sigValue.data(), static_cast<uint32_t>(sigValue.size()), raw, &rawLen));

    ASSERT_TRUE(tbs.read(Tag::context(0), e));
    // A0 03 is the explicit [0] wrapper, and 02 01 02 inside it is the INTEGER 2, meaning v3.
    EXPECT_EQ("A003020102", hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::kInteger, e));
    uint8_t md5[16];
    EVP_Digest(name.data(), name.size(), md5, nullptr, EVP_md5(), nullptr);
    // The serial is the first four MD5 bytes of the subject Name, lowest byte first: 01 02 03 04
    // gives 0x04030201. The last byte is cast before the shift because 0x80 or more shifted by 24
    // does not fit in a signed int.
    const uint32_t serial = md5[0] | md5[1] << 8 | md5[2] << 16 | static_cast<uint32_t>(md5[3]) << 24;
    ASN1_INTEGER* expected = ASN1_INTEGER_new();
    ASN1_INTEGER_set_uint64(expected, serial);
    unsigned char* der = nullptr;
    // libcrypto supplies the expected encoding because its length varies. A serial of 0x80000000
    // needs a leading zero to stay positive and becomes 02 05 00 80 00 00 00, while small values
    // drop their leading zero bytes.
    const int derLen = i2d_ASN1_INTEGER(expected, &der);
    EXPECT_EQ(hex(der, static_cast<size_t>(derLen)), hex(e.raw));
    OPENSSL_free(der);
    ASN1_INTEGER_free(expected);
    ASSERT_TRUE(tbs.read(Tag::kSequence, e));
    EXPECT_EQ(hex(sigAlg), hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::kSequence, e));
    EXPECT_EQ(hex(issuer), hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::kSequence, e));
    // The content is 30 bytes, 1E in hex: two UTCTimes of 15 bytes each, reading 260102030405Z and
    // 310102030405Z.
    EXPECT_EQ("301E170D3236303130323033303430355A170D3331303130323033303430355A", hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::kSequence, e));
    EXPECT_EQ(hex(name), hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::kSequence, e));
    // The prefix 04 marks an uncompressed point, followed by x and y at their full 32 bytes, 65
    // bytes in all. With the zero count of unused bits, the bit string holds 66 bytes, the 42 in
    // the expected header.
    const std::string point = "04" + hex(subject.ecc.x, 32) + hex(subject.ecc.y, 32);
    EXPECT_EQ("3059301306072A8648CE3D020106082A8648CE3D030107034200" + point, hex(e.raw));
    ASSERT_TRUE(tbs.read(Tag::context(3), e));
    uint8_t sha1[20];
    // Just the 65 bytes of the point are hashed, without the unused-bits byte that precedes them
    // in the bit string.
    const Bytes bits = kxt::unhex(point);
    EVP_Digest(bits.data(), bits.size(), sha1, nullptr, EVP_sha1(), nullptr);
    // keyUsage 03 02 04 C0, not critical; subjectKeyIdentifier the SHA-1 of the point.
    EXPECT_EQ("A32E302C300B0603551D0F0404030204C0301D0603551D0E04160414" + hex(sha1, 20), hex(e.raw));
    EXPECT_TRUE(tbs.end());
}

// The serial number depends on the subject Name DER only.
TEST(IssueLayout, SerialFromTheSubjectName) {
    const KX_ASYM_KEY& ca = subject_key(Kind::P256);
    const Bytes issuerA = kxt::x509::name_der("CN=A"), issuerB = kxt::x509::name_der("CN=B");
    auto serial = [&](const Bytes& issuer, Kind k, const char* subject, std::time_t when) {
        const Bytes cert = issue_at(when, ca, issuer, subject_key(k), kxt::x509::name_der(subject), 2);
        const KX_CERT_INFO info = info_of(cert);  // points into cert
        // The hex string is a copy, so it can be returned although info.serial points into cert,
        // which is destroyed here.
        return hex(info.serial, info.serialLen);
    };
    const std::string first = serial(issuerA, Kind::Rsa, "CN=Same", 1000000000);
    // Issuer, key kind and time all differ from the first call and the subject text is the same,
    // so the serial must not move. The next check changes nothing but the subject.
    EXPECT_EQ(first, serial(issuerB, Kind::Sm2, "CN=Same", 1900000000));
    EXPECT_NE(first, serial(issuerA, Kind::Rsa, "CN=Other", 1000000000));
}

TEST(IssueLayout, UsageTypes) {
    const KX_ASYM_KEY& ca = subject_key(Kind::Sm2);
    const Bytes issuer = kxt::x509::name_der("CN=U"), name = kxt::x509::name_der("CN=V");
    for (const Usage& u : kUsages) {
        SCOPED_TRACE(u.type);
        EXPECT_EQ(u.bits, usage_bits(issue_at(1700000000, ca, issuer, subject_key(Kind::Rsa), name, u.type)));
    }
}

// ---- the length query -----------------------------------------------------------

TEST(IssueOutput, LengthQueryGivesTheMostAndWritesTheExactLength) {
    const Bytes issuer = kxt::x509::name_der("CN=Q"), name = kxt::x509::name_der("CN=R");
    for (Kind caKind : kxt::x509::kKinds) {
        SCOPED_TRACE(kxt::x509::name_of(caKind));
        const KX_ASYM_KEY& ca = subject_key(caKind);
        // The calls are made directly and not through issued(), since this test needs to choose
        // the lengths itself, including one that is too short.
        auto run = [&](uint8_t* out, uint32_t* len) {
            return kx::guarded([&] {
                return kx::x509::issue(ca, issuer, subject_key(Kind::P256), name, 2, 1700000000, out, len);
            });
        };
        uint32_t most = 0;
        ASSERT_EQ(KX_OK, run(nullptr, &most));
        // One byte more than the reported length is allocated and filled with 0xEE, so that a
        // write past the bound shows up in out[most].
        Bytes out(most + 1, 0xEE);
        // One byte below the bound must be refused even where the signature would happen to be
        // short enough to fit. The outcome thus depends on the bound and not on the random
        // signature.
        uint32_t len = most - 1;
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, run(out.data(), &len));
        // A refused call reports the needed length in the same variable, so a caller can allocate
        // and try again, and it leaves the buffer untouched.
        EXPECT_EQ(most, len);
        EXPECT_EQ(0xEE, out[0]);
        len = most;
        ASSERT_EQ(KX_OK, run(out.data(), &len));
        EXPECT_EQ(0xEE, out[most]);
        // RSA signatures have one length; ECDSA and SM2 ones lose a byte
        // when r or s is shorter than the field (at most two per integer).
        if (caKind == Kind::Rsa) {
            EXPECT_EQ(most, len);
        } else {
            // With its top bit set a 32-byte integer takes 33 bytes, with the bit clear 32, and
            // with a zero first byte it can take 31. That is two bytes lost per integer and four
            // for r and s together.
            EXPECT_GE(len + 4, most);
        }
        out.resize(len);
        // The result is dropped; the call is here for its own checks, that the trimmed certificate
        // parses and its signature verifies with the CA key.
        info_of(out, &ca);
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, run(out.data(), nullptr));
    }
}

// ---- refusals -----------------------------------------------------------------------

TEST(IssueRefusals, CommonConstruction) {
    const OpensslCa& ca = kxt::x509::openssl_ca(Kind::P256);
    const Bytes name = kxt::x509::name_der("CN=Refused");
    // A copy, because subject_key returns a reference to a key shared by the other tests, and the
    // cases below work on altered keys.
    KX_ASYM_KEY subject = subject_key(Kind::P256);
    KX_ASYM_KEY caKey = ca.key;
    uint8_t out[1024];
    // The result is turned into the name of the code, so a failed comparison prints names and not
    // numbers. The length is reset on each call because the library writes to it.
    auto ex = [&](const KX_ASYM_KEY* k, const Bytes& caCert, const KX_ASYM_KEY* s, const Bytes& n) {
        uint32_t len = sizeof out;
        return kxt::code_name(KxCertConstructEx(k, caCert.data(), static_cast<uint32_t>(caCert.size()), s,
                                                n.data(), static_cast<uint32_t>(n.size()), 1, out, &len));
    };
    const std::string invalidParameter = kxt::code_name(KX_ERR_INVALID_PARAMETER);
    const std::string invalidData = kxt::code_name(KX_ERR_INVALID_DATA);
    // This call must succeed first. Otherwise the refusals below could come from something other
    // than the argument that was changed.
    EXPECT_EQ("KX_OK", ex(&caKey, ca.certificate, &subject, name));
    EXPECT_EQ(invalidParameter, ex(nullptr, ca.certificate, &subject, name));
    EXPECT_EQ(invalidParameter, ex(&caKey, Bytes(), &subject, name));
    EXPECT_EQ(invalidParameter, ex(&caKey, ca.certificate, nullptr, name));
    EXPECT_EQ(invalidParameter, ex(&caKey, ca.certificate, &subject, Bytes()));

    struct KeyCase {
        const char* what;
        bool ca;  // changes the CA key, else the subject key
        uint32_t type, keyLen;
        uint32_t expected;
    };
    // The same defect has a different code depending on whose key has it: type 7 or 0x1FF is
    // KX_ERR_NOT_SUPPORTED for the CA key but KX_ERR_INVALID_PARAMETER for the subject key. A
    // missing type in the CA key counts as an invalid parameter.
    const KeyCase keys[] = {
        {"CA key without a type", true, 0, 32, KX_ERR_INVALID_PARAMETER},
        {"CA key of an unknown type", true, 7, 32, KX_ERR_NOT_SUPPORTED},
        {"CA key of an unknown curve", true, 0x1FF, 32, KX_ERR_NOT_SUPPORTED},
        {"RSA CA key of 100 bytes", true, KX_ASYM_RSA, 100, KX_ERR_INVALID_PARAMETER},
        {"CA key of the wrong field length", true, KX_ECC_CURVE_P256, 24, KX_ERR_INVALID_PARAMETER},
        {"subject key of an unknown type", false, 7, 32, KX_ERR_INVALID_PARAMETER},
        {"subject key of the wrong field length", false, KX_ECC_CURVE_P256, 48, KX_ERR_INVALID_PARAMETER},
        {"subject key of an unknown curve", false, 0x1FF, 32, KX_ERR_INVALID_PARAMETER},
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.what);
        KX_ASYM_KEY changed = c.ca ? caKey : subject;
        changed.type = c.type;
        changed.keyLen = c.keyLen;
        EXPECT_EQ(kxt::code_name(c.expected), c.ca ? ex(&changed, ca.certificate, &subject, name)
                                                   : ex(&caKey, ca.certificate, &changed, name));
    }

    // Names and CA certificates that are not what they should be.
    EXPECT_EQ(invalidData, ex(&caKey, ca.certificate, &subject, kxt::unhex("3003020101FF")));
    EXPECT_EQ(invalidData, ex(&caKey, ca.certificate, &subject, kxt::unhex("310330010A")));  // a SET
    // This is a well-formed INTEGER 5, refused because a Name has to be a SEQUENCE. The first case
    // above is a complete SEQUENCE followed by a stray FF byte, so trailing data is refused as
    // well.
    EXPECT_EQ(invalidData, ex(&caKey, ca.certificate, &subject, kxt::unhex("020105")));
    Bytes cut = ca.certificate;
    // The outer length now reaches one byte beyond the input, so the certificate is truncated
    // although its start is intact.
    cut.pop_back();
    EXPECT_EQ(invalidData, ex(&caKey, cut, &subject, name));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxCertConstructEx(&caKey, ca.certificate.data(), static_cast<uint32_t>(ca.certificate.size()),
                                &subject, name.data(), static_cast<uint32_t>(name.size()), 1, out, nullptr));
    // A signing failure is passed through: a CA key with no private half.
    KX_ASYM_KEY publicOnly = caKey;
    std::memset(publicOnly.ecc.d, 0, sizeof publicOnly.ecc.d);
    // Any failure is accepted, as the code comes from the signing step and is not fixed by this
    // test.
    EXPECT_NE("KX_OK", ex(&publicOnly, ca.certificate, &subject, name));
}

// The process-wide CA parameters start empty: checked in a process of its own.
TEST(CaParamsDeathTest, InitiallyEmpty) {
    // The threadsafe style starts the test binary again for the child and runs just this test
    // there. A plain fork would inherit CA parameters that earlier tests had stored in this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const KX_ASYM_KEY key = kxt::x509::generated(Kind::Sm2);
            uint32_t len = 0;
            std::exit(KxCertConstruct(&key, "CN=x", 0, 1, nullptr, &len) == KX_ERR_NOT_INITIALIZED ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CaParams, Refusals) {
    const KX_ASYM_KEY& ca = subject_key(Kind::Sm2);
    const KX_ASYM_KEY& subject = subject_key(Kind::P256);
    // A length query is enough here, because missing or unusable CA parameters are already
    // reported by it and no signature is needed.
    auto construct = [&](const char* dn) {
        uint32_t len = 0;
        return kxt::code_name(KxCertConstruct(&subject, dn, 0, 1, nullptr, &len));
    };
    const std::string ok = "KX_OK", notInitialized = kxt::code_name(KX_ERR_NOT_INITIALIZED);
    const std::string invalidParameter = kxt::code_name(KX_ERR_INVALID_PARAMETER);
    ASSERT_EQ(KX_OK, KxCaSetParam(&ca, "CN=Good CA", 10));
    EXPECT_EQ(ok, construct("CN=Subject"));
    EXPECT_EQ(invalidParameter, construct(nullptr));

    // The prefix CN= and 297 letters make 300 characters. The three texts lie on both sides of the
    // limits tested below.
    const std::string t255(255, 'a'), t256(256, 'a'), t300 = "CN=" + std::string(297, 'a');
    struct Case {
        const char* what;
        const KX_ASYM_KEY* key;
        const char* dn;
        uint32_t len;
        uint32_t setResult;
        // A reference to ok or notInitialized above, both of which outlive the table.
        const std::string& afterwards;  // KxCertConstruct's result
    };
    KX_ASYM_KEY untyped = ca;
    untyped.type = 0;
    // The length argument has two limits: 257 is refused, 256 is accepted but leaves parameters
    // that cannot be used, and 255 works. Several other unusable inputs are likewise accepted by
    // KxCaSetParam and are reported later, by KxCertConstruct.
    const Case cases[] = {
        {"a null key", nullptr, "CN=x", 4, KX_ERR_INVALID_PARAMETER, ok},
        {"a null text", &ca, nullptr, 4, KX_ERR_INVALID_PARAMETER, ok},
        {"300 characters", &ca, t300.c_str(), 300, KX_ERR_INVALID_PARAMETER, ok},
        {"257 of 300 characters", &ca, t300.c_str(), 257, KX_ERR_INVALID_PARAMETER, ok},
        {"a length beyond the text", &ca, "CN=y", 100, KX_OK, ok},
        {"a length shorter than the text", &ca, "CN=Good CA", 5, KX_OK, notInitialized},
        {"a length of 0", &ca, "CN=Good CA", 0, KX_OK, notInitialized},
        {"an empty text", &ca, "", 10, KX_OK, notInitialized},
        {"255 characters", &ca, t255.c_str(), 255, KX_OK, ok},
        {"256 characters", &ca, t256.c_str(), 256, KX_OK, notInitialized},
        {"a key without a type", &untyped, "CN=x", 4, KX_OK, notInitialized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KX_OK, KxCaSetParam(&ca, "CN=Good CA", 10));  // a usable set first
        EXPECT_EQ(kxt::code_name(c.setResult), kxt::code_name(KxCaSetParam(c.key, c.dn, c.len)));
        // After a refused call, ok here shows that the earlier good parameters are still in place.
        // The last case leaves unusable ones behind for the whole process, so a test that calls
        // KxCertConstruct has to set its own first.
        EXPECT_EQ(c.afterwards, construct("CN=Subject"));
    }
}

// The stored CA key is a copy: the caller's record may change afterwards;
// and the issuer is the stored text.
TEST(CaParams, StoresACopy) {
    KX_ASYM_KEY ca = subject_key(Kind::P256);
    ASSERT_EQ(KX_OK, KxCaSetParam(&ca, "C=CN,CN=Copy CA", 15));
    // The key is saved before the wipe, since its public half is needed below to verify the
    // certificate.
    const KX_ASYM_KEY expected = ca;
    // If the library had kept a pointer to ca, it would now sign with a zeroed record, and issuing
    // or the verification with the saved key would fail.
    std::memset(&ca, 0, sizeof ca);
    const KX_ASYM_KEY& subject = subject_key(Kind::Rsa);
    const Bytes cert = issued(
        [&](uint8_t* out, uint32_t* len) { return KxCertConstruct(&subject, "CN=Copy", 7, 1, out, len); });
    const KX_CERT_INFO info = info_of(cert, &expected);
    EXPECT_EQ(hex(kxt::x509::name_der("C=CN,CN=Copy CA")), hex(info.issuer, info.issuerLen));
}

}  // namespace
