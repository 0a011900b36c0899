// The ASN.1 tree: parse, encode, constructors, linking and the round trip.
#include <cstring>
#include <functional>
#include <string>

#include "pki_testing.h"

namespace {

using kx::asn1::Tree;
using kxt::Bytes;
using kxt::der_of;
using kxt::hex;
using kxt::parse_into;
using kxt::unhex;

// A constructed node has a null content pointer but can have a nonzero length, so the length must
// become 0 along with it.
std::string content_hex(const KxAsn1Node* n) { return hex(n->content, n->content ? n->length : 0); }

// "SEQUENCE" nested `depth` times around an empty SEQUENCE.
Bytes nested(unsigned depth) {
    Bytes der = unhex("3000");
    // Counting starts at 1 because "3000" is already one level: nested(1) is 3000 and nested(2) is
    // 30023000.
    for (unsigned i = 1; i < depth; ++i) {
        Bytes outer = {0x30};
        const size_t n = der.size();
        if (n < 0x80) {
            outer.push_back(static_cast<uint8_t>(n));
        } else {
            // From 128 bytes on, the length takes two bytes, high byte first, even where 0x81
            // would do. The parser accepts such longer forms, and two bytes are ample for
            // nested(1000), which is 3872 bytes.
            outer.push_back(0x82);
            outer.push_back(static_cast<uint8_t>(n >> 8));
            outer.push_back(static_cast<uint8_t>(n));
        }
        outer.insert(outer.end(), der.begin(), der.end());
        der.swap(outer);
    }
    return der;
}

TEST(Asn1Parse, WorkedValues) {
    Tree t;
    ASSERT_EQ(KX_OK, parse_into(unhex("3003020105"), t));
    EXPECT_EQ(0x30, t->tag);
    EXPECT_EQ(1u, t->constructed);
    EXPECT_EQ(3u, t->length);
    EXPECT_EQ(2u, t->headerLen);
    // A constructed node exposes its content through its children, not through the content
    // pointer, while length still counts the encoded bytes of those children.
    EXPECT_EQ(nullptr, t->content);
    const KxAsn1Node* i = t->firstChild;
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(0x02, i->tag);
    EXPECT_EQ(0u, i->constructed);
    EXPECT_EQ("05", content_hex(i));
    EXPECT_EQ(t.get(), i->parent);
    EXPECT_EQ(nullptr, i->next);
    EXPECT_EQ("3003020105", hex(der_of(t.get())));

    Tree empty;
    ASSERT_EQ(KX_OK, parse_into(unhex("3000"), empty));
    EXPECT_EQ(nullptr, empty->firstChild);
    EXPECT_EQ(0u, empty->length);
}

TEST(Asn1Parse, TagsAndLengthForms) {
    struct Case {
        const char* name;
        const char* der;
        uint32_t rc;
        const char* reencoded;  // when it parses
    };
    // The parser tolerates lengths longer than needed, up to the 0x83 form, and the encoder
    // shortens them: 30 81 04 02 81 01 05 becomes 30 03 02 01 05. The 0x84 form is refused even
    // for a length of 3. In 9F 81 01 00 the second tag byte has its high bit set, announcing a
    // third tag byte, which is not supported.
    const Case cases[] = {
        {"one trailing byte", "300302010500", KX_ERR_INVALID_DATA, ""},
        {"indefinite length", "3080020105 0000", KX_ERR_INVALID_DATA, ""},
        {"0x84 length form", "308400000003020105", KX_ERR_INVALID_DATA, ""},
        {"0x83 length form", "3083000003020105", KX_OK, "3003020105"},
        {"non-minimal lengths are re-encoded shortest", "30810402810105", KX_OK, "3003020105"},
        {"two-byte tags", "BF2103 9F0200", KX_OK, "BF21039F0200"},
        {"two-byte tag that continues", "9F810100", KX_ERR_INVALID_DATA, ""},
        {"child overruns its parent", "3003020205", KX_ERR_INVALID_DATA, ""},
        {"child header cut by the parent", "300102", KX_ERR_INVALID_DATA, ""},
        {"element shorter than announced", "30050201", KX_ERR_INVALID_DATA, ""},
        {"primitive with content", "0403AABBCC", KX_OK, "0403AABBCC"},
        {"empty primitive", "0400", KX_OK, "0400"},
        {"constructed OCTET STRING keeps children", "24060401AA0401BB", KX_OK, "24060401AA0401BB"},
        {"context constructed", "A003020102", KX_OK, "A003020102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        EXPECT_EQ(c.rc, parse_into(unhex(c.der), t));
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.reencoded, hex(der_of(t.get())));
        } else {
            // A failed parse must leave the output null, so no partial tree reaches the caller.
            EXPECT_EQ(nullptr, t.get());
        }
    }
    Tree t;
    // Valid DER, so that each refusal below can come only from the bad argument.
    const Bytes ok = unhex("0500");
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Parse(nullptr, 2, &t.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Parse(ok.data(), 0, &t.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Parse(ok.data(), 2, nullptr));
}

TEST(Asn1Parse, TwoByteTagNode) {
    Tree u;
    ASSERT_EQ(KX_OK, parse_into(unhex("BF21049F0201AA"), u));
    // Both tag bytes are kept in one number, first byte high. The constructed bit 0x20 sits in
    // that first byte: BF has it, 9F does not. The header is 3 bytes, two for the tag and one for
    // the length.
    EXPECT_EQ(0xBF21, u->tag);
    EXPECT_EQ(1u, u->constructed);
    EXPECT_EQ(3u, u->headerLen);
    ASSERT_NE(nullptr, u->firstChild);
    EXPECT_EQ(0x9F02, u->firstChild->tag);
    EXPECT_EQ(0u, u->firstChild->constructed);
    EXPECT_EQ("AA", content_hex(u->firstChild));
}

TEST(Asn1Parse, DepthIsBounded) {
    Tree ok;
    EXPECT_EQ(KX_OK, parse_into(nested(KX_ASN1_MAX_DEPTH), ok));
    // This identity also needs nested to use short lengths throughout, which it does up to depth
    // 64. At 65 the content reaches 128 bytes and nested writes 82 00 80, where the encoder would
    // write 81 80.
    EXPECT_EQ(hex(nested(KX_ASN1_MAX_DEPTH)), hex(der_of(ok.get())));
    Tree deep;
    // One level past the limit, so this call and the one above pin the exact boundary.
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse_into(nested(KX_ASN1_MAX_DEPTH + 1), deep));
    EXPECT_EQ(nullptr, deep.get());
    // Far deeper input is refused the same way, without exhausting the stack.
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse_into(nested(1000), deep));
}

