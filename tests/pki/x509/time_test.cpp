// Certificate times: the Validity element as text, and KxCertGetParam's
// times in UTC+8 across day, month, leap-year and century boundaries, its
// key kind, its length reading, and a walk that never leaves the length
// the certificate declares.
#include <string>
#include <vector>

#include "x509_testing.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::unhex;
using kxt::x509::tlv;

// Builds a UTCTime element, tag 17, around the text exactly as given, so the tables can also hold
// times that are wrong. Like the other builders it returns hex, which can be joined and nested
// before one unhex turns the whole into bytes.
std::string utc(const char* text) { return tlv("17", hex(kxt::bytes_of(text))); }
// The same for GeneralizedTime, tag 18, whose text has a four-digit year.
std::string generalized(const char* text) { return tlv("18", hex(kxt::bytes_of(text))); }

TEST(CertValidity, TextTable) {
    struct Case {
        // Hex elements rather than plain text, so each row chooses the time type for either end.
        std::string notBefore, notAfter;  // the two time elements
        const char* before;
        const char* after;
    };
    // The result is 17 digits: year, month, day, hour, minute, second and three of fraction, with
    // missing seconds and fraction as zeros. Two-digit years up to 49 fall in the 2000s and from
    // 50 in the 1900s, so 49 gives 2049 and 50 gives 1950. The hour is not shifted, unlike in
    // KxCertGetParam.
    const Case cases[] = {
        {utc("491231235959Z"), utc("500101000000Z"), "20491231235959000", "19500101000000000"},
        {generalized("20500101000000.123Z"), utc("2401011200Z"), "20500101000000123", "20240101120000000"},
        {generalized("20500101000000Z"), generalized("19991231235959Z"), "20500101000000000",
         "19991231235959000"},
        // A fraction of fewer than three digits is filled up, more are cut.
        {generalized("20500101000000.1Z"), generalized("20500101000000.98765Z"), "20500101000000100",
         "20500101000000987"},
        // No "Z" to drop; no seconds in a GeneralizedTime.
        {utc("240101120000"), generalized("205001010000Z"), "20240101120000000", "20500101000000000"},
        {utc("000101000000Z"), utc("991231235959Z"), "20000101000000000", "19991231235959000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notBefore + " " + c.notAfter);
        const Bytes der = unhex(tlv("30", c.notBefore + c.notAfter));
        const auto len = static_cast<uint32_t>(der.size());
        // Asks for one time per call and passes null for the other pair, so each output is shown
        // to work without its partner.
        auto produce = [&](bool first) {
            return kxt::produce_text([&](char* out, uint32_t* n) {
                return first ? KxCertParseValidity(der.data(), len, out, n, nullptr, nullptr)
                             : KxCertParseValidity(der.data(), len, nullptr, nullptr, out, n);
            });
        };
        EXPECT_EQ(c.before, produce(true));
        EXPECT_EQ(c.after, produce(false));
    }
}

TEST(CertValidity, Refusals) {
    const std::string good = utc("240101120000Z");
    struct Case {
        const char* what;
        std::string der;
        // A false turns into a null length pointer in the call below, while the text buffer is
        // still passed.
        bool before, after;  // which times are asked for
        uint32_t rc;
    };
    // A time that is not asked for may have the wrong type, but there must be exactly two elements
    // even when neither is wanted. The text is not checked as a date: 62 hex digits make 31 bytes
    // of "3", which pass, while 32 bytes are too long. Tag 37 is 17 with the constructed bit set.
    const Case cases[] = {
        {"both, well-formed", tlv("30", good + good), true, true, KX_OK},
        {"an INTEGER first", tlv("30", "020101" + good), true, true, KX_ERR_INVALID_DATA},
        {"an INTEGER first, not asked for", tlv("30", "020101" + good), false, true, KX_OK},
        {"an INTEGER second, not asked for", tlv("30", good + "020101"), true, false, KX_OK},
        {"one time only", tlv("30", good), true, false, KX_ERR_INVALID_DATA},
        {"one time only, neither asked for", tlv("30", good), false, false, KX_ERR_INVALID_DATA},
        {"three times", tlv("30", good + good + good), true, true, KX_ERR_INVALID_DATA},
        {"an empty time", tlv("30", "1700" + good), true, true, KX_ERR_INVALID_DATA},
        {"a time of 31 bytes", tlv("30", tlv("18", std::string(62, '3')) + good), true, true, KX_OK},
        {"a time of 32 bytes", tlv("30", tlv("18", std::string(64, '3')) + good), true, true,
         KX_ERR_INVALID_DATA},
        {"a constructed time", tlv("30", tlv("37", good) + good), true, true, KX_ERR_INVALID_DATA},
        // Found by fuzzing: a zero byte would end the text before its reported length.
        {"a zero byte in a time", tlv("30", tlv("17", "3234303130310031323030305A") + good), true, true,
         KX_ERR_INVALID_DATA},
        {"a control character in a time", tlv("30", good + tlv("18", "0A")), true, true, KX_ERR_INVALID_DATA},
        {"a SET", tlv("31", good + good), true, true, KX_ERR_INVALID_DATA},
        {"a byte after the SEQUENCE", tlv("30", good + good) + "00", true, true, KX_ERR_INVALID_DATA},
        {"a cut SEQUENCE", tlv("30", good + good).substr(0, 20), true, true, KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes der = unhex(c.der);
        char before[64], after[64];
        uint32_t beforeLen = sizeof before, afterLen = sizeof after;
        // The null length pointer alone marks a time as not wanted, since both buffers are passed
        // on each row.
        EXPECT_EQ(kxt::code_name(c.rc),
                  kxt::code_name(KxCertParseValidity(der.data(), static_cast<uint32_t>(der.size()), before,
                                                     c.before ? &beforeLen : nullptr, after,
                                                     c.after ? &afterLen : nullptr)));
    }
    char text[8];
    uint32_t len = sizeof text;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertParseValidity(nullptr, 4, text, &len, nullptr, nullptr));
    // A short buffer for one time: its length is stored, the other time is still written.
    const Bytes der = unhex(tlv("30", good + good));
    char after[32];
    uint32_t afterLen = sizeof after;
    // Puts back the size of the eight-byte buffer before the call that is meant to find it too
    // short.
    len = sizeof text;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxCertParseValidity(der.data(), static_cast<uint32_t>(der.size()),
                                                           text, &len, after, &afterLen));
    // The length needed is 17 digits and the terminating zero. KxCertEncodeDn differs here: it
    // leaves the length alone when the buffer is too short.
    EXPECT_EQ(18u, len);
    // An error code from this call does not mean that both outputs are unset.
    EXPECT_STREQ("20240101120000000", after);
}

