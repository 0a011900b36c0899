// The DER writer: the element rules, length forms at their boundaries,
// nesting, the length query of produce, and OpenSSL reading what it writes.
#include <openssl/asn1.h>

#include "../pki_testing.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"

namespace {

using kx::der::Bytes;
using kx::der::Writer;
using kxt::hex;
using kxt::unhex;

// Goes through kx::der::produce, so these tests cover the library's entry point and not just a
// Writer on its own.
template <class Build>
kxt::Bytes build(Build b) {
    return kxt::produce([&](uint8_t* out, uint32_t* len) { return kx::der::produce(out, len, b); });
}

TEST(DerWriter, ElementRules) {
    const kxt::Bytes v80 = unhex("000080");
    const kxt::Bytes v7f = unhex("7F");
    const kxt::Bytes zeros = unhex("0000");
    const kxt::Bytes ab = unhex("AB");
    const kxt::Bytes der = build([&](Writer& w) {
        w.sequence([&](Writer& s) {
            // 000080 loses both zeros, then gets one back because 80 has its top bit set and would
            // read as negative: 02 02 00 80.
            s.integer(v80);
            s.integer(v7f);
            s.integer(zeros);
            // Empty content is written as zero, 02 01 00, the same as the all-zero value before
            // it.
            s.integer({});
            // The content begins with the count of unused bits, 00 here, so one byte AB gives
            // length 2 and an empty string length 1.
            s.bit_string(ab);
            s.bit_string({});
            s.octet_string(ab);
            s.null();
            s.oid(kx::oid::get(kx::oid::Id::kCommonName).content());
            // The tag A0 wraps a whole INTEGER with its own header, while context_primitive(1)
            // below puts 81 directly in front of the content.
            s.explicit_tagged(0, [&](Writer& t) { t.integer(v7f); });
            s.set([](Writer&) {});
            s.element(kx::der::Tag::context_primitive(1), ab);
            // Copied as it stands, with no header added: the bytes are already a complete NULL.
            s.raw(unhex("0500"));
        });
    });
    EXPECT_EQ(hex(unhex("302A"
                        "02020080 02017F 020100 020100"
                        "030200AB 030100 0401AB 0500 0603550403"
                        "A00302017F 3100 8101AB 0500")),
              hex(der));
}

// Content lengths at the edges of each length form, in a SEQUENCE whose
// own header grows with them.
TEST(DerWriter, LengthForms) {
    struct Case {
        size_t content;
        const char* octetHeader;
        const char* seqHeader;
    };
    // The SEQUENCE length counts the inner header too. With 126 bytes the OCTET STRING takes 2 +
    // 126 = 128, which already needs 81 80; with 253 it takes 3 + 253 = 256, which needs 82 01 00.
    const Case cases[] = {
        {0, "0400", "3002"},
        {125, "047D", "307F"},
        {126, "047E", "308180"},
        {127, "047F", "308181"},
        {128, "048180", "308183"},
        {252, "0481FC", "3081FF"},
        {253, "0481FD", "30820100"},
        {255, "0481FF", "30820102"},
        {256, "04820100", "30820104"},
        {65535, "0482FFFF", "3083010003"},
        {65536, "0483010000", "3083010005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const kxt::Bytes content(c.content, 0x5A);
        const kxt::Bytes der =
            build([&](Writer& w) { w.sequence([&](Writer& s) { s.octet_string(content); }); });
        const std::string head = std::string(c.seqHeader) + c.octetHeader;
        // Two hex digits make one byte. The ASSERT keeps the header comparison below inside der.
        ASSERT_EQ(head.size() / 2 + c.content, der.size());
        EXPECT_EQ(head, hex(der.data(), head.size() / 2));
        kx::der::Reader r(der.data(), der.size());
        kx::der::Reader seq;
        Bytes back;
        ASSERT_TRUE(r.sequence(seq));
        ASSERT_TRUE(seq.octet_string(back));
        EXPECT_EQ(c.content, back.size());
        EXPECT_TRUE(seq.end() && r.end());
    }
}

TEST(DerWriter, ProduceFollowsTheLengthQuery) {
    const kxt::Bytes value = unhex("80");
    // Six bytes in all, 30 04 02 02 00 80: the value 80 gains a sign byte. The same b serves the
    // query, the short buffer and the real write.
    auto b = [&](Writer& w) { w.sequence([&](Writer& s) { s.integer(value); }); };
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, kx::der::produce(nullptr, &len, b));
    EXPECT_EQ(6u, len);
    uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // One byte short; the call replaces it with the 6 it needs.
    len = 5;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, kx::der::produce(out, &len, b));
    EXPECT_EQ(6u, len);
    EXPECT_EQ(0xEE, out[0]) << "nothing written into a short buffer";
    len = sizeof out;
    EXPECT_EQ(KX_OK, kx::der::produce(out, &len, b));
    EXPECT_EQ("300402020080", hex(out, len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, kx::der::produce(out, nullptr, b));
}

// Deep nesting: each level is measured before it is written, and the
// result is what OpenSSL's generic decoder reads and writes back.
TEST(DerWriter, NestedStructuresReadByOpenSsl) {
    // 300 bytes take the two-byte length form, and the top bit of C3 gives the INTEGER 301 content
    // bytes. A wrong size in an inner element would spoil the length of each level around it.
    const kxt::Bytes big(300, 0xC3);
    const kxt::Bytes der = build([&](Writer& w) {
        w.sequence([&](Writer& a) {
            a.integer(big);
            a.sequence([&](Writer& b) {
                b.set([&](Writer& c) {
                    c.sequence([&](Writer& d) {
                        d.oid(kx::oid::get(kx::oid::Id::kOrganizationName).content());
                        d.element(kx::der::Tag::kUtf8String, big);
                    });
                });
                b.bit_string(big);
            });
            a.null();
        });
    });
    EXPECT_TRUE(kx::der::well_formed(Bytes(der)));
    // d2i moves p past what it has read, so a copy of the pointer is passed and its end position
    // shows that nothing was left over.
    const unsigned char* p = der.data();
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, seq);
    EXPECT_EQ(der.data() + der.size(), p);
    EXPECT_EQ(3, sk_ASN1_TYPE_num(seq));
    // Null makes i2d allocate the buffer, which OPENSSL_free releases at the end.
    unsigned char* again = nullptr;
    const int n = i2d_ASN1_SEQUENCE_ANY(seq, &again);
    // Freed before the ASSERT, which leaves the test at once when it fails.
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    ASSERT_GT(n, 0);
    EXPECT_EQ(hex(der), hex(again, static_cast<size_t>(n)));
    OPENSSL_free(again);
}

}  // namespace
