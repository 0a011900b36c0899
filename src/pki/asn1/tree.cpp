// The ASN.1 tree: parse, encode, node creation, linking and freeing.
//
// Encoding and freeing walk the tree with an explicit stack or list rather
// than recursion, so trees built deep by repeated wrapping cannot exhaust
// the stack; parsing recurses, bounded by KX_ASN1_MAX_DEPTH.
#include "pki/asn1/asn1.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/der/codec.h"
#include "pki/der/reader.h"

namespace {

using kx::asn1::Tree;

// Bytes the encoder writes for a node of this tag and length.
uint64_t encoded_size(uint16_t tag, uint64_t length) noexcept {
    return kx::der::tag_size(tag) +
           (length > UINT32_MAX ? 5 : kx::der::length_size(static_cast<uint32_t>(length))) + length;
}
uint64_t encoded_size(const KxAsn1Node* n) noexcept { return encoded_size(n->tag, n->length); }

void set_length(KxAsn1Node* n, uint32_t length) noexcept {
    n->length = length;
    n->headerLen = static_cast<uint8_t>(kx::der::tag_size(n->tag) + kx::der::length_size(length));
}

// A node without content or links; throws std::bad_alloc.
Tree make_node(uint16_t tag, bool constructed) {
    Tree n(new KxAsn1Node{});
    n->tag = tag;
    n->constructed = constructed ? 1 : 0;
    set_length(n.get(), 0);
    return n;
}

void set_content(KxAsn1Node* n, const uint8_t* content, uint32_t len) {
    if (len > 0) {
        n->content = new uint8_t[len];
        std::memcpy(n->content, content, len);
    }
    set_length(n, len);
}

using Parts = std::initializer_list<std::span<const uint8_t>>;

// Changes the length of `a` and of every ancestor by the change in size of a
// child of `a`. The caller has checked that no length leaves 32 bits.
void adjust_ancestors(KxAsn1Node* a, int64_t delta) noexcept {
    for (; a != nullptr && delta != 0; a = a->parent) {
        const uint64_t before = encoded_size(a);
        set_length(a, static_cast<uint32_t>(static_cast<int64_t>(a->length) + delta));
        delta = static_cast<int64_t>(encoded_size(a)) - static_cast<int64_t>(before);
    }
}

// True when adding `add` bytes to the content of `a` keeps every ancestor's
// length within 32 bits.
bool growth_fits(const KxAsn1Node* a, uint64_t add) noexcept {
    for (; a != nullptr && add != 0; a = a->parent) {
        const uint64_t grown = a->length + add;
        if (grown > UINT32_MAX) return false;
        add = encoded_size(a->tag, grown) - encoded_size(a);
    }
    return true;
}

// Appends child to parent (both checked by the caller).
void link_child(KxAsn1Node* parent, KxAsn1Node* child) noexcept {
    KxAsn1Node** slot = &parent->firstChild;
    while (*slot != nullptr) slot = &(*slot)->next;
    *slot = child;
    child->parent = parent;
    adjust_ancestors(parent, static_cast<int64_t>(encoded_size(child)));
}

// Takes an attached node out of its parent's children.
void unlink_child(KxAsn1Node* child) noexcept {
    KxAsn1Node* parent = child->parent;
    KxAsn1Node** slot = &parent->firstChild;
    while (*slot != nullptr && *slot != child) slot = &(*slot)->next;
    if (*slot == child) *slot = child->next;
    child->next = nullptr;
    child->parent = nullptr;
    adjust_ancestors(parent, -static_cast<int64_t>(encoded_size(child)));
}

// Parses the next element of `in` at nesting level `depth`. The lengths of
// constructed nodes are the sums of their children's encodings, so a tree
// parsed from a non-minimal length form is still consistent (and encodes in
// the shortest form).
uint32_t parse_element(kx::der::Reader& in, unsigned depth, Tree& out) {
    kx::der::Element e;
    if (!in.next(e)) return KX_ERR_INVALID_DATA;
    Tree node = make_node(e.tag, e.constructed);
    if (!e.constructed) {
        set_content(node.get(), e.content.data(), static_cast<uint32_t>(e.content.size()));
    } else if (!e.content.empty()) {
        if (depth >= KX_ASN1_MAX_DEPTH) return KX_ERR_INVALID_DATA;
        kx::der::Reader children = in.inside(e);
        KxAsn1Node** tail = &node->firstChild;
        uint64_t sum = 0;
        while (!children.empty()) {
            Tree child;
            const uint32_t rc = parse_element(children, depth + 1, child);
            if (rc != KX_OK) return rc;
            sum += encoded_size(child.get());
            child->parent = node.get();
            *tail = child.release();
            tail = &(*tail)->next;
        }
        set_length(node.get(), static_cast<uint32_t>(sum));  // sum <= the content length
    }
    out = std::move(node);
    return KX_OK;
}

// One pass over the tree in document order: checks that every constructed
// node's length is the sum of its children's encodings and every primitive
// node has its content, and writes the DER when out is given.
uint32_t walk_encode(const KxAsn1Node* root, uint8_t* out, uint64_t size) {
    struct Open {
        const KxAsn1Node* next;  // next child to write
        uint64_t end;            // where the node's content ends
    };
    std::vector<Open> open;
    uint64_t pos = 0;
    auto emit = [&](const KxAsn1Node* n, uint64_t limit) -> bool {
        if (!kx::der::tag_is_valid(n->tag) || encoded_size(n) > limit - pos) return false;
        if (n->constructed == 0 && n->length > 0 && n->content == nullptr) return false;
        if (out != nullptr) {
            pos += kx::der::write_header(out + pos, n->tag, n->length);
            if (n->constructed == 0 && n->length > 0) std::memcpy(out + pos, n->content, n->length);
        } else {
            pos += encoded_size(n) - n->length;
        }
        if (n->constructed == 0) {
            pos += n->length;
        } else {
            open.push_back({n->firstChild, pos + n->length});
        }
        return true;
    };
    if (!emit(root, size)) return KX_ERR_INVALID_DATA;
    while (!open.empty()) {
        Open& top = open.back();
        const KxAsn1Node* n = top.next;
        if (n == nullptr) {
            if (pos != top.end) return KX_ERR_INVALID_DATA;
            open.pop_back();
            continue;
        }
        top.next = n->next;
        if (!emit(n, top.end)) return KX_ERR_INVALID_DATA;
    }
    return KX_OK;
}

bool is_ancestor_or_self(const KxAsn1Node* a, const KxAsn1Node* n) noexcept {
    for (; n != nullptr; n = n->parent)
        if (n == a) return true;
    return false;
}

uint32_t check_root(const KxAsn1Node* n) noexcept {
    return n == nullptr || n->parent != nullptr || n->next != nullptr ? KX_ERR_INVALID_PARAMETER : KX_OK;
}

}  // namespace

