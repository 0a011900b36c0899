// KxCertParse on certificates changed element by element (versions, unique
// identifiers, extensions, trailing bytes, keys), the record's layout, the
// signature checks the issue mended (RSA blocks without type-1 padding),
// and the serial number, key-usage and name functions.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../der_build.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "x509_testing.h"

// Fills thirteen slots in a fixed order: the twelve field offsets of KX_CERT_INFO, then its size.
// C linkage keeps the name plain, so the C language side can define it. The 13 in the parameter is
// only a pointer to the compiler, so the caller must really supply that many slots.
extern "C" void kxt_cert_info_layout_c(size_t out[13]);

namespace {

using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;
using kxt::Bytes;
using kxt::hex;
using kxt::unhex;
using kxt::x509::Kind;
using kxt::x509::tlv;

TEST(CertInfoLayout, OffsetsInCAndCxx) {
    // These stop the build when the C++ view of the record moves. The numbers assume eight-byte
    // pointers: issuer starts at 8 and issuerLen follows at 16. publicKey follows validityLen
    // directly, 64 + 4 = 68, and 2828 bytes lie between its start and extensions.
    static_assert(sizeof(KX_CERT_INFO) == 2912);
    static_assert(offsetof(KX_CERT_INFO, wantExtensions) == 0);
    static_assert(offsetof(KX_CERT_INFO, issuer) == 8);
    static_assert(offsetof(KX_CERT_INFO, issuerLen) == 16);
    static_assert(offsetof(KX_CERT_INFO, subject) == 24);
    static_assert(offsetof(KX_CERT_INFO, subjectLen) == 32);
    static_assert(offsetof(KX_CERT_INFO, serial) == 40);
    static_assert(offsetof(KX_CERT_INFO, serialLen) == 48);
    static_assert(offsetof(KX_CERT_INFO, validity) == 56);
    static_assert(offsetof(KX_CERT_INFO, validityLen) == 64);
    static_assert(offsetof(KX_CERT_INFO, publicKey) == 68);
    static_assert(offsetof(KX_CERT_INFO, extensions) == 2896);
    static_assert(offsetof(KX_CERT_INFO, extensionsLen) == 2904);
    // The order must match the order in which the C side fills its slots. The last number is the
    // size of the record, not an offset.
    const size_t expected[13] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 68, 2896, 2904, 2912};
    // Zeroed, so a slot the C side leaves unwritten fails its comparison; only slot 0, whose
    // expected offset is 0, would not show it.
    size_t fromC[13] = {};
    kxt_cert_info_layout_c(fromC);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(expected[i], fromC[i]) << "field " << i;
}

// A certificate taken apart: the tbsCertificate's elements, the signature
// algorithm and value (whole elements), and put together again.
struct Parts {
    // Whole elements with tag and length, in certificate order. For a v3 certificate the enum
    // below gives the indexes; erasing an element shifts those after it.
    std::vector<Bytes> tbs;
    Bytes algorithm, value;
    Bytes trailer;  // after the signature value, inside the Certificate

    // Copies each element out of der, so the parts can be changed without touching the shared
    // certificate. A split that fails is reported but does not stop the constructor, so callers
    // must pass a well-formed certificate before they index tbs.
    explicit Parts(const Bytes& der) {
        Reader in(der), cert, t;
        kx::der::Element e, alg, sig;
        // The order matters: cert.sequence(t) steps into the tbsCertificate and leaves cert just
        // behind it, so the next two elements are the algorithm and the signature value.
        EXPECT_TRUE(in.sequence(cert) && cert.sequence(t) && cert.next(alg) && cert.next(sig));
        while (t.next(e)) tbs.emplace_back(e.raw.begin(), e.raw.end());
        algorithm.assign(alg.raw.begin(), alg.raw.end());
        value.assign(sig.raw.begin(), sig.raw.end());
    }
    // Writes the pieces back unchecked and lets the Writer work out the two enclosing lengths
    // again. A test can therefore lengthen, drop or spoil one element, and the outer lengths still
    // fit, so a refusal comes from that change. The signature is not made again and no longer
    // covers a changed tbsCertificate.
    Bytes join() const {
        return kxt::build([&](Writer& w) {
            w.sequence([&](Writer& c) {
                c.sequence([&](Writer& t) {
                    for (const Bytes& b : tbs) t.raw(b);
                });
                c.raw(algorithm);
                c.raw(value);
                // Empty unless a test sets it, and then nothing is added. Bytes put here count in
                // the outer SEQUENCE's length, unlike bytes appended after join().
                c.raw(trailer);
            });
        });
    }
};