TEST(Asn1Encode, CapacityAndConsistency) {
    Tree t;
    ASSERT_EQ(KX_OK, parse_into(unhex("300602010504010A"), t));
    uint8_t out[8];
    // The tree encodes to 8 bytes, so 7 is one short. Unlike KxAsn1NameToText, a refusal here does
    // not report the size needed.
    uint32_t len = 7;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAsn1Encode(t.get(), out, &len));
    EXPECT_EQ(7u, len) << "the capacity keeps its value";
    len = 8;
    EXPECT_EQ(KX_OK, KxAsn1Encode(t.get(), out, &len));
    EXPECT_EQ(8u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Encode(nullptr, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Encode(t.get(), out, nullptr));

    // A length that no longer matches the children is refused, not written past.
    t->firstChild->length = 40;
    len = 0;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1Encode(t.get(), nullptr, &len));
    t->firstChild->length = 1;
    // The opposite mismatch: the child is right again, but the parent claims 5 bytes while its two
    // children take 3 + 3. The buffer is large enough, so the error concerns the lengths and not
    // the capacity.
    t->length = 5;
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1Encode(t.get(), out, &len));
}

TEST(Asn1Nodes, Constructors) {
    struct Case {
        const char* name;
        // A std::function lets constructors with different parameters share one table; each row
        // binds its own arguments and leaves just the output open.
        std::function<uint32_t(KxAsn1Node**)> make;
        const char* der;
    };
    // The lambdas capture these by reference, so they must live as long as the table is used.
    const Bytes zz = unhex("0000"), top = unhex("80"), lead = unhex("000102"), bits = unhex("0102");
    // INTEGER input is an unsigned big-endian magnitude. Leading zeros are dropped down to one
    // byte, and a 00 goes in front when the top bit is set, since 80 alone would read as negative.
    // BIT STRING content starts with a count of unused bits, here 00, which is why the empty one
    // is still 03 01 00.
    const Case cases[] = {
        {"INTEGER 00 00", [&](KxAsn1Node** o) { return KxAsn1NewInteger(zz.data(), 2, o); }, "020100"},
        {"INTEGER 80", [&](KxAsn1Node** o) { return KxAsn1NewInteger(top.data(), 1, o); }, "02020080"},
        {"INTEGER 00 01 02", [&](KxAsn1Node** o) { return KxAsn1NewInteger(lead.data(), 3, o); }, "02020102"},
        {"INTEGER empty", [&](KxAsn1Node** o) { return KxAsn1NewInteger(nullptr, 0, o); }, "020100"},
        {"U32 0", [](KxAsn1Node** o) { return KxAsn1NewIntegerU32(0, o); }, "020100"},
        {"U32 127", [](KxAsn1Node** o) { return KxAsn1NewIntegerU32(127, o); }, "02017F"},
        {"U32 128", [](KxAsn1Node** o) { return KxAsn1NewIntegerU32(128, o); }, "02020080"},
        {"U32 max", [](KxAsn1Node** o) { return KxAsn1NewIntegerU32(0xFFFFFFFF, o); }, "020500FFFFFFFF"},
        {"BIT STRING", [&](KxAsn1Node** o) { return KxAsn1NewBitString(bits.data(), 2, o); }, "0303000102"},
        {"BIT STRING empty", [](KxAsn1Node** o) { return KxAsn1NewBitString(nullptr, 0, o); }, "030100"},
        {"OCTET STRING", [&](KxAsn1Node** o) { return KxAsn1NewOctetString(bits.data(), 2, o); }, "04020102"},
        {"NULL", [](KxAsn1Node** o) { return KxAsn1NewNull(o); }, "0500"},
        {"OID", [](KxAsn1Node** o) { return KxAsn1NewOid("2.5.4.3", o); }, "0603550403"},
        {"UTF8String", [&](KxAsn1Node** o) { return KxAsn1NewUtf8String(bits.data(), 2, o); }, "0C020102"},
        {"PrintableString", [](KxAsn1Node** o) { return KxAsn1NewPrintableString("CN", o); }, "1302434E"},
        {"UTCTime", [](KxAsn1Node** o) { return KxAsn1NewUtcTime("240101000000Z", o); },
         "170D3234303130313030303030305A"},
        {"SEQUENCE", [](KxAsn1Node** o) { return KxAsn1NewSequence(o); }, "3000"},
        {"node, two-byte tag", [&](KxAsn1Node** o) { return KxAsn1NewNode(0x9F02, bits.data(), 2, o); },
         "9F02020102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        ASSERT_EQ(KX_OK, c.make(&t.node));
        EXPECT_EQ(c.der, hex(der_of(t.get())));
        // Every content here is under 128 bytes, so the length takes one byte and the header is 2,
        // or 3 when the tag itself has two bytes.
        EXPECT_EQ(t->headerLen, 2u + (t->tag > 0xFF)) << "header length of a short node";
    }
    Tree t;
    // Tag 0x30 has the constructed bit, and such a node gets its content from KxAsn1AddChild, not
    // as raw bytes.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewNode(0x30, bits.data(), 2, &t.node))
        << "content for constructed";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewNode(0x1F, nullptr, 0, &t.node)) << "marker alone";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewNode(0x0102, nullptr, 0, &t.node))
        << "two bytes without marker";
    // In 0x9F80 the second byte has the continuation bit, the same form the parser refuses.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewNode(0x9F80, nullptr, 0, &t.node)) << "continued tag";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewNode(0x04, nullptr, 2, &t.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewPrintableString(nullptr, &t.node));
    // An OID needs at least two arcs. Unparsable text counts as bad data, not as a bad parameter.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1NewOid("1", &t.node));
    // All the refused calls shared this output, so none of them may have stored a node.
    EXPECT_EQ(nullptr, t.get());
}

