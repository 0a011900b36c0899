// The element writer, the header reader, the element length and skip.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::unhex;

// Runs KxDerEncode into a buffer with room to spare; returns the element or
// an empty vector for the result 0.
Bytes encode(uint32_t tag, const void* content, uint32_t len) {
    // KxDerEncode is not told the size of out, so the caller has to provide room: up to four bytes
    // of tag and length, and one more that INTEGER or BIT STRING puts before the content.
    Bytes out(len + 16, 0xEE);
    const uint32_t n = KxDerEncode(tag, content, len, out.data());
    out.resize(n);
    return out;
}

TEST(DerEncode, ContentRules) {
    struct Case {
        const char* name;
        uint32_t tag;
        const char* content;   // hex, or nullptr for absent content
        const char* expected;  // hex, "" for the result 0
    };
    // Null content and content of length 0 are different inputs: a null pointer gives an empty
    // element such as 02 00, a present but empty one is refused. The tag 1F is refused because its
    // five low bits, all set, announce further tag bytes.
    const Case cases[] = {
        {"INTEGER drops leading zeros", 0x02, "000080", "02020080"},
        {"INTEGER zero keeps one byte", 0x02, "0000", "020100"},
        {"INTEGER small positive", 0x02, "7F", "02017F"},
        {"INTEGER top bit gets a zero", 0x02, "80", "02020080"},
        {"INTEGER keeps inner zeros", 0x02, "00010000", "0203010000"},
        {"INTEGER absent content", 0x02, nullptr, "0200"},
        {"BIT STRING gets unused-bits byte", 0x03, "AB", "030200AB"},
        {"BIT STRING absent content", 0x03, nullptr, "030100"},
        {"NULL", 0x05, nullptr, "0500"},
        {"OCTET STRING as given", 0x04, "0000FF", "04030000FF"},
        {"only the low tag byte is written", 0x1230, "01", "300101"},
        {"context tag", 0xA0, "0500", "A0020500"},
        {"two-byte tag marker refused", 0x1F, "01", ""},
        {"present content of length 0", 0x04, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content == nullptr) {
            EXPECT_EQ(c.expected, hex(encode(c.tag, nullptr, 0)));
        } else {
            const Bytes content = unhex(c.content);
            // data() of an empty vector may be null, which would turn the case into absent
            // content. The dummy keeps the pointer non-null while the length is 0.
            const uint8_t dummy = 0;
            EXPECT_EQ(c.expected, hex(encode(c.tag, content.empty() ? &dummy : content.data(),
                                             static_cast<uint32_t>(content.size()))));
        }
    }
    uint8_t out[8];
    EXPECT_EQ(0u, KxDerEncode(0x04, nullptr, 1, out)) << "absent content with a length";
    EXPECT_EQ(0u, KxDerEncode(0x05, nullptr, 0, nullptr)) << "null out";
}

TEST(DerEncode, LengthForms) {
    struct Case {
        uint32_t len;
        const char* header;
    };
    // The steps between the length forms: up to 127 in one byte, up to 255 after 81, up to 65535
    // after 82.
    const Case cases[] = {
        {1, "0401"}, {127, "047F"}, {128, "048180"}, {255, "0481FF"}, {256, "04820100"}, {65535, "0482FFFF"},
    };
    for (const Case& c : cases) {
        const Bytes content(c.len, 0x5A);
        const Bytes der = encode(0x04, content.data(), c.len);
        const Bytes header = unhex(c.header);
        // An ASSERT, since the comparisons below read header.size() + c.len bytes of der.
        ASSERT_EQ(header.size() + c.len, der.size()) << c.len;
        EXPECT_EQ(c.header, hex(der.data(), header.size())) << c.len;
        EXPECT_EQ(0, std::memcmp(der.data() + header.size(), content.data(), c.len));
    }
    const Bytes big(65536, 1);
    EXPECT_TRUE(encode(0x04, big.data(), 65536).empty()) << "content beyond the 0x82 form";
    // The limit applies to the content as written: 65535 bytes with the top bit set need a 00 in
    // front, which makes 65536.
    Bytes top(65535, 0x80);
    EXPECT_TRUE(encode(0x02, top.data(), 65535).empty()) << "INTEGER whose zero prefix passes 65535";
}