// The first argument is taken by value, so neither the caller's element nor the appended one
// changes.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Positions in the tbsCertificate of a v3 certificate.
enum : size_t { kVersion, kSerial, kSignature, kIssuer, kValidity, kSubject, kKey, kExtensions };

// Without an issuer key a certificate whose signature does not match still parses, which lets the
// structure tests change elements freely. With a key, the signature is checked as well.
uint32_t parse(const Bytes& der, KX_CERT_INFO& info, const KX_ASYM_KEY* issuer = nullptr) {
    return KxCertParse(der.data(), static_cast<uint32_t>(der.size()), issuer, 1, &info);
}

TEST(CertParse, ElementsPointIntoTheCallersBytes) {
    const Bytes& der = kxt::x509::openssl_ca(Kind::Rsa).leaf;
    // A second, independent split of the same bytes, used as the expected values for the record's
    // fields.
    const Parts p(der);
    KX_CERT_INFO info{};
    info.wantExtensions = 1;
    ASSERT_EQ(KX_OK, parse(der, info));
    // Checks that the field lies in the caller's own buffer, not in a copy, before copying it out
    // to compare. The record therefore stays usable only as long as the certificate's bytes do.
    auto at = [&](const uint8_t* ptr, uint32_t len) {
        EXPECT_TRUE(ptr >= der.data() && ptr + len <= der.data() + der.size());
        return Bytes(ptr, ptr + len);
    };
    // Each field covers the whole element, tag and length included, because the parts keep them
    // too. The serial number thus has the form that KxCertParseSn takes.
    EXPECT_EQ(p.tbs[kSerial], at(info.serial, info.serialLen));
    EXPECT_EQ(p.tbs[kIssuer], at(info.issuer, info.issuerLen));
    EXPECT_EQ(p.tbs[kValidity], at(info.validity, info.validityLen));
    EXPECT_EQ(p.tbs[kSubject], at(info.subject, info.subjectLen));
    // The [3] wrapper is part of the field, which is the form KxCertParseKeyUsage expects.
    EXPECT_EQ(p.tbs[kExtensions], at(info.extensions, info.extensionsLen));

    // Without wantExtensions the two fields are not written; on failure nothing is.
    KX_CERT_INFO sentinel;
    // A fill that is neither zero nor a likely result makes each write to the record visible.
    std::memset(&sentinel, 0x5A, sizeof sentinel);
    // Must come after the fill, since 0x5A in each byte would read as a nonzero request for the
    // extensions.
    sentinel.wantExtensions = 0;
    KX_CERT_INFO other = sentinel;
    ASSERT_EQ(KX_OK, parse(der, other));
    // Compares the stored bytes of the pointer, which holds the fill pattern and must not be
    // followed.
    EXPECT_EQ(0, std::memcmp(&sentinel.extensions, &other.extensions, sizeof other.extensions));
    EXPECT_EQ(sentinel.extensionsLen, other.extensionsLen);
    EXPECT_EQ(sentinel.reserved0, other.reserved0);
    other = sentinel;
    // With the last byte gone, the outer length claims one byte more than the buffer holds.
    Bytes cut = der;
    cut.pop_back();
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse(cut, other));
    // The whole record is compared, so a field filled in before the error was found would fail
    // here.
    EXPECT_EQ(0, std::memcmp(&sentinel, &other, sizeof other));
}

