// A caller's codec passed to KxTlvInit is the one every tree function uses,
// and what it reports is checked before it is trusted.
#include <cstring>

#include "tlv_testing.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::Tree;
using kxt::unhex;

// A SIMPLE-TLV style codec: one tag byte (bit 0x20 constructed), lengths of
// one byte below 0xFF, else FF and two bytes.
uint8_t simple_parse(const uint8_t* d, uint32_t avail, uint32_t* tag, uint32_t* len, uint32_t* constructed) {
    // A return of 0 means that no header could be read. The outputs are written only after all
    // checks have passed.
    if (avail < 2) return 0;
    uint32_t size = 2, l = d[1];
    if (d[1] == 0xFF) {
        // The long form needs the tag, the FF marker and two length bytes before any of them is
        // read.
        if (avail < 4) return 0;
        size = 4;
        l = uint32_t{d[2]} << 8 | d[3];
    }
    // avail is at least size here, so the subtraction cannot wrap. With avail 3 and a two-byte
    // header, a value may be one byte long at most.
    if (l > avail - size) return 0;
    *tag = d[0];
    *len = l;
    *constructed = (d[0] & 0x20) != 0;
    return static_cast<uint8_t>(size);
}
uint8_t simple_tag(uint32_t tag, uint8_t* out) {
    // A null output asks for the size only, so the size is returned either way.
    if (out != nullptr) out[0] = static_cast<uint8_t>(tag);
    return 1;
}
uint8_t simple_len(uint32_t len, uint8_t* out) {
    // 0xFF is the long-form marker, so 254 is the last length that fits in one byte; 255 becomes
    // FF 00 FF.
    if (len < 0xFF) {
        if (out != nullptr) out[0] = static_cast<uint8_t>(len);
        return 1;
    }
    if (out != nullptr) {
        out[0] = 0xFF;
        out[1] = static_cast<uint8_t>(len >> 8);
        out[2] = static_cast<uint8_t>(len);
    }
    return 3;
}

struct Codec {
    KX_TLV_OPS* ops = nullptr;
    Codec(KX_TLV_FUN_PARSE p, KX_TLV_FUN_ENCODE_TAG t, KX_TLV_FUN_ENCODE_LEN l) {
        // Inside the constructor a failed KxTlvInit is only recorded, and ops may then still be
        // null.
        EXPECT_EQ(KX_OK, KxTlvInit(p, t, l, &ops));
    }
    ~Codec() { KxTlvDeinit(ops); }
};

TEST(TlvCodec, CallersCodecRoundTrips) {
    Codec simple(simple_parse, simple_tag, simple_len);
    ASSERT_EQ(&simple_parse, simple.ops->parseHeader);

    uint8_t enc[8];
    // On entry n is the room in enc, on return the number of bytes written, so it has to be set
    // again before the next call.
    uint8_t n = sizeof enc;
    ASSERT_EQ(KX_OK, KxTlvEncodeLen(simple.ops, 300, enc, &n));
    EXPECT_EQ("FF012C", hex(enc, n));
    n = sizeof enc;
    ASSERT_EQ(KX_OK, KxTlvEncodeTag(simple.ops, 0x61, enc, &n));
    EXPECT_EQ("61", hex(enc, n));

    const Bytes aid = unhex("A000000003");
    const Bytes big(300, 0x5A);
    KX_TLV_NODE* root = nullptr;
    KX_TLV_NODE* a = nullptr;
    KX_TLV_NODE* b = nullptr;
    // Tag 0x61 has the 0x20 bit set, which makes the node constructed. Still empty, it needs one
    // tag byte and one length byte.
    ASSERT_EQ(KX_OK, KxTlvNewOneNode2(simple.ops, 0x61, 0, nullptr, &root));
    Tree owner(root);
    EXPECT_EQ(2u, root->headerLength);
    ASSERT_EQ(KX_OK, KxTlvNewOneNode2(simple.ops, 0x4F, 5, aid.data(), &a));
    ASSERT_EQ(KX_OK, KxTlvNewOneNode2(simple.ops, 0x50, 300, big.data(), &b));
    EXPECT_EQ(4u, b->headerLength);
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(simple.ops, root, a));
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(simple.ops, a, b));
    // a takes 2 + 5 = 7 bytes and b takes 4 + 300 = 304. Adding b as a sibling of a must update
    // the root as well, whose 311 bytes no longer fit the one-byte length.
    EXPECT_EQ(7u + 304u, root->length);
    EXPECT_EQ(4u, root->headerLength) << "the root's length now needs the long form";
    kxt::expect_invariants(simple.ops, root, nullptr);

    const Bytes flat = kxt::flat_bytes(simple.ops, root);
    // 0x0137 is 311, the root's content length, and 0x012C is the 300 bytes of b.
    EXPECT_EQ(
        "61FF0137"
        "4F05A000000003"
        "50FF012C" +
            hex(big),
        hex(flat));

    Tree back;
    ASSERT_EQ(KX_OK, KxTlvTreeDeflat(simple.ops, flat.data(), static_cast<uint32_t>(flat.size()), &back.n));
    // KxTlvTreeCompare returns 1 for equal trees, not 0 as memcmp does.
    EXPECT_EQ(1u, KxTlvTreeCompare(root, back.n));
    EXPECT_EQ(flat, kxt::flat_bytes(simple.ops, back.n));

    // The built-in codec reads FF as no length form at all.
    KX_TLV_OPS* builtin = nullptr;
    ASSERT_EQ(KX_OK, KxTlvInit(nullptr, nullptr, nullptr, &builtin));
    Tree none;
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxTlvTreeDeflat(builtin, flat.data(), static_cast<uint32_t>(flat.size()), &none.n));
    KxTlvDeinit(builtin);
}