// ---- KxCertGetParam ---------------------------------------------------------------

constexpr const char* kRsaAlgId = "300D06092A864886F70D0101010500";

// A certificate as far as KxCertGetParam walks it, with the two validity
// elements and a key AlgorithmIdentifier (hex).
std::string walkable(const std::string& validity, const std::string& keyAlgId = kRsaAlgId) {
    // The order is what counts: version, serial number, signature algorithm, issuer, validity,
    // subject, key. Empty SEQUENCEs stand in for the elements that are stepped over without being
    // read, so this is enough for KxCertGetParam but not a real certificate.
    const std::string tbs =
        "A003020102"
        "020101"
        "3000"
        "3000" +
        tlv("30", validity) + "3000" + tlv("30", keyAlgId + "030100");
    // An empty algorithm and a BIT STRING with only its unused-bits byte complete the outer
    // SEQUENCE; the cuts further down count on these five bytes.
    return tlv("30", tlv("30", tbs) +
                         "3000"
                         "030100");
}

uint32_t get(const Bytes& cert, int32_t id, std::string& text) {
    // Room for twelve digits and the terminator. Zeroed, so that the text has an end and is empty
    // when a refused call writes nothing.
    char out[13] = {};
    uint32_t len = sizeof out;
    const uint32_t rc = KxCertGetParam(cert.data(), id, out, &len);
    if (rc == KX_OK) {
        // On success the length includes the terminating zero.
        EXPECT_EQ(13u, len);
        EXPECT_EQ('\0', out[12]);
    }
    text = out;
    return rc;
}