TEST(Asn1Tree, AddChildKeepsLengths) {
    Tree outer, inner, leaf;
    ASSERT_EQ(KX_OK, KxAsn1NewSequence(&outer.node));
    ASSERT_EQ(KX_OK, KxAsn1NewSequence(&inner.node));
    ASSERT_EQ(KX_OK, KxAsn1AddChild(outer.get(), inner.get()));
    // The node now belongs to outer's tree, so inner must give up its pointer. The raw pointer
    // stays usable while outer lives and the node is not freed.
    KxAsn1Node* in = inner.release();
    EXPECT_EQ(2u, outer->length);

    // Growing an attached node grows its ancestors too, headers included.
    const Bytes big(124, 0x41);
    ASSERT_EQ(KX_OK, KxAsn1NewOctetString(big.data(), 124, &leaf.node));
    ASSERT_EQ(KX_OK, KxAsn1AddChild(in, leaf.get()));
    leaf.release();
    EXPECT_EQ(126u, in->length);
    EXPECT_EQ(2u, in->headerLen);
    EXPECT_EQ(128u, outer->length);
    EXPECT_EQ(3u, outer->headerLen) << "0x81 form from 128 on";
    // Two more bytes push the inner node to 128 as well. Its own header grows by one, so outer
    // gains three: 3 + 128 = 131.
    ASSERT_EQ(KX_OK, KxAsn1NewNull(&leaf.node));
    ASSERT_EQ(KX_OK, KxAsn1AddChild(in, leaf.get()));
    KxAsn1Node* null = leaf.release();
    EXPECT_EQ(128u, in->length);
    EXPECT_EQ(3u, in->headerLen);
    EXPECT_EQ(131u, outer->length);
    const Bytes der = der_of(outer.get());
    Tree back;
    ASSERT_EQ(KX_OK, parse_into(der, back));
    EXPECT_EQ(hex(der), hex(der_of(back.get())));

    // Refusals: primitive parent, attached child, cycles, null.
    Tree other;
    ASSERT_EQ(KX_OK, KxAsn1NewSequence(&other.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(null, other.get()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(other.get(), in));
    // outer is a root, so it is not refused for being attached but because it is an ancestor of
    // the intended parent.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(in, outer.get()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(other.get(), other.get()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(nullptr, other.get()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1AddChild(other.get(), nullptr));

    // Freeing an attached node unlinks it and shrinks its ancestors.
    KxAsn1Free(null);
    EXPECT_EQ(126u, in->length);
    EXPECT_EQ(128u, outer->length);
    EXPECT_EQ(in->firstChild->next, nullptr);
    // Freeing null must be harmless.
    KxAsn1Free(nullptr);
}

TEST(Asn1Tree, GetChildren) {
    Tree t;
    ASSERT_EQ(KX_OK, parse_into(unhex("3009020101020102020103"), t));
    uint32_t count = 0;
    EXPECT_EQ(KX_OK, KxAsn1GetChildren(t.get(), nullptr, &count));
    EXPECT_EQ(3u, count);
    // Cleared first so that the slot beyond the given capacity can be checked for null.
    KxAsn1Node* kids[3] = {};
    // With room for two of three, the first two are still stored and count reports the full
    // number. This differs from KxAsn1NameToText, which left its buffer alone when it was too
    // small.
    count = 2;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAsn1GetChildren(t.get(), kids, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ("01", content_hex(kids[0]));
    EXPECT_EQ("02", content_hex(kids[1]));
    EXPECT_EQ(nullptr, kids[2]) << "only the given count is stored";
    count = 3;
    EXPECT_EQ(KX_OK, KxAsn1GetChildren(t.get(), kids, &count));
    EXPECT_EQ("03", content_hex(kids[2]));
    // Zero capacity is enough here because an INTEGER has no children to store.
    count = 0;
    EXPECT_EQ(KX_OK, KxAsn1GetChildren(t->firstChild, kids, &count)) << "a leaf has none";
    EXPECT_EQ(0u, count);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1GetChildren(nullptr, kids, &count));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1GetChildren(t.get(), kids, nullptr));
    // The index starts at zero, and one past the last child gives null.
    EXPECT_EQ("03", content_hex(kx::asn1::child(t.get(), 2)));
    EXPECT_EQ(nullptr, kx::asn1::child(t.get(), 3));
}

TEST(Asn1Tree, WrapAndPair) {
    Tree a, b;
    ASSERT_EQ(KX_OK, KxAsn1NewIntegerU32(1, &a.node));
    ASSERT_EQ(KX_OK, KxAsn1NewIntegerU32(2, &b.node));
    // Raw copies, to prove after a refused call that both handles still hold the same nodes and
    // that neither was linked.
    KxAsn1Node* first = a.get();
    KxAsn1Node* second = b.get();
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewPair(0x04, &b.node, &a.node)) << "primitive tag";
    EXPECT_EQ(first, a.get());
    EXPECT_EQ(second, b.get());
    EXPECT_EQ(nullptr, first->parent);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewPair(0x30, &a.node, &a.node)) << "the same node twice";
    // The last argument supplies the first child and then receives the new parent, so 1 comes
    // before 2 in the encoding. The other handle is emptied because its node now belongs to that
    // parent.
    ASSERT_EQ(KX_OK, KxAsn1NewPair(0x30, &b.node, &a.node));
    EXPECT_EQ(nullptr, b.get());
    EXPECT_EQ("3006020101020102", hex(der_of(a.get())));
    // The handle is replaced in place by the new parent: A0 08 in front of the eight bytes already
    // there.
    ASSERT_EQ(KX_OK, KxAsn1Wrap(0xA0, &a.node));
    EXPECT_EQ("A0083006020101020102", hex(der_of(a.get())));
    KxAsn1Node* before = a.get();
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Wrap(0x02, &a.node));
    EXPECT_EQ(before, a.get());
    // A plain pointer to a node still owned by the tree. Wrapping works on roots, so the refusal
    // must leave this link intact.
    KxAsn1Node* inner = a->firstChild;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Wrap(0x30, &inner)) << "an attached node is not a root";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1Wrap(0x30, nullptr));

    // Wrapping thousands of times builds a tree that encodes and frees
    // without recursion; the parser refuses it for its depth.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(KX_OK, KxAsn1Wrap(0x30, &a.node));
    const Bytes deep = der_of(a.get());
    Tree back;
    EXPECT_EQ(KX_ERR_INVALID_DATA, parse_into(deep, back));
}