TEST(DerEncode, ContentMayOverlapOutput) {
    // The SEQUENCE wrappers encode a buffer into itself.
    Bytes buf = unhex("020105020106");
    // The element is longer than its content and is written in place, so the buffer needs the
    // extra room first.
    buf.resize(32);
    // Output and content start at the same address. The six bytes have to move up by two before
    // the header is written, or 30 06 would replace the first 02 01.
    EXPECT_EQ(8u, KxDerEncode(0x30, buf.data(), 6, buf.data()));
    EXPECT_EQ("3006020105020106", hex(buf.data(), 8));

    Bytes integer = unhex("0000FF");
    integer.resize(16);
    // Two zeros are dropped and one is put back, so FF moves from index 2 to index 3, behind 02 02
    // 00.
    EXPECT_EQ(4u, KxDerEncode(0x02, integer.data(), 3, integer.data()));
    EXPECT_EQ("020200FF", hex(integer.data(), 4));

    Bytes bits(300, 0x11);
    bits.resize(320);
    // 300 bytes and the unused-bits byte make 301 = 012D, and the 4-byte header brings the total
    // to 305. The content moves up by five, so its last byte goes from index 299 to 304, which
    // held a zero before.
    EXPECT_EQ(305u, KxDerEncode(0x03, bits.data(), 300, bits.data()));
    EXPECT_EQ("0382012D0011", hex(bits.data(), 6));
    EXPECT_EQ(0x11, bits[304]);
}

TEST(DerEncode, ObjectIdentifiers) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The first two arcs share a byte, 40 times the first plus the second: 1.2 gives 42 = 2A, and
    // 2.47 gives 127 = 7F, the largest that fits. Later arcs are in base 128 with the top bit set
    // on all but the last byte: 840 = 6 * 128 + 72 gives 86 48.
    const Case cases[] = {
        {"1.2.840.113549.1.1.1", "06092A864886F70D010101"},
        {"1.2.156.10197.1.501", "06082A811CCF55018375"},
        {"2.5.29.15", "0603551D0F"},
        {"2.5.4.3", "0603550403"},
        {"0.0", "060100"},
        {"2.47", "06017F"},
        {"1.2..840", "06032A8648"},              // a run of dots is one separator
        {"1.2.4294967295", "06062A8FFFFFFF7F"},  // 32-bit arc: five bytes
        {"1", ""},
        {"", ""},
        {"2.48", ""},  // first two arcs beyond one byte
        {"1.40", ""},  // second arc of 0 and 1 stays below 40
        {"3.1", ""},
        {"1.2.-5", ""},
        {"1.2.x", ""},
        {"1.2 .3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[300];
        // For tag 6 the content is dotted text ending in a null byte, and the length passed is 0.
        const uint32_t n = KxDerEncode(6, c.text, 0, out);
        EXPECT_EQ(c.expected, hex(out, n));
    }
    // Longest text accepted is 255 characters; longer text is refused, not cut.
    std::string text = "1.2";
    while (text.size() < 253) text += ".1";
    text += ".9";  // 255 characters
    uint8_t out[300];
    // The text has 126 arcs after 1.2, each one byte. With the byte for 1.2 the content is 127,
    // still the short length form, so the header takes 2 bytes.
    EXPECT_EQ(2 + 1 + 126u, KxDerEncode(6, text.c_str(), 0, out));
    // The last arc becomes 99, which is valid and fits in one byte, so the 256 characters are the
    // only reason for the refusal.
    text += "9";
    EXPECT_EQ(0u, KxDerEncode(6, text.c_str(), 0, out));
}

TEST(DerReader, HeaderForms) {
    struct Case {
        const char* name;
        const char* data;
        uint32_t rc;
        uint16_t tag;
        uint32_t content;
        uint32_t header;
    };
    // A two-byte tag is returned with both bytes, 9F02, and makes the header 3 bytes long. In the
    // last case header and length add up to 6 + FFFFFFFF, which wraps to 5 in 32 bits and would
    // seem to fit the 7 bytes present.
    const Case cases[] = {
        {"short form", "300302010500", KX_OK, 0x30, 3, 2},
        {"0x81", "0481800000", KX_ERR_INVALID_DATA, 0, 0, 0},  // 128 bytes announced, 2 present
        {"two-byte tag", "9F020501", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"two-byte tag fits", "9F02020102", KX_OK, 0x9F02, 2, 3},
        {"two-byte tag continues", "9F8102020102", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"indefinite", "3080020105 0000", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"0x85", "30850000000001 00", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"0xFF", "30FF", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"length bytes missing", "308201", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"tag only", "30", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"two-byte tag without length", "9F02", KX_ERR_INVALID_DATA, 0, 0, 0},
        {"empty content", "0500", KX_OK, 0x05, 0, 2},
        {"trailing bytes are not the reader's business", "050012", KX_OK, 0x05, 0, 2},
        {"0x84 beyond the data", "0484FFFFFFFF00", KX_ERR_INVALID_DATA, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = unhex(c.data);
        uint16_t tag = 0xEEEE;
        uint32_t content = 0xEEEE, header = 0xEEEE;
        EXPECT_EQ(c.rc,
                  KxDerGetTagAndLen(d.data(), static_cast<uint32_t>(d.size()), &tag, &content, &header));
        // The outputs are compared only on success; after an error the test expects nothing of
        // them.
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.tag, tag);
            EXPECT_EQ(c.content, content);
            EXPECT_EQ(c.header, header);
        }
    }
    // 30 84 00 00 01 00 and 256 content bytes.
    Bytes long4 = unhex("308400000100");
    // The length 256 would fit in 82 01 00, but the reader also takes it in four bytes with
    // leading zeros.
    long4.resize(6 + 256, 0x01);
    uint32_t content = 0, header = 0;
    EXPECT_EQ(KX_OK, KxDerGetTagAndLen(long4.data(), static_cast<uint32_t>(long4.size()), nullptr, &content,
                                       &header));
    EXPECT_EQ(256u, content);
    EXPECT_EQ(6u, header);
    // One byte less than announced is refused. The calls with null pointers show that each of the
    // three outputs may be left out.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerGetTagAndLen(long4.data(), static_cast<uint32_t>(long4.size() - 1),
                                                     nullptr, nullptr, nullptr));

    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerGetTagAndLen(nullptr, 4, nullptr, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerGetTagAndLen(long4.data(), 0, nullptr, nullptr, nullptr));
}

