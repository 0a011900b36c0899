// The DER cursor: a certificate-shaped walk with optional and tagged
// elements, refusals that leave the cursor in place, the INTEGER readings,
// and well_formed agreeing with the tree parser.
#include <string>

#include "../pki_testing.h"
#include "pki/der/reader.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;
using kxt::hex;
using kxt::unhex;

std::string hex_of(Bytes b) { return hex(b.data(), b.size()); }

// SEQUENCE { [0] { INTEGER 2 }, INTEGER 0x00C1, [1] IMPLICIT 'AB', BIT STRING 00 04 05,
//            NULL, OID 2.5.4.3, [3] { SEQUENCE { } } }
const char* const kShape = "301C A003020102 020200C1 8101AB 0303000405 0500 0603550403 A3023000";

TEST(DerReader, WalksOptionalAndTaggedElements) {
    const kxt::Bytes der = unhex(kShape);
    Reader in(der.data(), der.size());
    Reader seq;
    // Entering the SEQUENCE moves the outer cursor past the whole element, which is why in is at
    // its end while seq has everything still to read.
    ASSERT_TRUE(in.sequence(seq));
    EXPECT_TRUE(in.end());

    Reader version;
    int32_t v = -1;
    ASSERT_TRUE(seq.enter(Tag::context(0), version));  // [0] EXPLICIT, present
    ASSERT_TRUE(version.small_integer(v));
    EXPECT_TRUE(version.end());
    EXPECT_EQ(2, v);
    // The next element is now the INTEGER. A refused enter does not consume it, and this is what
    // lets a caller probe for an optional field and carry on.
    EXPECT_FALSE(seq.enter(Tag::context(0), version)) << "a second [0] is absent";

    Element serial;
    ASSERT_TRUE(seq.read(Tag::kInteger, serial));
    EXPECT_EQ("020200C1", hex_of(serial.raw));
    // Two bytes of SEQUENCE header and five of the [0] element come before the serial, hence
    // offset 7.
    EXPECT_EQ(der.data() + 7, serial.raw.data()) << "raw points into the input";
    // The content keeps its sign byte; read() does not interpret the number.
    EXPECT_EQ("00C1", hex_of(serial.content));

    Bytes implicit;
    EXPECT_FALSE(seq.read(Tag::context_primitive(2), implicit)) << "[2] absent";
    ASSERT_TRUE(seq.read(Tag::context_primitive(1), implicit));
    EXPECT_EQ("AB", hex_of(implicit));

    Bytes bits;
    ASSERT_TRUE(seq.bit_string(bits));
    // The first content byte, the count of unused bits, is checked and left out of the result.
    EXPECT_EQ("0405", hex_of(bits));
    EXPECT_TRUE(seq.null());
    Bytes oid;
    ASSERT_TRUE(seq.oid(oid));
    EXPECT_EQ("550403", hex_of(oid));
    EXPECT_FALSE(seq.end());
    // at() only looks: the enter() below still finds the same element.
    EXPECT_TRUE(seq.at(Tag::context(3)));
    Reader ext;
    Reader list;
    ASSERT_TRUE(seq.enter(Tag::context(3), ext));
    ASSERT_TRUE(ext.sequence(list));
    EXPECT_TRUE(list.end());
    EXPECT_TRUE(seq.end());
    EXPECT_FALSE(seq.skip()) << "nothing left";
}