uint32_t KxAsn1Parse(const uint8_t* der, uint32_t len, KxAsn1Node** out) {
    if (der == nullptr || len == 0 || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        Tree root;
        kx::der::Reader in(der, len, kx::der::kTreeLengthBytes);
        const uint32_t rc = parse_element(in, 1, root);
        if (rc != KX_OK) return rc;
        if (!in.end()) return KX_ERR_INVALID_DATA;
        *out = root.release();
        return KX_OK;
    });
}

uint32_t KxAsn1Encode(const KxAsn1Node* node, uint8_t* out, uint32_t* lenInOut) {
    if (node == nullptr || lenInOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        const uint64_t size = encoded_size(node);
        if (size > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
        using kx::out::Rule;
        const kx::out::Slot slot =
            kx::out::reserve(out, lenInOut, size, Rule::KeepLengthWhenShort | Rule::LengthOnSuccess);
        if (slot.rc != KX_OK) return slot.rc;
        const uint32_t rc = walk_encode(node, slot.data, size);  // a query checks the tree only
        if (rc == KX_OK) slot.written(size);
        return rc;
    });
}

uint32_t KxAsn1NewNode(uint16_t tag, const uint8_t* content, uint32_t len, KxAsn1Node** out) {
    if (content == nullptr && len > 0) return KX_ERR_INVALID_PARAMETER;
    return kx::asn1::new_node(tag, {{content, len}}, out);
}

