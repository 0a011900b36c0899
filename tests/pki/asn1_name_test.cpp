// Distinguished-name text <-> Name.
#include <cstring>
#include <string>

#include "pki_testing.h"

namespace {

using kx::asn1::Tree;
using kxt::Bytes;
using kxt::hex;
using kxt::unhex;

// Builds a Name from text and returns its encoding for byte comparison. The check is an EXPECT
// because a GoogleTest ASSERT needs a void function, so a failure is recorded and the helper still
// runs on.
Bytes name_der(const std::string& text) {
    Tree t;
    EXPECT_EQ(KX_OK, KxAsn1NameFromText(text.data(), static_cast<uint32_t>(text.size()), &t.node));
    return kxt::der_of(t.get());
}

// Text of a Name given as DER, or "error <code>".
std::string name_text(const Bytes& der) {
    Tree t;
    // A separate word for a parser refusal keeps it apart from a refusal by KxAsn1NameToText,
    // which shows up as "error" plus the decimal code.
    if (kxt::parse_into(der, t) != KX_OK) return "unparsable";
    uint32_t len = 0;
    // The length query comes first, so a malformed Name is reported here, before any text buffer
    // is involved.
    const uint32_t rc = KxAsn1NameToText(t.get(), nullptr, &len);
    if (rc != KX_OK) return "error " + std::to_string(rc);
    return kxt::produce_text([&t](char* out, uint32_t* n) { return KxAsn1NameToText(t.get(), out, n); });
}

// DER of one RDN SET { SEQUENCE { OID content, value element } }.
std::string rdn(const std::string& oidHex, const std::string& valueHex) {
    // Two hex digits make one byte, and integer division drops a single blank: "0C06614062 2E636E"
    // has 17 characters and gives 8. Two blanks would count one byte too many.
    const size_t oidLen = oidHex.size() / 2, valLen = valueHex.size() / 2;
    // The 2 is the OID's own tag and length; the value element already carries its header. For
    // CN=Alice this is 2 + 3 + 7 = 12, giving 31 0E 30 0C 06 03.
    const size_t seq = 2 + oidLen + valLen;
    char buf[64];
    std::snprintf(buf, sizeof buf, "31%02zX30%02zX06%02zX", seq + 2, seq, oidLen);
    return buf + oidHex + valueHex;
}

std::string name(const std::string& rdns) {
    char buf[32];
    // Lengths are written as one short-form byte, here and in rdn, so the content must stay below
    // 128 bytes. Eight one-letter RDNs of 12 bytes each take 96, written as 60.
    std::snprintf(buf, sizeof buf, "30%02zX", rdns.size() / 2);
    return buf + rdns;
}

TEST(Asn1Name, FromTextWorkedValues) {
    struct Case {
        const char* name;
        const char* text;
        std::string der;
        // Differs from the input text where components are dropped or a dotted type comes back
        // with the upper-case "OID." prefix.
        const char* back;  // NameToText of the result
    };
    const std::string cnAlice = rdn("550403", "0C05416C696365");
    // Types match exactly, blanks and case included, so " O", "cn" and "X" are skipped and reading
    // goes on. A component without "=" stops it instead, which loses the O=Org after "junk".
    const Case cases[] = {
        {"three RDNs in text order", "CN=Alice,O=Org,C=CN",
         name(cnAlice + rdn("55040A", "0C034F7267") + rdn("550406", "0C02434E")), "CN=Alice,O=Org,C=CN"},
        {"blank after the comma", "CN=Alice, O=Org", name(cnAlice), "CN=Alice"},
        {"OID. prefix", "OID.2.5.4.9=Main St", name(rdn("550409", "0C5FC86B27715F2571")),
         "OID.2.5.4.9=Main St"},
        {"oid. prefix in lower case", "oid.2.5.4.9=Main St", name(rdn("550409", "0C5FC86B27715F2571")),
         "OID.2.5.4.9=Main St"},
        {"bare dotted type", "2.5.4.9=Main St", name(rdn("550409", "0C5FC86B27715F2571")),
         "OID.2.5.4.9=Main St"},
        {"e-mail attribute", "1.2.840.113549.1.9.1=a@b.cn",
         name(rdn("2A864886F70D010901", "0C06614062 2E636E")), "OID.1.2.840.113549.1.9.1=a@b.cn"},
        {"all short names", "CN=a,C=b,L=c,S=d,O=e,OU=f,T=g,G=h",
         name(rdn("550403", "0C0161") + rdn("550406", "0C0162") + rdn("550407", "0C0163") +
              rdn("550408", "0C0164") + rdn("55040A", "0C0165") + rdn("55040B", "0C0166") +
              rdn("55040C", "0C0167") + rdn("55042A", "0C0168")),
         "CN=a,C=b,L=c,S=d,O=e,OU=f,T=g,G=h"},
        {"unknown and lower-case types skipped", "X=1,cn=2,CN=Alice", name(cnAlice), "CN=Alice"},
        {"malformed OID type skipped", "1.2.x=3,CN=Alice", name(cnAlice), "CN=Alice"},
        {"component without = ends the text", "CN=Alice,junk,O=Org", name(cnAlice), "CN=Alice"},
        {"value keeps = and blanks", "CN= a=b ", name(rdn("550403", "0C0520613D6220")), "CN= a=b "},
        {"empty value", "CN=", name(rdn("550403", "0C00")), "CN="},
        {"trailing comma", "CN=Alice,", name(cnAlice), "CN=Alice"},
        {"empty text", "", "3000", ""},
        {"nothing valid", "hello", "3000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = name_der(c.text);
        // Passing the expected hex through unhex and hex removes the blanks used for grouping, so
        // both sides have one spelling.
        EXPECT_EQ(hex(unhex(c.der)), hex(der));
        EXPECT_EQ(c.back, name_text(der));
    }
}

TEST(Asn1Name, FromTextLengthAndArguments) {
    // Only len bytes count, and a NUL inside them ends the text.
    const char text[] = "CN=Alice,O=Org";
    Tree t;
    // 8 is exactly the size of "CN=Alice", so the second RDN lies outside the given length.
    ASSERT_EQ(KX_OK, KxAsn1NameFromText(text, 8, &t.node));
    uint32_t n = 0;
    EXPECT_EQ(KX_OK, KxAsn1GetChildren(t.get(), nullptr, &n));
    EXPECT_EQ(1u, n);
    const char withNul[] = "CN=A\0,O=Org";
    Tree u;
    // The -1 drops the literal's own terminator but keeps the embedded NUL and the text behind it.
    // Reading past that NUL would add a second RDN for O=Org.
    ASSERT_EQ(KX_OK, KxAsn1NameFromText(withNul, sizeof withNul - 1, &u.node));
    EXPECT_EQ(KX_OK, KxAsn1GetChildren(u.get(), nullptr, &n));
    EXPECT_EQ(1u, n);
    Tree v;
    // A null pointer is accepted with length zero, but the next call shows it refused with length
    // 3.
    EXPECT_EQ(KX_OK, KxAsn1NameFromText(nullptr, 0, &v.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NameFromText(nullptr, 3, &v.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NameFromText(text, 3, nullptr));
}

TEST(Asn1Name, ToTextValueTypes) {
    struct Case {
        const char* name;
        std::string der;
        const char* text;
    };
    // BMPString holds two bytes per unit and UniversalString four. The pair D83D DE00 combines to
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8. A SEQUENCE with
    // three parts has its own error code, different from the other malformed rows.
    const Case cases[] = {
        {"PrintableString", name(rdn("550406", "1302434E")), "C=CN"},
        {"IA5String", name(rdn("2A864886F70D010901", "1603612E62")), "OID.1.2.840.113549.1.9.1=a.b"},
        {"BMPString as UTF-8", name(rdn("550403", "1E493E446AAEC434C97A")), "CN=Al\xC3\xA9\xE4\xB8\xAD"},
        {"BMPString surrogate pair", name(rdn("550403", "1E04D83DDE00")), "CN=\xF0\x9F\x98\x80"},
        {"UniversalString", name(rdn("550403", "1C2225561B612B872676")), "CN=A\xE4\xB8\xAD"},
        {"UTF8String raw", name(rdn("550403", "0C03E4B8AD")), "CN=\xE4\xB8\xAD"},
        {"first attribute of a multi-valued RDN",
         name("3118" + std::string("300906035504030C024142") + "300B060355040A0C044F726731"), "CN=AB"},
        {"lone surrogate", name(rdn("550403", "1E02D83D")), "error 3764387843"},
        {"odd BMPString", name(rdn("550403", "1E03004100")), "error 3764387843"},
        {"UniversalString beyond Unicode", name(rdn("550403", "1C0400110000")), "error 3764387843"},
        {"constructed value", name(rdn("550403", "2C030C0141")), "error 3764387843"},
        {"type not an OID", name("310A3008040355040313014A"), "error 3764387843"},
        {"three parts", name("310D300B06035504031301410201 01"), "error 3764387845"},
        {"one part", name("3107300506035504 03"), "error 3764387843"},
        {"empty SET", name("3100"), "error 3764387843"},
        {"RDN not a SET", name("3007300506035504 03"), "error 3764387843"},
        {"not a SEQUENCE", "3100", "error 3764387843"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error rows are well-formed DER with the wrong structure or value, so they must get
        // through the parser; "unparsable" would fail them.
        EXPECT_EQ(c.text, name_text(unhex(c.der)));
    }
}

TEST(Asn1Name, ToTextLengthQuery) {
    const Bytes der = name_der("CN=Alice,O=Org");
    Tree t;
    ASSERT_EQ(KX_OK, kxt::parse_into(der, t));
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, KxAsn1NameToText(t.get(), nullptr, &len));
    EXPECT_EQ(15u, len) << "the length counts the NUL";
    char buf[32];
    // The fill pattern lets the check on buf[0] show that a refused call wrote nothing at the
    // start of the buffer.
    std::memset(buf, 'x', sizeof buf);
    // 14 bytes would hold the characters but not the NUL. The refusal also sets len to the size
    // needed, so a caller can allocate and retry.
    len = 14;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAsn1NameToText(t.get(), buf, &len));
    EXPECT_EQ(15u, len);
    EXPECT_EQ('x', buf[0]);
    len = sizeof buf;
    EXPECT_EQ(KX_OK, KxAsn1NameToText(t.get(), buf, &len));
    EXPECT_STREQ("CN=Alice,O=Org", buf);
    EXPECT_EQ(15u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NameToText(t.get(), buf, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NameToText(nullptr, buf, &len));
}

}  // namespace
