// Fuzz target: building TLV trees. The input is a little program that makes
// leaves and constructed nodes and links detached chains under or beside any
// node (including links that would close a loop, which must be refused).
// Afterwards every tree must hold its invariants, serialise exactly, and —
// when its tags say which nodes are constructed — parse back equal.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tlv_common.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// A tag the built-in codec reads back as itself.
uint32_t make_tag(Input& in, bool constructed) {
    const uint8_t b = in.byte();
    const uint8_t cons = constructed ? 0x20 : 0x00;
    if (b & 0x80) return uint32_t((b & 0xC0) | cons | 0x1F) << 8 | in.byte();
    uint8_t t = static_cast<uint8_t>((b & 0xDF) | cons);
    if ((t & 0x1F) == 0x1F) t ^= 0x01;
    return t;
}

bool is_constructed_tag(uint32_t tag) {
    const uint32_t first = tag > 0xFF ? tag >> 8 : tag;
    return (first & 0x20) != 0;
}

// Checks the invariants below `first`; `typed` stays true while children sit
// only under constructed tags and values only under primitive ones.
void check(const KX_TLV_OPS* ops, const KX_TLV_NODE* first, const KX_TLV_NODE* parent, bool& typed) {
    for (const KX_TLV_NODE* n = first; n != nullptr; n = n->next) {
        if (n->parent != parent) std::abort();
        if (n->child != nullptr) {
            uint64_t sum = 0;
            for (const KX_TLV_NODE* c = n->child; c != nullptr; c = c->next)
                sum += c->headerLength + uint64_t{c->length};
            if (sum != n->length) std::abort();
            if (!is_constructed_tag(n->tag)) typed = false;
            check(ops, n->child, n, typed);
        } else if (is_constructed_tag(n->tag) && n->length > 0) {
            typed = false;
        }
        uint8_t t = 0, l = 0;
        KxTlvEncodeTag(ops, n->tag, nullptr, &t);
        KxTlvEncodeLen(ops, n->length, nullptr, &l);
        if (t + l != n->headerLength) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KX_TLV_OPS* ops = kxfuzz::builtin_codec();
    Input in{data, size};
    std::vector<KX_TLV_NODE*> nodes;  // every node made
    std::vector<KX_TLV_NODE*> roots;  // heads of detached chains: they own the rest
    uint8_t value[64] = {};
    while (in.n > 0 && nodes.size() < 64) {
        const uint8_t op = in.byte();
        switch (op % 4) {
            case 0: {  // a leaf with a value
                const uint32_t tag = make_tag(in, false);
                const uint32_t len = in.byte() % sizeof value;
                for (uint32_t i = 0; i < len; ++i) value[i] = in.byte();
                KX_TLV_NODE* n = nullptr;
                if (KxTlvNewOneNode2(ops, tag, len, value, &n) != KX_OK) std::abort();
                nodes.push_back(n);
                roots.push_back(n);
                break;
            }
            case 1: {  // an empty constructed node
                KX_TLV_NODE* n = nullptr;
                if (KxTlvNewOneNode2(ops, make_tag(in, true), 0, nullptr, &n) != KX_OK) std::abort();
                nodes.push_back(n);
                roots.push_back(n);
                break;
            }
            default: {  // link a detached chain as a child or a sibling of any node
                if (roots.empty()) break;
                KX_TLV_NODE* target = nodes[in.byte() % nodes.size()];
                const size_t r = in.byte() % roots.size();
                KX_TLV_NODE* chain = roots[r];
                const uint32_t rc = op % 4 == 2 ? KxTlvTreeAddChild(ops, target, chain)
                                                : KxTlvTreeAddSibling(ops, target, chain);
                if (rc == KX_OK) {
                    roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(r));
                } else if (rc != KX_ERR_INVALID_PARAMETER) {
                    std::abort();
                }
                break;
            }
        }
    }
    for (KX_TLV_NODE* root : roots) {
        bool typed = true;
        check(ops, root, nullptr, typed);
        kxfuzz::flatten(ops, root);
        if (typed) kxfuzz::expect_reads_back(ops, root);
    }
    for (KX_TLV_NODE*& root : roots) KxTlvTreeFree(&root);
    return 0;
}
