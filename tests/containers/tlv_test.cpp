// The TLV tree: node layout, the built-in codec, parsing, serialisation,
// structural changes and comparison.
#include <kxcommon.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tlv_testing.h"

extern "C" void kxt_tlv_node_layout_c(size_t out[8]);

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::Tree;
using kxt::unhex;
using Tlv = kxt::TlvTest;
using kxt::expect_invariants;
using kxt::val;

TEST(TlvLayout, PackedNodeOffsetsInCAndCxx) {
    static_assert(sizeof(KX_TLV_NODE) == 41);
    static_assert(offsetof(KX_TLV_NODE, tag) == 0);
    static_assert(offsetof(KX_TLV_NODE, length) == 4);
    static_assert(offsetof(KX_TLV_NODE, value) == 8);
    static_assert(offsetof(KX_TLV_NODE, headerLength) == 16);
    static_assert(offsetof(KX_TLV_NODE, next) == 17);
    static_assert(offsetof(KX_TLV_NODE, child) == 25);
    static_assert(offsetof(KX_TLV_NODE, parent) == 33);
    const size_t expected[8] = {0, 4, 8, 16, 17, 25, 33, 41};
    size_t fromC[8] = {};
    kxt_tlv_node_layout_c(fromC);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], fromC[i]) << "field " << i;

    // Little-endian fields at their byte offsets in a real node.
    KX_TLV_NODE n{};
    n.tag = 0x11223344;
    n.length = 0x55667788;
    n.headerLength = 0x99;
    n.next = reinterpret_cast<KX_TLV_NODE*>(uintptr_t{0x0102030405060708});
    uint8_t raw[41];
    std::memcpy(raw, &n, sizeof raw);
    EXPECT_EQ("44332211", hex(raw, 4));
    EXPECT_EQ("88776655", hex(raw + 4, 4));
    EXPECT_EQ(0x99, raw[16]);
    EXPECT_EQ("0807060504030201", hex(raw + 17, 8));
}

TEST_F(Tlv, BuiltInEncodings) {
    struct Case {
        bool isTag;
        uint32_t value;
        const char* encoding;
    };
    const Case cases[] = {
        {true, 0x00, "00"},
        {true, 0x84, "84"},
        {true, 0xFF, "FF"},
        {true, 0x100, "0100"},
        {true, 0x9F36, "9F36"},
        {true, 0x123456, "3456"},
        {false, 0, "83000000"},
        {false, 5, "83000005"},
        {false, 0xFFFFFF, "83FFFFFF"},
        {false, 0x1000000, "8401000000"},
        {false, 0xFFFFFFFF, "84FFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto encode = c.isTag ? KxTlvEncodeTag : KxTlvEncodeLen;
        uint8_t len = 0;
        ASSERT_EQ(KX_OK, encode(ops, c.value, nullptr, &len));
        const size_t need = std::strlen(c.encoding) / 2;
        EXPECT_EQ(need, len);
        uint8_t out[8] = {};
        len = static_cast<uint8_t>(need - 1);
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, encode(ops, c.value, out, &len));
        EXPECT_EQ(need, len);
        EXPECT_EQ(0, out[0]);
        len = sizeof out;
        ASSERT_EQ(KX_OK, encode(ops, c.value, out, &len));
        EXPECT_EQ(c.encoding, hex(out, len));
    }
    uint8_t out[8];
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvEncodeTag(ops, 1, out, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvEncodeLen(ops, 1, out, nullptr));
}