TEST(CertGetParam, TimesInUtcPlus8) {
    struct Case {
        const char* utc;
        const char* utc8;  // or the code's name
    };
    // Eight hours are added and carried through day, month and year: 231231200000Z is hour 28, so
    // 04 on the next day, which is 1 January 2024. At 16:00 the sum is exactly 24 and the day
    // changes; at 15:59:59 it does not. Unlike KxCertParseValidity, this reading checks the fields
    // as a date and insists on the final Z.
    const Case cases[] = {
        {"231231200000Z", "240101040000"},  // year
        {"240228200000Z", "240229040000"},  // into a leap day
        {"230228200000Z", "230301040000"},  // no leap day
        {"991231200000Z", "000101040000"},  // 99 wraps to 00
        {"000228160000Z", "000229000000"},  // 2000 is a leap year
        {"240229155959Z", "240229235959"},  // the same day
        {"240229160000Z", "240301000000"},
        {"240430160000Z", "240501000000"},  // 30-day month
        {"240131160000Z", "240201000000"},  // 31-day month
        {"241130235959Z", "241201075959"},
        {"240615093000Z", "240615173000"},
        {"2401311600Z", "240201000000"},  // without seconds
        {"240230000000Z", "KX_ERR_INVALID_DATA"},
        {"230229000000Z", "KX_ERR_INVALID_DATA"},
        {"241301000000Z", "KX_ERR_INVALID_DATA"},
        {"240001000000Z", "KX_ERR_INVALID_DATA"},
        {"240100000000Z", "KX_ERR_INVALID_DATA"},
        {"240101240000Z", "KX_ERR_INVALID_DATA"},
        {"240101126000Z", "KX_ERR_INVALID_DATA"},
        {"240101120060Z", "KX_ERR_INVALID_DATA"},
        {"24010112000Z", "KX_ERR_INVALID_DATA"},  // 12 characters
        {"240101120000", "KX_ERR_INVALID_DATA"},  // no Z
        {"2401011200+0800", "KX_ERR_INVALID_DATA"},
        {"24O101120000Z", "KX_ERR_INVALID_DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        // Each text is tried in both positions, as either id must give the same answer for the
        // same time.
        for (int32_t id : {KX_CERT_PARAM_NOT_BEFORE, KX_CERT_PARAM_NOT_AFTER}) {
            const std::string other = utc("240101000000Z");
            // The time under test goes into the slot that id names and a valid one into the other,
            // so a refusal can only come from the tested text.
            const Bytes cert = unhex(walkable(id == 0 ? utc(c.utc) + other : other + utc(c.utc)));
            std::string text;
            const uint32_t rc = get(cert, id, text);
            EXPECT_EQ(c.utc8, rc == KX_OK ? text : kxt::code_name(rc));
        }
    }
}

TEST(CertGetParam, KeyKindAndArguments) {
    const std::string validity = utc("240101000000Z") + utc("290101000000Z");
    // Returns the kind as text, or the code's name, so that one comparison covers success and
    // refusal.
    auto kind = [&](const std::string& algId) {
        const Bytes cert = unhex(walkable(validity, algId));
        uint32_t v = 0, len = sizeof v;
        const uint32_t rc = KxCertGetParam(cert.data(), KX_CERT_PARAM_KEY_ALG, &v, &len);
        // Holds for the refused identifier as well: the length stays at 4 on that error.
        EXPECT_EQ(4u, len);
        return rc == KX_OK ? std::to_string(v) : kxt::code_name(rc);
    };
    EXPECT_EQ("1", kind(kRsaAlgId));
    // The NULL parameters are part of the match, so this identifier counts as 2 although its OID
    // is rsaEncryption. A result of 2 therefore means no more than "not the usual RSA identifier".
    EXPECT_EQ("2", kind("300B06092A864886F70D010101"));                  // rsaEncryption without its NULL
    EXPECT_EQ("2", kind("301306072A8648CE3D020106082A811CCF5501822D"));  // SM2
    EXPECT_EQ("2", kind("301306072A8648CE3D020106082A8648CE3D030107"));  // P-256
    // A NULL where the AlgorithmIdentifier should be is refused, since it is not a SEQUENCE; it
    // does not fall through to 2.
    EXPECT_EQ("KX_ERR_INVALID_DATA", kind("0500"));
    for (kxt::x509::Kind k : kxt::x509::kKinds) {
        const Bytes& leaf = kxt::x509::openssl_ca(k).leaf;
        uint32_t v = 0, len = sizeof v;
        ASSERT_EQ(KX_OK, KxCertGetParam(leaf.data(), KX_CERT_PARAM_KEY_ALG, &v, &len));
        EXPECT_EQ(k == kxt::x509::Kind::Rsa ? 1u : 2u, v);
    }

    // Ids, arguments and the length query.
    const Bytes cert = unhex(walkable(validity));
    char text[13];
    uint32_t len = sizeof text;
    for (int32_t id : {3, -1, 0x7FFFFFFF})
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertGetParam(cert.data(), id, text, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertGetParam(nullptr, 0, text, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCertGetParam(cert.data(), 0, text, nullptr));
    // Midnight UTC reads as 08:00 on the same day.
    EXPECT_EQ("240101080000", kxt::produce_text([&](char* out, uint32_t* n) {
                  return KxCertGetParam(cert.data(), KX_CERT_PARAM_NOT_BEFORE, out, n);
              }));
    // The kind is a four-byte integer in the machine's own byte order, so this expectation holds
    // on a little-endian machine.
    EXPECT_EQ("01000000", hex(kxt::produce([&](uint8_t* out, uint32_t* n) {
                  return KxCertGetParam(cert.data(), KX_CERT_PARAM_KEY_ALG, out, n);
              })));
    // GeneralizedTime is not read here.
    std::string t;
    // The type is judged only for the time that is asked for: a GeneralizedTime in the other
    // position does no harm, as the last of these three calls shows.
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              get(unhex(walkable(generalized("20240101000000Z") + utc("290101000000Z"))), 0, t));
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              get(unhex(walkable(utc("240101000000Z") + generalized("20290101000000Z"))), 1, t));
    EXPECT_EQ(KX_OK, get(unhex(walkable(utc("240101000000Z") + generalized("20290101000000Z"))), 0, t));
}