TEST(DerReader, ElementLength) {
    struct Case {
        const char* data;
        uint32_t total;
        uint32_t field;
    };
    // total is the tag byte, the length field and the content: 04 82 01 00 gives 1 + 3 + 256 =
    // 260. FFFFFFF9 is the largest content whose total still fits in 32 bits, 6 + FFFFFFF9 =
    // FFFFFFFF; one more would wrap to 0, and 0 is the error result.
    const Case cases[] = {
        {"0500", 2, 1},         {"047F", 129, 1},         {"048180", 131, 2},
        {"04820100", 260, 3},   {"0483010000", 65541, 4}, {"0484FFFFFFF9", 0xFFFFFFFFu, 5},
        {"0484FFFFFFFA", 0, 0}, {"0480", 0, 0},           {"0485000000000001", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Bytes d = unhex(c.data);
        // The function is not told how many bytes there are, so each case is filled up to 8, the
        // size of the longest one. The content itself need not be present.
        d.resize(8, 0);
        uint32_t field = 0;
        EXPECT_EQ(c.total, KxDerGetElementLen(d.data(), &field));
        if (c.total != 0) {
            EXPECT_EQ(c.field, field);
        }
    }
    uint32_t field = 0;
    EXPECT_EQ(0u, KxDerGetElementLen(nullptr, &field));
    const uint8_t d[2] = {5, 0};
    EXPECT_EQ(0u, KxDerGetElementLen(d, nullptr));
}

TEST(DerReader, SkipTlv) {
    const Bytes d = unhex("020105 0400 300100");
    const uint8_t* cur = d.data();
    uint32_t rem = static_cast<uint32_t>(d.size());
    // The first element is an INTEGER, so asking for 04 fails, and the cursor and the remaining
    // count stay where they were.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerSkipTlv(&cur, &rem, 0x04));
    EXPECT_EQ(d.data(), cur);
    EXPECT_EQ(d.size(), rem);
    // The INTEGER takes 3 of the 8 bytes, leaving 5; the empty OCTET STRING takes 2 more, leaving
    // the 3 of the SEQUENCE.
    EXPECT_EQ(KX_OK, KxDerSkipTlv(&cur, &rem, 0x02));
    EXPECT_EQ(d.data() + 3, cur);
    EXPECT_EQ(5u, rem);
    EXPECT_EQ(KX_OK, KxDerSkipTlv(&cur, &rem, 0x04));
    EXPECT_EQ(3u, rem);
    // The SEQUENCE announces one byte but only its own header fits: refused, nothing moves.
    const Bytes bad = unhex("3001");
    const uint8_t* bc = bad.data();
    uint32_t br = 2;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerSkipTlv(&bc, &br, 0x30));
    EXPECT_EQ(bad.data(), bc);
    EXPECT_EQ(2u, br);
    EXPECT_EQ(KX_OK, KxDerSkipTlv(&cur, &rem, 0x30));
    EXPECT_EQ(0u, rem);
    // With no bytes left the result is an invalid parameter, not the invalid data that a wrong tag
    // or a cut element gives.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerSkipTlv(&cur, &rem, 0x30)) << "nothing left";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerSkipTlv(nullptr, &rem, 0x30));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerSkipTlv(&cur, nullptr, 0x30));
}

}  // namespace
