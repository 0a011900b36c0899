// The containers in the tool: `kx tlv` shows or re-encodes a TLV sequence,
// and self-tests of the byte array, the list and the TLV codec.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

// Owns a built-in codec and a parsed tree.
struct Parsed {
    kx::Holder<KX_TLV_OPS, KxTlvDeinit> ops;
    kx::Holder<KX_TLV_NODE, KxTlvTreeFree> tree;
    uint32_t parse(const Bytes& in) {
        uint32_t rc = KxTlvInit(nullptr, nullptr, nullptr, ops.out());
        if (rc != KX_OK) return rc;
        const uint8_t none = 0;
        return KxTlvTreeDeflat(ops.get(), in.empty() ? &none : in.data(), static_cast<uint32_t>(in.size()),
                               tree.out());
    }
    bool flat(Bytes& out) const {
        uint32_t len = 0;
        if (KxTlvTreeFlat(ops.get(), tree.get(), nullptr, &len) != KX_OK) return false;
        out.resize(len);
        return KxTlvTreeFlat(ops.get(), tree.get(), out.data(), &len) == KX_OK;
    }
};

std::string tag_text(uint32_t tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, tag > 0xFF ? "%04X" : "%02X", tag);
    return buf;
}

// One line per node, children indented under their parent, down to
// kMaxDepth levels. The walk keeps its place with the parent links, so deep
// trees need no recursion.
bool show(const KX_TLV_NODE* n) {
    unsigned depth = 0;
    while (n != nullptr) {
        const std::string indent(2 * size_t{depth}, ' ');
        if (n->child != nullptr) {
            std::printf("%s%s (%u bytes)\n", indent.c_str(), tag_text(n->tag).c_str(), n->length);
            if (depth + 1 >= kMaxDepth)
                return refuse("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
            n = n->child;
            ++depth;
            continue;
        }
        std::printf("%s%s: %s\n", indent.c_str(), tag_text(n->tag).c_str(),
                    to_hex(n->value, n->length, true).c_str());
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            --depth;
        }
        if (n != nullptr) n = n->next;
    }
    return true;
}

int run_tlv(const Args& args) {
    auto opts = parse_options(args, {"-x", "-in"}, {"-r"});
    if (!opts) return kExitUsage;
    std::optional<Bytes> in;
    if (auto text = opts->get("-x")) {
        if (!opts->positional.empty() || opts->get("-in"))
            return fail(kExitUsage, "tlv takes -x HEX or one FILE");
        in = from_hex(*text);
        if (!in) return fail(kExitUsage, "-x needs hex text");
    } else {
        const auto path = input_path(*opts);
        if (!path) return kExitUsage;
        in = read_all(*path);
        if (!in) return kExitFailed;
    }
    if (in->size() > UINT32_MAX) return fail(kExitFailed, "input too large");
    Parsed p;
    if (p.parse(*in) != KX_OK) return fail(kExitFailed, "not a valid TLV sequence");
    if (!opts->has("-r")) return show(p.tree.get()) ? 0 : kExitFailed;
    Bytes out;
    if (!p.flat(out)) return fail(kExitFailed, "cannot serialise the tree");
    return write_all("-", to_hex(out, true) + "\n") ? 0 : kExitFailed;
}

bool kat_array() {
    kx::Holder<KX_ARRAY, KxArrayReleaseEx> a;
    return KxArrayInit(a.out()) == KX_OK && KxArrayAppend(a.get(), "ab", 2) == KX_OK &&
           KxArrayAppend(a.get(), "cd", 2) == KX_OK && KxArrayRemoveData(a.get(), 1, 1) == KX_OK &&
           KxArrayGetCount(a.get()) == 1 &&
           std::strcmp(reinterpret_cast<const char*>(KxArrayGetData(a.get())), "acd") == 0;
}

bool kat_list() {
    static const int keys[] = {5, 3, 5, 9};
    auto compare = [](const void* stored, const void* key) {
        return *static_cast<const int*>(stored) - *static_cast<const int*>(key);
    };
    kx::Holder<KX_LIST, KxListRelease> l;
    if (KxListInit(l.out(), nullptr, nullptr, compare) != KX_OK) return false;
    bool ok = true;
    for (const int& k : keys) ok = ok && KxListAddAscend(l.get(), const_cast<int*>(&k)) == KX_OK;
    const void* expect[] = {&keys[1], &keys[0], &keys[2], &keys[3]};
    void* cur = nullptr;
    for (const void* e : expect) ok = ok && KxListGetNext(l.get(), cur, &cur) == KX_OK && cur == e;
    return ok && KxListGetNext(l.get(), cur, &cur) == KX_ERR_END_OF_LIST;
}

bool kat_tlv() {
    Parsed p;
    Bytes out;
    return p.parse({0x6F, 0x05, 0x84, 0x03, 0xA0, 0x00, 0x01}) == KX_OK && p.flat(out) &&
           to_hex(out, true) ==
               "6F8300000884830000"
               "03A00001";
}

}  // namespace

KX_COMMAND(tlv, "tlv [-r] (-x HEX | -in FILE | FILE)", run_tlv);
KX_SELFTEST(array, 25, "byte array", kat_array);
KX_SELFTEST(list, 25, "linked list", kat_list);
KX_SELFTEST(tlv, 25, "TLV codec", kat_tlv);

}  // namespace kxtool