// The tbsCertificate and Certificate changed one element at a time.
TEST(CertParse, StructureTable) {
    // Tags 81 and 82 are [1] and [2]. Each has three content bytes: 00 for no unused bits, then A5
    // A5.
    const Bytes issuerId = unhex("810300A5A5"), subjectId = unhex("820300A5A5");
    struct Case {
        const char* what;
        // Applied to a fresh Parts in each round, so a row sees the certificate as issued and can
        // index it with the enum.
        std::function<void(Parts&)> change;
        uint32_t expected;
        // Compared only on rows that expect KX_OK; on refused rows its value plays no part.
        bool extensions;  // reported
    };
    // Replaces the whole [0] element, not just the number in it. A003020101 is [0] around INTEGER
    // 1, which means v2; the issued v3 certificate holds INTEGER 2.
    auto version = [](const char* hexVersion) {
        return [hexVersion](Parts& p) { p.tbs[kVersion] = unhex(hexVersion); };
    };
    // Two results are easy to miss. A v2 certificate may carry extensions and has them reported.
    // Once a unique identifier follows the key, the certificate is accepted, but its extensions
    // are not reported even though they are still there.
    const Case cases[] = {
        {"as issued", [](Parts&) {}, KX_OK, true},
        {"version 1: no [0] version", [](Parts& p) { p.tbs.erase(p.tbs.begin()); }, KX_ERR_INVALID_DATA,
         false},
        {"[0] version 0", version("A003020100"), KX_ERR_INVALID_DATA, false},
        {"[0] version 1 (v2)", version("A003020101"), KX_OK, true},
        {"[0] version 3", version("A003020103"), KX_ERR_INVALID_DATA, false},
        {"[0] holding two INTEGERs", version("A006020102020102"), KX_ERR_INVALID_DATA, false},
        {"[0] holding a BOOLEAN", version("A0030101FF"), KX_ERR_INVALID_DATA, false},
        // Elements go in after the key by joining them to its bytes.
        {"issuerUniqueID before the extensions", [&](Parts& p) { p.tbs[kKey] = cat(p.tbs[kKey], issuerId); },
         KX_OK, false},
        {"subjectUniqueID before the extensions",
         [&](Parts& p) { p.tbs[kKey] = cat(p.tbs[kKey], subjectId); }, KX_OK, false},
        {"both unique identifiers",
         [&](Parts& p) { p.tbs[kKey] = cat(cat(p.tbs[kKey], issuerId), subjectId); }, KX_OK, false},
        {"unique identifiers in the wrong order",
         [&](Parts& p) { p.tbs[kKey] = cat(cat(p.tbs[kKey], subjectId), issuerId); }, KX_ERR_INVALID_DATA,
         false},
        {"unique identifiers without extensions",
         [&](Parts& p) {
             // The identifier lives in the key's slot, so dropping the last element afterwards
             // removes the extensions and keeps the identifier.
             p.tbs[kKey] = cat(p.tbs[kKey], issuerId);
             p.tbs.pop_back();
         },
         KX_OK, false},
        {"no extensions", [](Parts& p) { p.tbs.pop_back(); }, KX_OK, false},
        {"extensions tagged [4]", [](Parts& p) { p.tbs[kExtensions][0] = 0xA4; }, KX_ERR_INVALID_DATA, false},
        {"an element after the extensions", [](Parts& p) { p.tbs.push_back(unhex("0500")); },
         KX_ERR_INVALID_DATA, false},
        {"serial number as an OCTET STRING", [](Parts& p) { p.tbs[kSerial][0] = 0x04; }, KX_ERR_INVALID_DATA,
         false},
        {"issuer as a SET", [](Parts& p) { p.tbs[kIssuer][0] = 0x31; }, KX_ERR_INVALID_DATA, false},
        {"no subject public key info", [](Parts& p) { p.tbs.erase(p.tbs.begin() + kKey); },
         KX_ERR_INVALID_DATA, false},
        {"an element after the signature", [](Parts& p) { p.trailer = unhex("0500"); }, KX_ERR_INVALID_DATA,
         false},
        {"signature value as an OCTET STRING", [](Parts& p) { p.value[0] = 0x04; }, KX_ERR_INVALID_DATA,
         false},
        {"signature algorithm unknown",
         [](Parts& p) { p.algorithm = unhex("300B06092A864886F70D01010E"); },  // sha224WithRSAEncryption
         KX_ERR_INVALID_DATA, false},
        {"key algorithm unknown (Ed25519)",
         [](Parts& p) { p.tbs[kKey] = cat(unhex("302A300506032B6570032100"), Bytes(32, 0x11)); },
         KX_ERR_INVALID_DATA, false},
        {"an RSA key below 1024 bits",
         [](Parts& p) {
             // The lengths are written out by hand and must add up. The modulus is INTEGER 41, 65
             // bytes: a 00 that keeps it positive, since C3 has its top bit set, and 64 bytes of
             // C3, so 512 bits. The inner SEQUENCE has 48, or 72 bytes: 67 for the modulus and 5
             // for the exponent.
             p.tbs[kKey] = cat(unhex("305C300D06092A864886F70D0101010500034B003048024100"), Bytes(64, 0xC3));
             // The exponent 65537 supplies the five bytes that the lengths above already count.
             // Without it the row would fail for being cut, not for the key's size.
             p.tbs[kKey].insert(p.tbs[kKey].end(), {0x02, 0x03, 0x01, 0x00, 0x01});
         },
         KX_ERR_INVALID_DATA, false},
    };
    const Bytes& der = kxt::x509::openssl_ca(Kind::Rsa).leaf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Split anew for each row, so one row's change cannot leak into the next.
        Parts p(der);
        c.change(p);
        // Starts zeroed, so a pointer or length that is not zero afterwards was written by the
        // parser.
        KX_CERT_INFO info{};
        info.wantExtensions = 1;
        EXPECT_EQ(kxt::code_name(c.expected), kxt::code_name(parse(p.join(), info)));
        if (c.expected == KX_OK) {
            // The pointer refers to the bytes p.join() returned, which are gone once the line
            // above has finished. It may be compared with null here but not read through.
            EXPECT_EQ(c.extensions, info.extensions != nullptr);
            EXPECT_EQ(c.extensions, info.extensionsLen != 0);
        }
    }
}