TEST(Asn1Tree, GetInt) {
    struct Case {
        const char* der;
        uint32_t rc;
        int32_t value;
    };
    // The content is read as signed two's complement: 80FF is 33023 - 65536 = -32513. Empty
    // content counts as 0. Five bytes are refused even when the value is 1, and so is ENUMERATED
    // (0A), because the tag must be INTEGER.
    const Case cases[] = {
        {"0201FF", KX_OK, -1},
        {"0203010001", KX_OK, 65537},
        {"020100", KX_OK, 0},
        {"0200", KX_OK, 0},
        {"02047FFFFFFF", KX_OK, 0x7FFFFFFF},
        {"020480000000", KX_OK, INT32_MIN},
        {"020280FF", KX_OK, -32513},
        {"02050000000001", KX_ERR_INVALID_DATA, 0},
        {"0401FF", KX_ERR_INVALID_DATA, 0},
        {"0A0101", KX_ERR_INVALID_DATA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        Tree t;
        ASSERT_EQ(KX_OK, parse_into(unhex(c.der), t));
        // A starting value that no row expects, so a call that returns KX_OK without storing
        // anything is caught, even in the zero rows.
        int32_t v = 12345;
        EXPECT_EQ(c.rc, KxAsn1GetInt(t.get(), &v));
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.value, v);
        }
    }
    int32_t v;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1GetInt(nullptr, &v));
}