// A codec that claims headers and values beyond the data it was given.
uint8_t lying_parse(const uint8_t*, uint32_t avail, uint32_t* tag, uint32_t* len, uint32_t* constructed) {
    *tag = 0x84;
    *len = avail;  // one byte more than what follows the one-byte header
    *constructed = 0;
    // For three input bytes this reports a one-byte header and a three-byte value, four bytes in
    // total.
    return 1;
}
uint8_t lying_header_parse(const uint8_t*, uint32_t avail, uint32_t* tag, uint32_t* len,
                           uint32_t* constructed) {
    *tag = 0x84;
    *len = 0;
    *constructed = 0;
    // Here the header alone is longer than the input: four bytes out of three.
    return static_cast<uint8_t>(avail + 1);
}

// Encodings of 200 bytes each: a header no node can record.
uint8_t wide_encode(uint32_t value, uint8_t* out) {
    if (out != nullptr) std::memset(out, static_cast<int>(value & 0xFF), 200);
    // A tag and a length together come to 400 bytes, although each encoding alone still fits the
    // return type.
    return 200;
}

TEST(TlvCodec, WhatACodecReportsIsChecked) {
    // Well-formed for simple_parse: tag 84, length 1, value 02. The failures below therefore come
    // from the codec and not from the input.
    const Bytes in = unhex("840102");
    for (KX_TLV_FUN_PARSE parse : {lying_parse, lying_header_parse}) {
        Codec c(parse, simple_tag, simple_len);
        Tree t;
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvTreeDeflat(c.ops, in.data(), 3, &t.n));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvNewOneNode(c.ops, in.data(), 3, &t.n));
        // Neither call may leave a partly built node behind, which also allows t to be used for
        // both.
        EXPECT_EQ(nullptr, t.n);
    }

    Codec wide(simple_parse, wide_encode, wide_encode);
    uint8_t out[256];
    uint8_t n = 255;
    // A single 200-byte encoding fits the 255 bytes offered and is accepted; only the combined
    // header of a node is too long.
    ASSERT_EQ(KX_OK, KxTlvEncodeTag(wide.ops, 7, out, &n));
    EXPECT_EQ(200, n);
    Tree t;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxTlvNewOneNode2(wide.ops, 1, 0, nullptr, &t.n));
    // simple_parse accepts these bytes, so the refusal comes from the encoders: header sizes are
    // checked when a tree is read too, not only when a node is made.
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxTlvTreeDeflat(wide.ops, in.data(), 3, &t.n));
    EXPECT_EQ(nullptr, t.n);
}

}  // namespace