TEST_F(Tlv, OneItemHeaders) {
    struct Case {
        std::string input;
        bool ok;
        uint32_t tag;
        const char* value;
    };
    const Case cases[] = {
        {"840103", true, 0x84, "03"},
        {"8401AABB", true, 0x84, "AA"},  // one item: what follows is not read
        {"8480", true, 0x84, ""},        // 0x80 reads as 0
        {"847F" + std::string(254, '5'), true, 0x84, nullptr},
        {"9F36020001", true, 0x9F36, "0001"},
        {"1F0000", true, 0x1F00, ""},
        {"848103A00001", true, 0x84, "A00001"},
        {"84820003A00001", true, 0x84, "A00001"},
        {"8483000003A00001", true, 0x84, "A00001"},
        {"848400000003A00001", true, 0x84, "A00001"},
        {"6F03840100", true, 0x6F, "840100"},  // constructed, but one item is a leaf
        {"", false, 0, nullptr},
        {"84", false, 0, nullptr},
        {"9F36", false, 0, nullptr},              // no length byte after a two-byte tag
        {"8485000000000000", false, 0, nullptr},  // 0x85 is no length form
        {"84FF", false, 0, nullptr},
        {"8403A000", false, 0, nullptr},  // value past the end
        {"8481", false, 0, nullptr},      // length bytes past the end
        {"848200", false, 0, nullptr},
        {"8484FFFFFFFF00", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes in = unhex(c.input);
        const uint8_t none = 0;
        Tree t;
        const uint32_t rc =
            KxTlvNewOneNode(ops, in.empty() ? &none : in.data(), static_cast<uint32_t>(in.size()), &t.n);
        if (!c.ok) {
            EXPECT_EQ(KX_ERR_INVALID_DATA, rc);
            EXPECT_EQ(nullptr, t.n);
            continue;
        }
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(c.tag, t->tag);
        EXPECT_EQ(nullptr, val(t->child));
        if (c.value != nullptr) {
            EXPECT_EQ(c.value, hex(t->value, t->length));
            EXPECT_EQ(c.value[0] == 0, t->value == nullptr);
        }
        EXPECT_EQ((c.tag > 0xFF ? 2 : 1) + 4, t->headerLength) << "header from the codec, not the input";
    }
}

TEST_F(Tlv, DeflatAndReencode) {
    Tree t;
    ASSERT_EQ(KX_OK, deflat(unhex("6F058403A00001"), t));
    EXPECT_EQ(0x6Fu, t->tag);
    EXPECT_EQ(nullptr, t->value);
    EXPECT_EQ(nullptr, val(t->next));
    EXPECT_EQ(nullptr, val(t->parent));
    ASSERT_NE(nullptr, val(t->child));
    const KX_TLV_NODE* c = t->child;
    EXPECT_EQ(0x84u, c->tag);
    EXPECT_EQ("A00001", hex(c->value, c->length));
    EXPECT_EQ(t.n, val(c->parent));
    EXPECT_EQ(nullptr, val(c->child));
    // Lengths are brought to the three-byte form: the parent's becomes 8.
    EXPECT_EQ(8u, t->length);
    EXPECT_EQ(5u, t->headerLength);
    expect_invariants(ops, t.n, nullptr);
    EXPECT_EQ(
        "6F83000008848300000"
        "3A00001",
        flat(t.n));

    struct Case {
        const char* input;
        const char* flat;
    };
    const Case cases[] = {
        {"9F36020001",
         "9F3683000002"
         "0001"},
        {"6F00", "6F83000000"},  // constructed and empty: no children
        {"A580", "A583000000"},
        {"8401AA9F3601BB",
         "84830000"
         "01AA9F3683000001BB"},  // a top-level chain
        {"E1 07 A1 05 9F01 02 0102 8100",
         "E18300000DA1830000089F01830000020102"
         "8183000000"},  // the empty item follows E1
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.input);
        Tree u;
        ASSERT_EQ(KX_OK, deflat(unhex(k.input), u));
        expect_invariants(ops, u.n, nullptr);
        EXPECT_EQ(k.flat, flat(u.n));
    }
}

TEST_F(Tlv, DeflatRefusesMalformedInputWholly) {
    const char* cases[] = {
        "",
        "6F058403A000",    // the outer value runs past the end
        "6F048403A00001",  // the inner item runs past its parent
        "6F058402A00001",  // the inner items do not end with the parent
        "8401AA85",        // a trailing byte that is no item
        "8401AA8485",      // a bad length form after a good item
        "6F03 6F01 85",    // bad deep inside
        "9F",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const Bytes in = unhex(c);
        uint8_t dummy = 0;
        KX_TLV_NODE* out = reinterpret_cast<KX_TLV_NODE*>(&dummy);  // must stay as it is
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvTreeDeflat(ops, in.empty() ? &dummy : in.data(),
                                                       static_cast<uint32_t>(in.size()), &out));
        EXPECT_EQ(reinterpret_cast<KX_TLV_NODE*>(&dummy), out);
    }
}