// Random trees built from the constructors: encode -> parse -> encode is the
// identity, and the parsed tree has the same shape.
class RandomTree {
public:
    // Keeps a reference, so the generator must outlive this object, and successive trees continue
    // one random sequence.
    explicit RandomTree(kxt::Rng& rng) : rng_(rng) {}

    Tree make(unsigned depth) {
        Tree t;
        // Kinds 0 to 5 are leaves and 6 to 8 are containers. At depth 0 the draw stops at 5, which
        // ends the recursion and keeps depth - 1 below from wrapping around.
        const uint32_t kind = depth == 0 ? rng_.below(6) : rng_.below(9);
        // About one draw in four is long, so that lengths fall on both sides of 128 and 256, where
        // the header gains a byte. The rest are 0 to 11 bytes and include empty content.
        const Bytes data = rng_.bytes(rng_.below(4) == 0 ? rng_.range(120, 300) : rng_.below(12));
        const auto len = static_cast<uint32_t>(data.size());
        switch (kind) {
            case 0:
                EXPECT_EQ(KX_OK, KxAsn1NewInteger(data.data(), len, &t.node));
                break;
            case 1:
                EXPECT_EQ(KX_OK, KxAsn1NewBitString(data.data(), len, &t.node));
                break;
            case 2:
                EXPECT_EQ(KX_OK, KxAsn1NewOctetString(data.data(), len, &t.node));
                break;
            case 3:
                EXPECT_EQ(KX_OK, KxAsn1NewNull(&t.node));
                break;
            case 4:
                EXPECT_EQ(KX_OK, KxAsn1NewIntegerU32(static_cast<uint32_t>(rng_.next()), &t.node));
                break;
            case 5:
                // Staying below 0x80 keeps the continuation bit of the second tag byte clear;
                // otherwise the constructor would refuse the tag.
                EXPECT_EQ(KX_OK, KxAsn1NewNode(0x9F00 | rng_.below(0x80), data.data(), len, &t.node));
                break;
            default: {
                // All of these have the constructed bit, which is why the node is created without
                // content and filled by adding children.
                const uint16_t tags[] = {0x30, 0x31, 0xA0, 0xA3, 0xBF21};
                EXPECT_EQ(KX_OK, KxAsn1NewNode(tags[rng_.below(5)], nullptr, 0, &t.node));
                const uint32_t n = rng_.below(5);
                for (uint32_t i = 0; i < n; ++i) {
                    Tree c = make(depth - 1);
                    // Extra wrapping deepens the tree beyond the depth argument. With make(5) the
                    // root is one level and each of the five steps below can add two, so 11 levels
                    // at most, which must stay within KX_ASN1_MAX_DEPTH for the parse to succeed.
                    if (rng_.below(3) == 0) {
                        EXPECT_EQ(KX_OK, KxAsn1Wrap(0x30, &c.node));
                    }
                    EXPECT_EQ(KX_OK, KxAsn1AddChild(t.get(), c.get()));
                    // The parent owns the child from here on, so the local handle must not free it
                    // at the end of the iteration.
                    c.release();
                }
            }
        }
        return t;
    }

private:
    kxt::Rng& rng_;
};

