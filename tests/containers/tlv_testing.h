// Shared pieces of the TLV tests: an owner for node chains, a fixture with
// the built-in codec, and the tree invariants.
#pragma once

#include <kxcommon.h>

#include <string>
#include <utility>

#include "testutil.h"

namespace kxt {

// Reads a field by value: the node is packed, and the test macros bind their
// arguments to references, which a misaligned pointer field cannot take.
template <class T>
T val(T field) {
    return field;
}

// Owns a chain of nodes for the length of a test.
struct Tree {
    KX_TLV_NODE* n = nullptr;
    Tree() = default;
    explicit Tree(KX_TLV_NODE* node) : n(node) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { KxTlvTreeFree(&n); }
    KX_TLV_NODE* operator->() const { return n; }
    KX_TLV_NODE* release() { return std::exchange(n, nullptr); }
};

// The serialisation of a chain, through the length query.
inline Bytes flat_bytes(const KX_TLV_OPS* ops, const KX_TLV_NODE* first) {
    return kxt::produce([&](uint8_t* out, uint32_t* len) { return KxTlvTreeFlat(ops, first, out, len); });
}

class TlvTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KX_OK, KxTlvInit(nullptr, nullptr, nullptr, &ops)); }
    void TearDown() override { KxTlvDeinit(ops); }

    uint32_t deflat(const Bytes& b, Tree& t) const {
        return KxTlvTreeDeflat(ops, b.data(), static_cast<uint32_t>(b.size()), &t.n);
    }
    KX_TLV_NODE* leaf(uint32_t tag, const Bytes& value) const {
        KX_TLV_NODE* n = nullptr;
        EXPECT_EQ(KX_OK, KxTlvNewOneNode2(ops, tag, static_cast<uint32_t>(value.size()), value.data(), &n));
        return n;
    }
    std::string flat(const KX_TLV_NODE* first) const { return hex(flat_bytes(ops, first)); }

    KX_TLV_OPS* ops = nullptr;
};

// Every node of the subtree records its parent, and every node with children
// has the length and header its children and the codec give it.
inline void expect_invariants(const KX_TLV_OPS* ops, const KX_TLV_NODE* first, const KX_TLV_NODE* parent) {
    for (const KX_TLV_NODE* n = first; n != nullptr; n = n->next) {
        EXPECT_EQ(parent, val(n->parent));
        if (n->child != nullptr) {
            uint64_t sum = 0;
            for (const KX_TLV_NODE* c = n->child; c != nullptr; c = c->next)
                sum += c->headerLength + uint64_t{c->length};
            EXPECT_EQ(sum, n->length);
            expect_invariants(ops, n->child, n);
        }
        uint8_t t = 0, l = 0;
        KxTlvEncodeTag(ops, n->tag, nullptr, &t);
        KxTlvEncodeLen(ops, n->length, nullptr, &l);
        EXPECT_EQ(t + l, n->headerLength);
    }
}

}  // namespace kxt