TEST_F(Tlv, VeryDeepNestingNeedsNoRecursion) {
    // 100000 nested constructed items around one leaf: parsed, serialised,
    // compared and freed without using the call stack per level.
    const int depth = 100000;
    Bytes enc;
    for (int i = 0; i < depth; ++i) {
        const uint32_t inner = 3 + 5 * uint32_t(depth - 1 - i);
        enc.insert(enc.end(), {0xA1, 0x83, uint8_t(inner >> 16), uint8_t(inner >> 8), uint8_t(inner)});
    }
    enc.insert(enc.end(), {0x81, 0x01, 0xAA});
    Tree a, b;
    ASSERT_EQ(KX_OK, deflat(enc, a));
    ASSERT_EQ(KX_OK, deflat(enc, b));
    const KX_TLV_NODE* n = a.n;
    int levels = 0;
    while (n->child != nullptr) {
        n = n->child;
        ++levels;
    }
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(0x81u, n->tag);
    EXPECT_EQ(1u, KxTlvTreeCompare(a.n, b.n));
    n->value[0] = 0xAB;
    EXPECT_EQ(0u, KxTlvTreeCompare(a.n, b.n));
    EXPECT_EQ(enc.size() + 3, kxt::flat_bytes(ops, b.n).size())
        << "only the leaf's length grows, to four bytes";
}

TEST_F(Tlv, FlatLengthQuery) {
    Tree t;
    ASSERT_EQ(KX_OK, deflat(unhex("6F058403A00001"), t));
    uint32_t len = 0xDEAD;
    ASSERT_EQ(KX_OK, KxTlvTreeFlat(ops, t.n, nullptr, &len));
    EXPECT_EQ(13u, len);
    uint8_t out[13] = {};
    len = 12;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxTlvTreeFlat(ops, t.n, out, &len));
    EXPECT_EQ(12u, len) << "the required length is not stored";
    EXPECT_EQ(0, out[0]);
    len = 100;
    ASSERT_EQ(KX_OK, KxTlvTreeFlat(ops, t.n, out, &len));
    EXPECT_EQ(13u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeFlat(ops, t.n, out, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeFlat(ops, nullptr, out, &len));
}

TEST_F(Tlv, FlatRefusesInconsistentNodes) {
    // Nodes are visible to callers; lengths that do not match the contents
    // are refused instead of being written past the computed size.
    Tree t;
    ASSERT_EQ(KX_OK, deflat(unhex("6F058403A00001"), t));
    uint8_t out[64];
    uint32_t len = sizeof out;
    t->child->length = 2;  // the parent still claims 8
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvTreeFlat(ops, t.n, out, &len));
    t->child->length = 3;
    t->child->headerLength = 3;  // header bytes the codec does not produce
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvTreeFlat(ops, t.n, out, &len));
    t->child->headerLength = 5;
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxTlvTreeFlat(ops, t.n, out, &len));

    Tree bare(leaf(0x84, {}));
    bare->length = 4;  // a length without value bytes
    bare->headerLength = 5;
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxTlvTreeFlat(ops, bare.n, out, &len));
}

TEST_F(Tlv, AncestorsFollowStructuralChanges) {
    Tree root(leaf(0xE1, {}));
    KX_TLV_NODE* mid = leaf(0xA1, {});
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, root.n, mid));
    EXPECT_EQ(5u, root->length);
    KX_TLV_NODE* a = leaf(0x81, unhex("0102"));
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, mid, a));
    // Three levels: a (2 + 5), mid (7 + 5), root (12).
    EXPECT_EQ(7u, mid->length);
    EXPECT_EQ(12u, root->length);
    EXPECT_EQ(mid, val(a->parent));
    KX_TLV_NODE* b = leaf(0x9F01, unhex("03"));
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, a, b));
    EXPECT_EQ(mid, val(b->parent));
    EXPECT_EQ(b, val(a->next));
    EXPECT_EQ(14u, mid->length);
    EXPECT_EQ(19u, root->length);
    expect_invariants(ops, root.n, nullptr);
    EXPECT_EQ(
        "E183000013A18300000E81830000020102"
        "9F0183000001"
        "03",
        flat(root.n));

    // A chain added as a child keeps its order, and all of it gets the parent.
    KX_TLV_NODE* c = leaf(0x82, {});
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, c, leaf(0x83, unhex("FF"))));
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, root.n, c));
    EXPECT_EQ(root.n, val(c->parent));
    EXPECT_EQ(root.n, val(c->next->parent));
    expect_invariants(ops, root.n, nullptr);
    EXPECT_EQ(19u + 5 + 6, root->length);

    // A top-level sibling has no parent and changes no length.
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, root.n, leaf(0x84, unhex("AA"))));
    EXPECT_EQ(nullptr, val(root->next->parent));
    EXPECT_EQ(30u, root->length);

    // The whole thing reads back equal.
    const Bytes enc = kxt::flat_bytes(ops, root.n);
    Tree back;
    ASSERT_EQ(KX_OK, deflat(enc, back));
    EXPECT_EQ(1u, KxTlvTreeCompare(root.n, back.n));
    EXPECT_EQ(1u, KxTlvTreeCompare(root->next, back->next));
}

