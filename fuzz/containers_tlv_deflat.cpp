// Fuzz target: the TLV parser with the built-in codec. Whatever parses must
// serialise, parse again to an equal tree and serialise to the same bytes;
// whatever does not parse must leave nothing behind.
#include <cstdint>
#include <cstdlib>

#include "tlv_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const KX_TLV_OPS* ops = kxfuzz::builtin_codec();
    const uint8_t none = 0;
    const uint8_t* in = size > 0 ? data : &none;
    const auto len = static_cast<uint32_t>(size);

    KX_TLV_NODE* one = nullptr;
    if (KxTlvNewOneNode(ops, in, len, &one) == KX_OK) {
        if (one->headerLength + uint64_t{one->length} > size + 8) std::abort();
        KxTlvTreeFree(&one);
    } else if (one != nullptr) {
        std::abort();
    }

    KX_TLV_NODE* tree = nullptr;
    if (KxTlvTreeDeflat(ops, in, len, &tree) != KX_OK) {
        if (tree != nullptr) std::abort();
        return 0;
    }
    kxfuzz::expect_reads_back(ops, tree);
    KxTlvTreeFree(&tree);
    return 0;
}
