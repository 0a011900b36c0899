// The TLV tree: node construction, parsing, serialisation, structural
// changes, comparison and release.
//
// Trees can be as deep as their input or their builder makes them, so no
// walk here recurses: traversals keep their own stack on the heap (or, when
// freeing, rotate the tree into a list).
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "containers/tlv_codec.h"
#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"

namespace {

using kx::tlv::header_size;
using kx::tlv::kMaxHeader;

uint64_t encoded_size(const KX_TLV_NODE* n) { return uint64_t{n->headerLength} + n->length; }

// Frees a chain with all descendants. Each node's first child is rotated into
// the chain in front of it, so the walk needs neither recursion nor a stack.
// A node that received children may still hold its old value, whose size its
// length no longer tells: that block is freed before the node's children go.
void free_chain(KX_TLV_NODE* n) noexcept {
    while (n != nullptr) {
        if (KX_TLV_NODE* c = n->child) {
            std::free(std::exchange(n->value, nullptr));
            n->child = c->next;
            c->next = n;
            n = c;
            continue;
        }
        KX_TLV_NODE* next = n->next;
        if (n->value != nullptr) {
            kx::wipe(n->value, n->length);
            std::free(n->value);
        }
        std::free(n);
        n = next;
    }
}

// Owns a chain until it is handed to the caller.
struct ChainOwner {
    KX_TLV_NODE* first = nullptr;
    ~ChainOwner() { free_chain(first); }
    KX_TLV_NODE* release() { return std::exchange(first, nullptr); }
};

// A leaf with a copy of length bytes of value (none when value is null).
KX_TLV_NODE* new_leaf(uint32_t tag, uint32_t length, const uint8_t* value, uint32_t headerLength) {
    auto* n = static_cast<KX_TLV_NODE*>(std::calloc(1, sizeof(KX_TLV_NODE)));
    if (n == nullptr) return nullptr;
    n->tag = tag;
    n->length = length;
    n->headerLength = static_cast<uint8_t>(headerLength);
    if (value != nullptr && length > 0) {
        n->value = static_cast<uint8_t*>(std::malloc(length));
        if (n->value == nullptr) {
            std::free(n);
            return nullptr;
        }
        std::memcpy(n->value, value, length);
    }
    return n;
}

// Sets the header length of n from the codec for its current length.
uint32_t set_header(const KX_TLV_OPS* ops, KX_TLV_NODE* n) {
    const uint32_t h = header_size(ops, n->tag, n->length);
    if (h > kMaxHeader) return KX_ERR_INVALID_LENGTH;
    n->headerLength = static_cast<uint8_t>(h);
    return KX_OK;
}

uint32_t parse_sequence(const KX_TLV_OPS* ops, const uint8_t* data, uint32_t length, KX_TLV_NODE** out) {
    // One level of the walk: the items between pos and end belong to parent.
    struct Level {
        KX_TLV_NODE* parent;
        KX_TLV_NODE* last;
        uint32_t pos;
        uint32_t end;
    };
    if (length == 0) return KX_ERR_INVALID_DATA;
    ChainOwner tree;
    std::vector<KX_TLV_NODE*> preorder;
    std::vector<Level> levels{{nullptr, nullptr, 0, length}};
    while (!levels.empty()) {
        Level& lv = levels.back();
        if (lv.pos == lv.end) {
            levels.pop_back();
            continue;
        }
        kx::tlv::Header h;
        if (!kx::tlv::read_header(ops, data + lv.pos, lv.end - lv.pos, h)) return KX_ERR_INVALID_DATA;
        const uint32_t valuePos = lv.pos + h.size;
        const bool nested = h.constructed && h.length > 0;
        KX_TLV_NODE* n = new_leaf(h.tag, h.length, nested ? nullptr : data + valuePos, 0);
        if (n == nullptr) return KX_ERR_NO_MEMORY;
        n->parent = lv.parent;
        if (lv.last != nullptr)
            lv.last->next = n;
        else if (lv.parent != nullptr)
            lv.parent->child = n;
        else
            tree.first = n;
        lv.last = n;
        lv.pos = valuePos + h.length;
        preorder.push_back(n);
        if (nested) levels.push_back({n, nullptr, valuePos, valuePos + h.length});
    }
    // Children follow their parent in pre-order, so the reverse order sees
    // every child before its parent: lengths and headers are normalised
    // bottom-up to the codec's encodings.
    for (auto it = preorder.rbegin(); it != preorder.rend(); ++it) {
        KX_TLV_NODE* n = *it;
        if (n->child != nullptr) {
            uint64_t sum = 0;
            for (const KX_TLV_NODE* c = n->child; c != nullptr; c = c->next) sum += encoded_size(c);
            if (sum > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
            n->length = static_cast<uint32_t>(sum);
        }
        if (uint32_t rc = set_header(ops, n); rc != KX_OK) return rc;
    }
    *out = tree.release();
    return KX_OK;
}

// Bounded output for serialisation.
struct Writer {
    uint8_t* out;
    size_t capacity;
    size_t pos = 0;
    bool put(const uint8_t* p, size_t n) {
        if (n > capacity - pos) return false;
        if (n > 0) std::memcpy(out + pos, p, n);
        pos += n;
        return true;
    }
};

bool write_header(const KX_TLV_OPS* ops, const KX_TLV_NODE* n, Writer& w) {
    uint8_t tag[256], len[256];
    const uint8_t t = ops->encodeTag(n->tag, tag);
    const uint8_t l = ops->encodeLen(n->length, len);
    // The header must be what the node's size accounts for.
    return uint32_t{t} + l == n->headerLength && w.put(tag, t) && w.put(len, l);
}

// Writes the chain from first in document order. Every length written is
// checked against what was actually written below it, so a tree whose
// recorded lengths are stale is refused rather than serialised wrongly.
uint32_t write_chain(const KX_TLV_OPS* ops, const KX_TLV_NODE* first, Writer& w) {
    std::vector<std::pair<const KX_TLV_NODE*, size_t>>
        open;  // constructed nodes and where their value starts
    const KX_TLV_NODE* n = first;
    for (;;) {
        while (n != nullptr) {
            if (!write_header(ops, n, w)) return KX_ERR_INVALID_DATA;
            if (n->child != nullptr) {
                open.emplace_back(n, w.pos);
                n = n->child;
                continue;
            }
            if (n->length > 0 && (n->value == nullptr || !w.put(n->value, n->length)))
                return KX_ERR_INVALID_DATA;
            n = n->next;
        }
        if (open.empty()) break;
        auto [parent, start] = open.back();
        open.pop_back();
        if (w.pos - start != parent->length) return KX_ERR_INVALID_DATA;
        n = parent->next;
    }
    return w.pos == w.capacity ? KX_OK : KX_ERR_INVALID_DATA;
}

KX_TLV_NODE* last_of(KX_TLV_NODE* n) {
    while (n->next != nullptr) n = n->next;
    return n;
}

// Links the chain `added` at the end of the children of `parent` (or after
// `tail` at the top level, parent null) and brings parent and its ancestors
// to the invariants. Refused without any change when the link would make a
// loop, or when a new length does not fit.
uint32_t attach(const KX_TLV_OPS* ops, KX_TLV_NODE* parent, KX_TLV_NODE* tail, KX_TLV_NODE* added) {
    // Nodes the added chain must not contain: the chain it joins (all of it
    // when the parent is known; at the top level the tail, which any walk
    // from an earlier sibling reaches) and the ancestors. The added chain
    // must not loop on itself either.
    std::unordered_set<const KX_TLV_NODE*> seen;
    for (const KX_TLV_NODE* s = parent != nullptr ? parent->child : tail; s != nullptr; s = s->next)
        if (!seen.insert(s).second) return KX_ERR_INVALID_PARAMETER;
    for (const KX_TLV_NODE* a = parent; a != nullptr; a = a->parent)
        if (!seen.insert(a).second) return KX_ERR_INVALID_PARAMETER;
    uint64_t addedSize = 0;
    for (const KX_TLV_NODE* s = added; s != nullptr; s = s->next) {
        if (!seen.insert(s).second) return KX_ERR_INVALID_PARAMETER;
        addedSize += encoded_size(s);
    }

    // The new lengths of the ancestors, computed before anything changes.
    struct Update {
        KX_TLV_NODE* node;
        uint32_t length;
        uint32_t header;
    };
    std::vector<Update> updates;
    const KX_TLV_NODE* below = nullptr;
    uint64_t belowSize = 0;
    for (KX_TLV_NODE* a = parent; a != nullptr; a = a->parent) {
        uint64_t sum = a == parent ? addedSize : 0;
        for (const KX_TLV_NODE* c = a->child; c != nullptr; c = c->next)
            sum += c == below ? belowSize : encoded_size(c);
        if (sum > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
        const uint32_t header = header_size(ops, a->tag, static_cast<uint32_t>(sum));
        if (header > kMaxHeader) return KX_ERR_INVALID_LENGTH;
        updates.push_back({a, static_cast<uint32_t>(sum), header});
        below = a;
        belowSize = header + sum;
    }

    if (tail != nullptr)
        tail->next = added;
    else
        parent->child = added;
    for (KX_TLV_NODE* s = added; s != nullptr; s = s->next) s->parent = parent;
    for (const Update& u : updates) {
        u.node->length = u.length;
        u.node->headerLength = static_cast<uint8_t>(u.header);
    }
    return KX_OK;
}

// The fields two nodes must share; leaves also their value bytes.
bool same_node(const KX_TLV_NODE* x, const KX_TLV_NODE* y) {
    if (x->tag != y->tag || x->length != y->length || (x->child == nullptr) != (y->child == nullptr))
        return false;
    return x->child != nullptr || x->length == 0 ||
           (x->value != nullptr && y->value != nullptr && std::memcmp(x->value, y->value, x->length) == 0);
}

enum class Verdict { Equal, Different, LinksBroken };

// Compares the subtrees in one pre-order walk over both at once, climbing
// back by the parent links, so that it needs no memory and cannot fail. A
// link is followed only after its parent link was seen to point back (a
// child to the node it hangs from, a sibling to the same parent); a tree
// whose links do not, which the tree functions never make, is left to
// compare_with_stack.
Verdict compare_by_links(const KX_TLV_NODE* a, const KX_TLV_NODE* b) {
    const KX_TLV_NODE* x = a;
    const KX_TLV_NODE* y = b;
    size_t depth = 0;
    for (;;) {
        if (!same_node(x, y)) return Verdict::Different;
        if (x->child != nullptr) {
            if (x->child->parent != x || y->child->parent != y) return Verdict::LinksBroken;
            x = x->child;
            y = y->child;
            ++depth;
            continue;
        }
        // Up to the nearest node below a with a following sibling.
        for (;;) {
            if (depth == 0) return Verdict::Equal;  // the siblings of a and b are not compared
            if ((x->next == nullptr) != (y->next == nullptr)) return Verdict::Different;
            if (x->next != nullptr) {
                if (x->next->parent != x->parent || y->next->parent != y->parent) return Verdict::LinksBroken;
                x = x->next;
                y = y->next;
                break;
            }
            x = x->parent;
            y = y->parent;
            --depth;
        }
    }
}

// The same comparison with a stack of pending pairs, for trees whose links
// compare_by_links does not trust. May throw std::bad_alloc.
bool compare_with_stack(const KX_TLV_NODE* a, const KX_TLV_NODE* b) {
    std::vector<std::pair<const KX_TLV_NODE*, const KX_TLV_NODE*>> pending{{a, b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!same_node(x, y)) return false;
        const KX_TLV_NODE* cx = x->child;
        const KX_TLV_NODE* cy = y->child;
        for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next) pending.emplace_back(cx, cy);
        if (cx != nullptr || cy != nullptr) return false;
    }
    return true;
}

}  // namespace

KX_API uint32_t KxTlvNewOneNode2(const KX_TLV_OPS* ops, uint32_t tag, uint32_t length, const void* value,
                                 KX_TLV_NODE** out) {
    if (!kx::tlv::usable(ops) || out == nullptr || (value == nullptr && length > 0))
        return KX_ERR_INVALID_PARAMETER;
    const uint32_t header = header_size(ops, tag, length);
    if (header > kMaxHeader) return KX_ERR_INVALID_LENGTH;
    KX_TLV_NODE* n = new_leaf(tag, length, static_cast<const uint8_t*>(value), header);
    if (n == nullptr) return KX_ERR_NO_MEMORY;
    *out = n;
    return KX_OK;
}

KX_API uint32_t KxTlvNewOneNode(const KX_TLV_OPS* ops, const void* data, uint32_t length, KX_TLV_NODE** out) {
    if (!kx::tlv::usable(ops) || data == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    kx::tlv::Header h;
    if (!kx::tlv::read_header(ops, bytes, length, h)) return KX_ERR_INVALID_DATA;
    return KxTlvNewOneNode2(ops, h.tag, h.length, bytes + h.size, out);
}

KX_API uint32_t KxTlvTreeDeflat(const KX_TLV_OPS* ops, const void* data, uint32_t length, KX_TLV_NODE** out) {
    if (!kx::tlv::usable(ops) || data == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] { return parse_sequence(ops, static_cast<const uint8_t*>(data), length, out); });
}

KX_API uint32_t KxTlvTreeFlat(const KX_TLV_OPS* ops, const KX_TLV_NODE* first, void* out, uint32_t* outLen) {
    if (!kx::tlv::usable(ops) || first == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint64_t total = 0;
    for (const KX_TLV_NODE* n = first; n != nullptr; n = n->next) total += encoded_size(n);
    kx::out::Slot slot = kx::out::reserve(out, outLen, total, kx::out::Rule::KeepLengthWhenShort);
    if (!slot) return slot.rc;
    return kx::guarded([&] {
        Writer w{slot.data, static_cast<size_t>(total)};
        return write_chain(ops, first, w);
    });
}

KX_API uint32_t KxTlvTreeAddChild(const KX_TLV_OPS* ops, KX_TLV_NODE* parent, KX_TLV_NODE* child) {
    if (!kx::tlv::usable(ops) || parent == nullptr || child == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        KX_TLV_NODE* tail = parent->child != nullptr ? last_of(parent->child) : nullptr;
        return attach(ops, parent, tail, child);
    });
}

KX_API uint32_t KxTlvTreeAddSibling(const KX_TLV_OPS* ops, KX_TLV_NODE* node, KX_TLV_NODE* newNode) {
    if (!kx::tlv::usable(ops) || node == nullptr || newNode == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] { return attach(ops, node->parent, last_of(node), newNode); });
}

KX_API KX_TLV_NODE* KxTlvFindViaTag(KX_TLV_NODE* node, uint32_t tag) {
    for (; node != nullptr; node = node->next)
        if (node->tag == tag) return node;
    return nullptr;
}

KX_API uint32_t KxTlvTreeCompare(const KX_TLV_NODE* a, const KX_TLV_NODE* b) {
    if (a == nullptr || b == nullptr) return 0;
    if (const Verdict v = compare_by_links(a, b); v != Verdict::LinksBroken)
        return v == Verdict::Equal ? 1 : 0;
    return kx::guarded_value(0u, [&] { return compare_with_stack(a, b) ? 1u : 0u; });
}

KX_API uint32_t KxTlvTreeFree(KX_TLV_NODE** node) {
    if (node == nullptr) return KX_ERR_INVALID_PARAMETER;
    free_chain(*node);
    *node = nullptr;
    return KX_OK;
}