TEST(DerReader, RefusalsLeaveTheCursorInPlace) {
    struct Case {
        const char* name;
        const char* der;
        // The third argument of the Reader: how many length bytes may follow the 8n byte. With 3,
        // the 84 form is refused although its data is complete.
        unsigned lengthBytes;
    };
    const Case cases[] = {
        {"one byte", "30", 4},
        {"content beyond the data", "3003 0201", 4},
        {"indefinite length", "3080 0000", 4},
        {"five length bytes", "3085 0000000000", 4},
        {"84 form where the tree reads at most 83", "0484 00000001 AA", 3},
        {"length bytes cut short", "0482 01", 4},
        {"two-byte tag cut short", "1F", 4},
        {"tag number beyond one further byte", "1F81 01 00", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kxt::Bytes der = unhex(c.der);
        Reader r(der.data(), der.size(), c.lengthBytes);
        Element e;
        Reader inner;
        EXPECT_FALSE(r.peek(e));
        EXPECT_FALSE(r.next(e));
        EXPECT_FALSE(r.skip());
        EXPECT_FALSE(r.sequence(inner));
        // The first byte of the input is passed as the tag, and the answer is still no, since the
        // element as a whole cannot be read.
        EXPECT_FALSE(r.at(der[0]));
        // Checked after all the refused calls, so a single one that moved the cursor would show
        // here.
        EXPECT_EQ(der.size(), r.remaining());
        EXPECT_FALSE(kx::der::well_formed(Bytes(der)));
    }

    // Well-formed but not what was asked for.
    const kxt::Bytes der = unhex("0401AA");
    // A complete OCTET STRING, asked for as five other things. The last read proves that the
    // element was still there for the right request.
    Reader r(der.data(), der.size());
    Bytes b;
    Reader inner;
    int32_t v = 0;
    EXPECT_FALSE(r.integer(b));
    EXPECT_FALSE(r.small_integer(v));
    EXPECT_FALSE(r.sequence(inner));
    EXPECT_FALSE(r.skip(Tag::kInteger));
    EXPECT_FALSE(r.null());
    EXPECT_EQ(3u, r.remaining());
    ASSERT_TRUE(r.octet_string(b));
    EXPECT_TRUE(r.end());

    // The 84 form and a two-byte tag are read by the flat layer.
    const kxt::Bytes long4 = unhex("9F0284 00000001 AA");
    Reader flat(long4.data(), long4.size());
    Element e;
    ASSERT_TRUE(flat.next(e));
    EXPECT_EQ(0x9F02, e.tag);
    EXPECT_EQ("AA", hex_of(e.content));
    // Two tag bytes, 84 with its four length bytes and one content byte: raw covers all 8.
    EXPECT_EQ(long4.size(), e.raw.size());

    Reader none(nullptr, 10);
    EXPECT_TRUE(none.end()) << "a null span is empty";
}

TEST(DerReader, IntegerReadings) {
    // One encoding with its two readings: the bytes left by unsigned_integer, and the signed value
    // from small_integer when it fits 32 bits.
    struct Case {
        const char* der;
        const char* unsignedValue;  // unsigned_integer
        bool small;                 // small_integer reads it
        int32_t value;
    };
    // The readings differ in sign: 0201FF is the byte FF to one and -1 to the other. Zero comes
    // out as no bytes at all, and an INTEGER without content also reads as zero. In the last row
    // 00 80000000 is 2147483648, one more than an int32_t holds.
    const Case cases[] = {
        {"0200", "", true, 0},
        {"020100", "", true, 0},
        {"0201FF", "FF", true, -1},
        {"0203010001", "010001", true, 65537},
        {"020200FF", "FF", true, 255},
        {"02030000FF", "00FF", true, 255},  // one zero byte is dropped, not all
        {"020480000000", "80000000", true, INT32_MIN},
        {"02050080000000", "80000000", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        const kxt::Bytes der = unhex(c.der);
        Bytes value;
        ASSERT_TRUE(Reader(der.data(), der.size()).unsigned_integer(value));
        EXPECT_EQ(c.unsignedValue, hex_of(value));
        // An arbitrary starting value that no row expects, so that a store by a refused read would
        // be noticed.
        int32_t v = 12345;
        Reader r(der.data(), der.size());
        EXPECT_EQ(c.small, r.small_integer(v));
        if (c.small) {
            EXPECT_EQ(c.value, v);
            EXPECT_TRUE(r.end());
        } else {
            EXPECT_EQ(12345, v) << "a refused read stores nothing";
            EXPECT_FALSE(r.end());
        }
    }
    const kxt::Bytes zeros = unhex("000001");
    // The same bytes through both helpers: one removes the whole run of zeros, the other at most
    // one.
    EXPECT_EQ("01", hex_of(kx::der::drop_leading_zeros(Bytes(zeros))));
    EXPECT_EQ("0001", hex_of(kx::der::drop_sign_byte(Bytes(zeros))));
}

TEST(DerReader, BitStrings) {
    struct Case {
        const char* der;
        bool whole;  // read by bit_string
        const char* bits;
    };
    // bit_string accepts whole bytes only: a primitive element whose first content byte is 00. The
    // empty string 030100 qualifies, while 0300 lacks that byte.
    const Case cases[] = {
        {"030100", true, ""},      {"0303000405", true, "0405"}, {"0300", false, ""},  // no unused-bits byte
        {"03020780", false, ""},    // a named-bit list with 7 unused bits
        {"2303030100", false, ""},  // constructed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        const kxt::Bytes der = unhex(c.der);
        Reader r(der.data(), der.size());
        Bytes bits;
        EXPECT_EQ(c.whole, r.bit_string(bits));
        if (c.whole) {
            EXPECT_EQ(c.bits, hex_of(bits));
        }
    }
    const kxt::Bytes usage = unhex("03020780");
    Bytes raw;
    // A named-bit list has to be taken with the plain read, which returns the content with the
    // unused-bits count, 07, still in front.
    ASSERT_TRUE(Reader(usage.data(), usage.size()).read(Tag::kBitString, raw));
    EXPECT_EQ("0780", hex_of(raw));
}

TEST(DerReader, ContextTags) {
    EXPECT_EQ(0xA0, Tag::context(0));
    EXPECT_EQ(0xA3, Tag::context(3));
    EXPECT_EQ(0x81, Tag::context_primitive(1));
    // Up to 30 the number sits in the low bits of the tag byte. From 31 on those bits are all ones
    // and the number takes a second byte, so 31 gives BF 1F and 64 gives 9F 40.
    EXPECT_EQ(0xBF1F, Tag::context(31)) << "high tag numbers take the two-byte form";
    EXPECT_EQ(0x9F40, Tag::context_primitive(64));
    const kxt::Bytes der = unhex("BF1F03020101");
    Reader r(der.data(), der.size());
    Reader inner;
    ASSERT_TRUE(r.enter(Tag::context(31), inner));
    int32_t v = 0;
    ASSERT_TRUE(inner.small_integer(v));
    EXPECT_EQ(1, v);
}

// A chain of n nested SEQUENCEs around an INTEGER.
kxt::Bytes nested(unsigned n) {
    // Each turn wraps the bytes so far in one more header, two bytes long while the content is
    // below 128 and four after that. At 127 bytes the wrap is 30 7F, giving 129, and the next one
    // is 30 82 00 81. That length is not minimal, which the parser accepts. The two length bytes
    // limit the content to 65535.
    kxt::Bytes der = unhex("020105");
    for (unsigned i = 0; i < n; ++i) {
        const size_t len = der.size();
        kxt::Bytes outer =
            len < 0x80 ? kxt::Bytes{0x30, static_cast<uint8_t>(len)}
                       : kxt::Bytes{0x30, 0x82, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
        outer.insert(outer.end(), der.begin(), der.end());
        der.swap(outer);
    }
    return der;
}

// well_formed accepts exactly what the tree parses.
TEST(DerReader, WellFormedAgreesWithTheTree) {
    // With n SEQUENCEs the INTEGER sits at level n + 1, so kMaxDepth - 1 of them fill the
    // permitted depth exactly and one more goes over it.
    const kxt::Bytes cases[] = {
        unhex(kShape),
        unhex("3000"),
        unhex("300302010500"),  // a trailing byte
        unhex("3003020105"),
        unhex("3004 0401AA 00"),        // junk inside the SEQUENCE
        unhex("3005 2403 0401AA"),      // a constructed OCTET STRING
        unhex("3005 2403 0402AA"),      // whose content overruns it
        unhex("3081 03 020105"),        // a non-minimal length is read
        unhex("3084 00000003 020105"),  // but not the 84 form
        unhex("1F0200"),
        nested(kx::der::kMaxDepth - 1),  // the INTEGER at the deepest level
        nested(kx::der::kMaxDepth),
        kxt::openssl_file("p256.crt.der"),
        kxt::openssl_file("rsa2048.key.der"),
    };
    for (const kxt::Bytes& der : cases) {
        SCOPED_TRACE(der.size() < 40 ? hex(der) : std::to_string(der.size()) + " bytes");
        kx::asn1::Tree t;
        // Compares the two verdicts without saying which is expected, so a change to what one
        // parser accepts has to be made in the other as well.
        EXPECT_EQ(kxt::parse_into(der, t) == KX_OK, kx::der::well_formed(Bytes(der)));
    }
    // Agreement alone would also hold if both parsers moved the limit, so the depth boundary is
    // fixed here in absolute terms, as is the refusal of empty input.
    EXPECT_TRUE(kx::der::well_formed(Bytes(nested(kx::der::kMaxDepth - 1))));
    EXPECT_FALSE(kx::der::well_formed(Bytes(nested(kx::der::kMaxDepth))));
    EXPECT_FALSE(kx::der::well_formed(Bytes()));
}

}  // namespace