TEST_F(Tlv, ValueIsIgnoredOnceChildrenArrive) {
    Tree t(leaf(0x6F, unhex("DEADBEEF")));
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, t.n, leaf(0x84, unhex("01"))));
    EXPECT_NE(nullptr, t->value);  // kept, but not written
    EXPECT_EQ(6u, t->length);
    EXPECT_EQ(
        "6F8300000684830000"
        "0101",
        flat(t.n));
}

TEST_F(Tlv, LinksThatWouldLoopAreRefused) {
    Tree root(leaf(0xE1, {}));
    KX_TLV_NODE* mid = leaf(0xA1, {});
    KX_TLV_NODE* a = leaf(0x81, unhex("01"));
    KX_TLV_NODE* b = leaf(0x82, unhex("02"));
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, root.n, mid));
    ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, mid, a));
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, a, b));
    Tree top(leaf(0x90, {}));
    ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, top.n, leaf(0x91, {})));
    const std::string before = flat(root.n);

    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(ops, mid, mid));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(ops, a, root.n));  // an ancestor
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(ops, mid, a));     // already a child
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, b, a));     // an earlier sibling
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, a, mid));   // the parent
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, b, b));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, top->next, top.n));  // top level
    EXPECT_EQ(before, flat(root.n));
    expect_invariants(ops, root.n, nullptr);
    EXPECT_EQ(nullptr, val(top->next->next));
}