bool same_shape(const KxAsn1Node* a, const KxAsn1Node* b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        // Comparing length and headerLen checks that the sums kept while building agree with what
        // the parser computes from the bytes.
        if (a->tag != b->tag || a->length != b->length || a->headerLen != b->headerLen ||
            a->constructed != b->constructed)
            return false;
        // Content is compared for primitives alone; a constructed node has none of its own and is
        // covered by the recursion into its children.
        if (a->constructed == 0 && content_hex(a) != content_hex(b)) return false;
        if (!same_shape(a->firstChild, b->firstChild)) return false;
    }
    // The loop ends when either list runs out, so the pointers are equal only if both are null. A
    // leftover sibling on one side makes the result false.
    return a == b;
}

TEST(Asn1Tree, RandomRoundTrip) {
    kxt::Rng rng;
    RandomTree gen(rng);
    for (int round = 0; round < 200; ++round) {
        Tree t = gen.make(5);
        const Bytes der = der_of(t.get());
        Tree back;
        // Must be an ASSERT, since the lines below use the parsed tree.
        ASSERT_EQ(KX_OK, parse_into(der, back));
        EXPECT_EQ(hex(der), hex(der_of(back.get())));
        // Equal bytes alone would not reveal a wrong field in a node, so the two trees are also
        // compared node by node.
        EXPECT_TRUE(same_shape(t.get(), back.get()));
    }
}

}  // namespace