TEST(CertParse, MalformedInputs) {
    const Bytes& der = kxt::x509::openssl_ca(Kind::P256).leaf;
    KX_CERT_INFO info{};
    // A null certificate, a zero length and a null record are argument errors, not bad data. The
    // third call names only ten bytes of the certificate and still gets KX_ERR_INVALID_PARAMETER,
    // so the arguments are checked before the bytes are judged.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParse(nullptr, 10, nullptr, 0, &info));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParse(der.data(), 0, nullptr, 0, &info));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParse(der.data(), 10, nullptr, 0, nullptr));
    // The outer length still describes the certificate without this byte, so the parser has to
    // compare it with the length it was given.
    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse(trailing, info));
    // Every cut of the certificate is refused (and, under the sanitizer, read within).
    for (size_t n = 1; n < der.size(); n += 7) {
        // A copy of n bytes, for n = 1, 8, 15 and so on, in an allocation of its own. A read past
        // the cut would leave the allocation rather than land in the rest of der.
        const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(KX_ERR_INVALID_DATA, parse(cut, info)) << n;
    }
    // The long length form 84 is not the tree's.
    ASSERT_EQ(0x82, der[1]);
    // Swaps the header 30 82 hi lo for 30 84 00 00 hi lo: the same length in four bytes where two
    // are enough. The content starts at index 4, which holds only because der[1] was just asserted
    // to be 82.
    Bytes longForm = {0x30, 0x84, 0x00, 0x00, der[2], der[3]};
    longForm.insert(longForm.end(), der.begin() + 4, der.end());
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse(longForm, info));
    // Length byte 80 leaves the length open and the content ends at 00 00. BER allows this form,
    // DER does not.
    Bytes indefinite = {0x30, 0x80};
    indefinite.insert(indefinite.end(), der.begin() + 4, der.end());
    indefinite.insert(indefinite.end(), {0x00, 0x00});
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse(indefinite, info));
}