uint32_t KxAsn1AddChild(KxAsn1Node* parent, KxAsn1Node* child) {
    if (parent == nullptr || parent->constructed == 0 || check_root(child) != KX_OK ||
        is_ancestor_or_self(child, parent))
        return KX_ERR_INVALID_PARAMETER;
    if (!growth_fits(parent, encoded_size(child))) return KX_ERR_INVALID_LENGTH;
    link_child(parent, child);
    return KX_OK;
}

uint32_t KxAsn1GetChildren(const KxAsn1Node* node, KxAsn1Node** children, uint32_t* count) {
    if (node == nullptr || count == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::out::Listing<KxAsn1Node*> list(children, count);
    for (KxAsn1Node* c = node->firstChild; c != nullptr; c = c->next) list.add(c);
    return list.finish();
}

void KxAsn1Free(KxAsn1Node* node) {
    if (node == nullptr) return;
    if (node->parent != nullptr) unlink_child(node);
    // The nodes still to free form one list through `next`: each node's
    // children are spliced in front of the rest before it is freed.
    node->next = nullptr;
    KxAsn1Node* todo = node;
    while (todo != nullptr) {
        KxAsn1Node* n = todo;
        todo = n->next;
        if (n->firstChild != nullptr) {
            KxAsn1Node* last = n->firstChild;
            while (last->next != nullptr) last = last->next;
            last->next = todo;
            todo = n->firstChild;
        }
        if (n->content != nullptr) {
            kx::wipe(n->content, n->length);
            delete[] n->content;
        }
        delete n;
    }
}

uint32_t KxAsn1Wrap(uint16_t tag, KxAsn1Node** node) {
    if (node == nullptr || check_root(*node) != KX_OK) return KX_ERR_INVALID_PARAMETER;
    return KxAsn1NewPair(tag, nullptr, node);
}

uint32_t KxAsn1NewPair(uint16_t tag, KxAsn1Node** second, KxAsn1Node** first) {
    if (first == nullptr || check_root(*first) != KX_OK) return KX_ERR_INVALID_PARAMETER;
    if (second != nullptr && (check_root(*second) != KX_OK || *second == *first))
        return KX_ERR_INVALID_PARAMETER;
    if (!kx::der::tag_is_valid(tag) || !kx::der::tag_is_constructed(tag)) return KX_ERR_INVALID_PARAMETER;
    const uint64_t content = encoded_size(*first) + (second != nullptr ? encoded_size(*second) : 0);
    if (content > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    return kx::guarded([&]() -> uint32_t {
        Tree pair = make_node(tag, true);
        link_child(pair.get(), *first);
        if (second != nullptr) {
            link_child(pair.get(), *second);
            *second = nullptr;
        }
        *first = pair.release();
        return KX_OK;
    });
}

uint32_t KxAsn1GetInt(const KxAsn1Node* node, int32_t* value) {
    if (node == nullptr || value == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (node->tag != kx::der::Tag::kInteger || node->constructed != 0 || node->length > 4 ||
        !kx::der::small_integer_value(kx::asn1::content(node), *value))
        return KX_ERR_INVALID_DATA;
    return KX_OK;
}

namespace kx::asn1 {

uint32_t new_node(uint16_t tag, Parts parts, KxAsn1Node** out) {
    if (out == nullptr || !kx::der::tag_is_valid(tag)) return KX_ERR_INVALID_PARAMETER;
    uint64_t len = 0;
    for (const auto& p : parts) len += p.size();
    const bool constructed = kx::der::tag_is_constructed(tag);
    if ((constructed && len > 0) || len > UINT32_MAX) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        Tree n = make_node(tag, constructed);
        if (len > 0) {
            n->content = new uint8_t[len];
            size_t pos = 0;
            for (const auto& p : parts) {
                if (!p.empty()) std::memcpy(n->content + pos, p.data(), p.size());
                pos += p.size();
            }
        }
        set_length(n.get(), static_cast<uint32_t>(len));
        *out = n.release();
        return KX_OK;
    });
}

const KxAsn1Node* child(const KxAsn1Node* node, unsigned i) noexcept {
    if (node == nullptr) return nullptr;
    const KxAsn1Node* c = node->firstChild;
    while (c != nullptr && i-- > 0) c = c->next;
    return c;
}

}  // namespace kx::asn1