TEST_F(Tlv, Compare) {
    struct Case {
        const char* a;
        const char* b;
        uint32_t equal;
    };
    const Case cases[] = {
        {"6F058403A00001", "6F058403A00001", 1},
        {"6F058403A00001", "6F8106848103A00001", 1},        // same tree, other length forms
        {"6F058403A00001", "6F058403A00002", 0},            // value
        {"6F058403A00001", "6F058503A00001", 0},            // child tag
        {"6F058403A00001", "70058403A00001", 0},            // tag
        {"6F0484020001", "6F058403A00001", 0},              // length
        {"6F0A8403A000018403A00001", "6F058403A00001", 0},  // one more child
        {"8401AA8401BB", "8401AA8401CC", 1},                // following siblings are not compared
        {"6F00", "6F00", 1},
        // nested on several levels: the walk climbs back out of each
        {"E10DA1068101AA8201BBA2038301CC", "E10DA1068101AA8201BBA2038301CC", 1},
        {"E10DA1068101AA8201BBA2038301CC", "E10DA1068101AA8201BBA2038301CD", 0},
        {"E10DA1068101AA8201BBA2038301CC", "E10DA1068101AA8201BBA2038401CC", 0},
        {"E10DA1068101AA8201BBA2038301CC", "E10DA1068101AA8201BCA2038301CC", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Tree a, b;
        ASSERT_EQ(KX_OK, deflat(unhex(c.a), a));
        ASSERT_EQ(KX_OK, deflat(unhex(c.b), b));
        EXPECT_EQ(c.equal, KxTlvTreeCompare(a.n, b.n));
        EXPECT_EQ(c.equal, KxTlvTreeCompare(b.n, a.n));
    }
    // A leaf and a constructed node with equal tags and lengths differ.
    Tree parsed;
    ASSERT_EQ(KX_OK, deflat(unhex("6F058403A00001"), parsed));
    Tree flatLeaf(leaf(0x6F, unhex("0000000000000000")));
    ASSERT_EQ(parsed->length, flatLeaf->length);
    EXPECT_EQ(0u, KxTlvTreeCompare(flatLeaf.n, parsed.n));
    EXPECT_EQ(0u, KxTlvTreeCompare(parsed.n, flatLeaf.n));
    EXPECT_EQ(0u, KxTlvTreeCompare(parsed.n, nullptr));
    EXPECT_EQ(0u, KxTlvTreeCompare(nullptr, nullptr));

    // A subtree inside a tree is compared alone: not its parent's other
    // children, nor what follows it.
    Tree x, y;
    ASSERT_EQ(KX_OK, deflat(unhex("E10DA1068101AA8201BBA2038301CC"), x));
    ASSERT_EQ(KX_OK, deflat(unhex("E108A1068101AA8201BB"), y));
    EXPECT_EQ(1u, KxTlvTreeCompare(x->child, y->child));
    EXPECT_EQ(0u, KxTlvTreeCompare(x.n, y.n));
    // Links made by hand that do not point back still compare by content.
    KX_TLV_NODE* inner = y->child->child;
    inner->parent = nullptr;
    EXPECT_EQ(1u, KxTlvTreeCompare(x->child, y->child));
    inner->next->parent = x.n;
    EXPECT_EQ(1u, KxTlvTreeCompare(y->child, x->child));
    inner->parent = inner->next->parent = y->child;
}

TEST_F(Tlv, FindViaTagLooksAtSiblingsOnly) {
    Tree t;
    ASSERT_EQ(KX_OK, deflat(unhex("8401AA 6F03 9F0100 9F3601BB"), t));
    EXPECT_EQ(t.n, KxTlvFindViaTag(t.n, 0x84));
    KX_TLV_NODE* last = KxTlvFindViaTag(t.n, 0x9F36);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ("BB", hex(last->value, last->length));
    EXPECT_EQ(nullptr, KxTlvFindViaTag(t.n, 0x9F01)) << "children are not searched";
    EXPECT_EQ(nullptr, KxTlvFindViaTag(t->next->next, 0x84)) << "earlier siblings are not searched";
    EXPECT_EQ(nullptr, KxTlvFindViaTag(nullptr, 0x84));
}

TEST_F(Tlv, ArgumentChecks) {
    KX_TLV_OPS* other = nullptr;
    KX_TLV_FUN_PARSE parse = ops->parseHeader;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvInit(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvInit(parse, nullptr, nullptr, &other));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvInit(nullptr, ops->encodeTag, ops->encodeLen, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvDeinit(nullptr));

    KX_TLV_OPS broken = *ops;
    broken.encodeLen = nullptr;
    const Bytes in = unhex("840100");
    Tree t(leaf(0x84, unhex("00")));
    Tree u(leaf(0x85, unhex("00")));
    KX_TLV_NODE* n = nullptr;
    uint8_t b8 = 8;
    uint32_t b32 = 8;
    uint8_t out[8];
    for (const KX_TLV_OPS* o :
         {static_cast<const KX_TLV_OPS*>(nullptr), static_cast<const KX_TLV_OPS*>(&broken)}) {
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvEncodeTag(o, 1, out, &b8));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvEncodeLen(o, 1, out, &b8));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode2(o, 1, 1, out, &n));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode(o, in.data(), 3, &n));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeDeflat(o, in.data(), 3, &n));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeFlat(o, t.n, out, &b32));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(o, t.n, u.n));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(o, t.n, u.n));
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode2(ops, 1, 1, nullptr, &n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode2(ops, 1, 0, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode(ops, nullptr, 3, &n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvNewOneNode(ops, in.data(), 3, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeDeflat(ops, nullptr, 3, &n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeDeflat(ops, in.data(), 3, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(ops, nullptr, u.n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddChild(ops, t.n, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, nullptr, u.n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeAddSibling(ops, t.n, nullptr));
    EXPECT_EQ(nullptr, n);
    EXPECT_EQ(nullptr, val(t->child));
    EXPECT_EQ(nullptr, val(t->next));

    // An empty leaf holds no value block; Free clears the caller's pointer.
    ASSERT_EQ(KX_OK, KxTlvNewOneNode2(ops, 0x84, 0, nullptr, &n));
    EXPECT_EQ(nullptr, n->value);
    EXPECT_EQ(5u, n->headerLength);
    EXPECT_EQ(KX_OK, KxTlvTreeFree(&n));
    EXPECT_EQ(nullptr, n);
    EXPECT_EQ(KX_OK, KxTlvTreeFree(&n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxTlvTreeFree(nullptr));
}

}  // namespace