// The mends of the signature check: whatever the dispatcher says of a
// signature that this key did not make, the certificate reports a failed
// verification.
TEST(CertParse, RsaSignatureFailuresAreVerificationFailures) {
    const kxt::x509::OpensslCa& ca = kxt::x509::openssl_ca(Kind::Rsa);
    const KX_ASYM_KEY& key = ca.key;
    Parts p(ca.leaf);
    auto with_value = [&](const Bytes& sig) {
        Parts q = p;
        // A BIT STRING header for exactly 256 signature bytes: length 0x0101 is 257, one byte for
        // the count of unused bits and 256 for the signature. Another size needs another header,
        // as in the shorter case below.
        q.value = {0x03, 0x82, 0x01, 0x01, 0x00};
        q.value.insert(q.value.end(), sig.begin(), sig.end());
        return q.join();
    };
    // A block that is not type-1 padded (00 02 ...), signed with the raw
    // private operation: the dispatcher calls it invalid data.
    Bytes block(256, 0x5C);
    // The leading 00 also keeps the block, read as a big-endian number, below the 2048-bit
    // modulus, as the raw operation needs.
    block[0] = 0x00;
    block[1] = 0x02;
    Bytes sig(256);
    ASSERT_EQ(KX_OK, KxAsymSign(&key, block.data(), sig.data(), nullptr));
    KX_CERT_INFO info{};
    const Bytes notType1 = with_value(sig);
    // Parsing without a key shows that the certificate is still well formed, so the failure with
    // the key below comes from the signature alone.
    ASSERT_EQ(KX_OK, parse(notType1, info));
    Bytes signedPart;
    {
        // Takes the first element of the Certificate with its tag and length, since the signature
        // covers the whole encoded tbsCertificate.
        Reader in(notType1), cert;
        kx::der::Element e;
        ASSERT_TRUE(in.sequence(cert) && cert.next(e));
        signedPart.assign(e.raw.begin(), e.raw.end());
    }
    // The same key, message and signature go to the dispatcher first. Its KX_ERR_INVALID_DATA set
    // against the parser's KX_ERR_VERIFY_FAILED shows the code being translated, so a caller can
    // tell a bad signature from a malformed certificate.
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxAsymVerifySignatureMsg(&key, 0, KX_HASH_SHA256, signedPart.data(),
                                       static_cast<uint32_t>(signedPart.size()), sig.data(), 256));
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, parse(notType1, info, &key));

    EXPECT_EQ(KX_ERR_VERIFY_FAILED, parse(with_value(Bytes(256, 0xFF)), info, &key));  // not below n
    // Zero raised to any public exponent stays zero, so the recovered block has no type-1 padding
    // either.
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, parse(with_value(Bytes(256, 0x00)), info, &key));
    Parts shorter = p;
    // The first 81 says that one length byte follows, the second is that length: 129 bytes, the
    // unused-bits byte and 128 of signature.
    shorter.value = {0x03, 0x81, 0x81, 0x00};
    shorter.value.insert(shorter.value.end(), 128, 0x42);
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, parse(shorter.join(), info, &key));  // 1024-bit signature, 2048-bit key
}

// ---- serial numbers, key usage, names ---------------------------------------------