// The certificate comes without a length: each case sits in a buffer of
// exactly its bytes, so a sanitizer build sees any read past them.
TEST(CertGetParam, WalkStaysInsideTheDeclaredLength) {
    const std::string validity = utc("240101000000Z") + utc("290101000000Z");
    const std::string whole = walkable(validity);
    // Dropping four hex digits removes the tag and a one-byte length, which works because the
    // content is shorter than 128 bytes. What is left is the tbsCertificate together with the
    // algorithm and signature after it.
    const std::string tbs = whole.substr(4);  // after 30 len
    struct Case {
        const char* what;
        std::string der;
        uint32_t rc;
    };
    // The outer length cut by ten bytes, five into the tbsCertificate.
    const std::string shortTbs = tlv("30", tbs.substr(0, tbs.size() - 20));
    // The outer length limits the whole walk. 308400100001 claims one byte over 1 MiB and is
    // refused from the header, before any content is needed. With the cut length, the
    // tbsCertificate claims more than the outer SEQUENCE holds, and this is refused even when the
    // bytes really follow. In the cut validity, 1E announces 30 bytes where two are left.
    const Case cases[] = {
        {"as built", whole, KX_OK},
        {"the long form 84 (a flat reading)",
         "3084000000" + hex(Bytes{static_cast<uint8_t>(tbs.size() / 2)}) + tbs, KX_OK},
        {"an outer length beyond 1 MiB", "308400100001", KX_ERR_INVALID_DATA},
        {"an outer length beyond 4 GiB (85)", "3085", KX_ERR_INVALID_DATA},
        {"the indefinite form", "3080", KX_ERR_INVALID_DATA},
        {"not a SEQUENCE", "3100", KX_ERR_INVALID_DATA},
        {"an empty SEQUENCE", "3000", KX_ERR_INVALID_DATA},
        {"inner elements beyond the outer", shortTbs, KX_ERR_INVALID_DATA},
        {"inner elements beyond the outer, the bytes following", shortTbs + tbs.substr(tbs.size() - 20),
         KX_ERR_INVALID_DATA},
        {"the validity cut",
         tlv("30", tlv("30",
                       "A003020102"
                       "020101"
                       "3000"
                       "3000"
                       "301E170D")),
         KX_ERR_INVALID_DATA},
        {"no version",
         tlv("30", tlv("30",
                       "020101"
                       "3000"
                       "3000" +
                           tlv("30", validity))),
         KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes der = unhex(c.der);
        // Copied into a vector made from the range, so its allocation fits the bytes and has no
        // spare room that could hide a read past the end.
        std::vector<uint8_t> exact(der.begin(), der.end());
        std::string text;
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(get(exact, KX_CERT_PARAM_NOT_BEFORE, text)));
        uint32_t v = 0, len = sizeof v;
        const uint32_t kindRc = KxCertGetParam(exact.data(), KX_CERT_PARAM_KEY_ALG, &v, &len);
        // The key lies behind the validity, so asking for it walks further; a row refused for the
        // time must be refused here too. Rows that succeed are not compared.
        if (c.rc != KX_OK) {
            EXPECT_EQ(KX_ERR_INVALID_DATA, kindRc);
        }
    }
    // Where the elements end before the declared length, the rest is never needed.
    Bytes der = unhex(whole);
    // Raising 7F by one would give 80, the indefinite form, and change what is being tested.
    ASSERT_LT(der[1], 0x7F);
    // The declared length now takes in the zero byte added below. That byte is no whole element,
    // so the walk succeeds only if it stops once it has the time it was asked for.
    ++der[1];
    der.push_back(0);
    std::string text;
    EXPECT_EQ(KX_OK, get(der, KX_CERT_PARAM_NOT_AFTER, text));
    EXPECT_EQ("290101080000", text);
}

}  // namespace