TEST(CertSerial, ContentAsStored) {
    struct Case {
        const char* der;
        const char* content;  // or the code's name
    };
    // The content bytes come back as they stand: 0080 keeps its leading zero, and an empty or
    // negative INTEGER is accepted. Tag and length must fit the input exactly; in 02010500 the
    // length covers 05 and the 00 left over gets it refused.
    const Case cases[] = {
        {"020105", "05"},
        {"02020080", "0080"},
        {"0209008000000000000001", "008000000000000001"},
        {"0200", ""},
        {"020180", "80"},
        {"040105", "KX_ERR_INVALID_DATA"},
        {"02010500", "KX_ERR_INVALID_DATA"},
        {"0202", "KX_ERR_INVALID_DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        const Bytes der = unhex(c.der);
        uint8_t out[16];
        // Carries the buffer's size in and the content's length out, so it is set again for each
        // row.
        uint32_t len = sizeof out;
        const uint32_t rc = KxCertParseSn(der.data(), static_cast<uint32_t>(der.size()), out, &len);
        // One column serves both outcomes, the content in hex on success or the name of the error
        // code.
        EXPECT_EQ(c.content, rc == KX_OK ? hex(out, len) : kxt::code_name(rc));
    }
    const Bytes der = unhex("02020080");
    EXPECT_EQ("0080", hex(kxt::produce([&](uint8_t* out, uint32_t* len) {
                  return KxCertParseSn(der.data(), 4, out, len);
              })));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseSn(der.data(), 4, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseSn(nullptr, 4, nullptr, nullptr));
}

// Joins whole extensions given in hex and wraps them in a SEQUENCE inside [3], the form in which
// KxCertParse reports them.
std::string extensions(const std::vector<std::string>& list) {
    std::string all;
    for (const std::string& e : list) all += e;
    return tlv("A3", tlv("30", all));
}
constexpr const char* kKeyUsageOid = "0603551D0F";
// The critical part goes in as a complete hex element between the OID and the OCTET STRING. It is
// not checked, so a row can put something other than a BOOLEAN there.
std::string key_usage(const char* bitString, const char* critical = "") {
    return tlv("30", kKeyUsageOid + std::string(critical) + tlv("04", bitString));
}

TEST(CertKeyUsage, BitsTable) {
    const std::string other = tlv("30", "0603551D13" + tlv("04", "3000"));  // basicConstraints
    struct Case {
        const char* what;
        std::string der;
        // An extension with too many elements is the one refusal here that gives
        // KX_ERR_BUFFER_TOO_SMALL, so callers cannot test for KX_ERR_INVALID_DATA alone.
        uint32_t rc, bits;
    };
    // Tells "no key usage", which succeeds and writes nothing, from "no named bit", which writes
    // 0. A caller has to set its variable beforehand to see the difference.
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    // Named bit 0 is the top bit of the first content byte and becomes the lowest bit of the
    // result. In 030205A0, 05 is the count of unused bits and A0 is 1010 0000, so named bits 0 and
    // 2 are set and the result is 1 + 4 = 5. Bit 8 is the top bit of the second byte, hence 0x100
    // for 00 80. When two key usages are present, the first wins and the second is not merged in.
    const Case cases[] = {
        {"digitalSignature, keyEncipherment", extensions({key_usage("030205A0")}), KX_OK, 0x5},
        {"decipherOnly", extensions({key_usage("0303070080")}), KX_OK, 0x100},
        {"all nine", extensions({key_usage("030307FF80")}), KX_OK, 0x1FF},
        {"keyCertSign, cRLSign", extensions({key_usage("03020106")}), KX_OK, 0x60},
        {"no named bit", extensions({key_usage("030100")}), KX_OK, 0},
        {"critical", extensions({key_usage("03020780", "0101FF")}), KX_OK, 0x1},
        {"after another extension", extensions({other, key_usage("03020520")}), KX_OK, 0x4},
        {"the first of two", extensions({key_usage("03020780"), key_usage("03020520")}), KX_OK, 0x1},
        {"no key usage", extensions({other}), KX_OK, kUntouched},
        {"an empty [3]", "A300", KX_OK, kUntouched},
        {"an empty list", "A3023000", KX_OK, kUntouched},
        {"an extension of four elements",
         extensions({tlv("30", kKeyUsageOid + std::string("0101FF0101FF") + tlv("04", "03020780"))}),
         KX_ERR_BUFFER_TOO_SMALL, kUntouched},
        {"an extension of one element", extensions({tlv("30", kKeyUsageOid)}), KX_ERR_INVALID_DATA,
         kUntouched},
        {"a middle element that is not a BOOLEAN", extensions({key_usage("03020780", "020101")}),
         KX_ERR_INVALID_DATA, kUntouched},
        {"a BIT STRING of four bytes", extensions({key_usage("030403FFFF80")}), KX_ERR_INVALID_DATA,
         kUntouched},
        {"an empty BIT STRING", extensions({key_usage("0300")}), KX_ERR_INVALID_DATA, kUntouched},
        {"eight unused bits", extensions({key_usage("030208FF")}), KX_ERR_INVALID_DATA, kUntouched},
        {"a value that is not a BIT STRING", extensions({key_usage("0402FF80")}), KX_ERR_INVALID_DATA,
         kUntouched},
        {"bytes after the BIT STRING", extensions({key_usage("0302078000")}), KX_ERR_INVALID_DATA,
         kUntouched},
        {"a malformed extension before it", extensions({tlv("30", "0500"), key_usage("03020780")}),
         KX_ERR_INVALID_DATA, kUntouched},
        {"a SEQUENCE, not [3]", tlv("30", tlv("30", key_usage("03020780"))), KX_ERR_INVALID_DATA, kUntouched},
        {"a SET of extensions", tlv("A3", tlv("31", key_usage("03020780"))), KX_ERR_INVALID_DATA, kUntouched},
        {"a byte after [3]", extensions({key_usage("03020780")}) + "00", KX_ERR_INVALID_DATA, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes der = unhex(c.der);
        uint32_t bits = kUntouched;
        EXPECT_EQ(kxt::code_name(c.rc),
                  kxt::code_name(KxCertParseKeyUsage(der.data(), static_cast<uint32_t>(der.size()), &bits)));
        // Checked on refused rows too: an error leaves the caller's value as it was.
        EXPECT_EQ(c.bits, bits);
    }
    uint32_t bits = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseKeyUsage(nullptr, 2, &bits));
    // A300 succeeds in the table above, so the refusal here is due to the null result pointer.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseKeyUsage(unhex("A300").data(), 2, nullptr));
}

TEST(CertNames, TextAndDer) {
    // Each text is encoded and read back and must come out unchanged, which fixes the order of the
    // parts, the short keywords and the OID. form for types written without one.
    for (const char* text : {"CN=Alice", "C=CN,S=Beijing,L=Haidian,O=Kx Org,OU=Unit,CN=Alice,T=Dr,G=Al",
                             "OID.2.5.4.9=Main St", "OID.1.2.840.113549.1.9.1=a@example.com"}) {
        SCOPED_TRACE(text);
        const Bytes der = kxt::x509::name_der(text);
        EXPECT_EQ(text, kxt::produce_text([&](char* out, uint32_t* len) {
                      return KxCertParseDn(der.data(), static_cast<uint32_t>(der.size()), out, len);
                  }));
    }
    EXPECT_EQ("3000", hex(kxt::x509::name_der("")));
    // An unknown keyword is passed over without an error, so the result equals that of an empty
    // name.
    EXPECT_EQ("3000", hex(kxt::x509::name_der("XX=skipped")));
    EXPECT_EQ("3010310E300C06035504030C05416C696365", hex(kxt::x509::name_der("CN=Alice")));

    // A short buffer: KX_ERR_BUFFER_TOO_SMALL, and the length is left as it was.
    uint8_t out[16];
    // Two bytes short of the 18 that CN=Alice needs.
    uint32_t len = 16;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxCertEncodeDn("CN=Alice", out, &len));
    EXPECT_EQ(16u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertEncodeDn(nullptr, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertEncodeDn("CN=x", nullptr, nullptr));

    char text[64];
    uint32_t textLen = sizeof text;
    // In turn: a SET instead of a SEQUENCE, an INTEGER, the encoding of CN=Alice with one byte
    // after it, and a SET whose single byte 00 is not a whole element.
    for (const char* bad : {"3100", "020105", "3010310E300C06035504030C05416C69636500", "3003310100"}) {
        SCOPED_TRACE(bad);
        const Bytes der = unhex(bad);
        // Set again in each round, because the call takes the buffer's size from it and may change
        // it.
        textLen = sizeof text;
        EXPECT_EQ(KX_ERR_INVALID_DATA,
                  KxCertParseDn(der.data(), static_cast<uint32_t>(der.size()), text, &textLen));
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseDn(nullptr, 2, text, &textLen));
}

}  // namespace
