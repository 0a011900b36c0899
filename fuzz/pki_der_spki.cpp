// SubjectPublicKeyInfo readers: what the tree reader accepts the flat reader
// accepts with the same record, and a record read rebuilds into an SPKI
// whose reading settles to the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pki/asn1/asn1.h"

namespace {

std::vector<uint8_t> encode(const KxAsn1Node* n) {
    uint32_t len = 0;
    if (KxAsn1Encode(n, nullptr, &len) != KX_OK) std::abort();
    std::vector<uint8_t> out(len);
    if (KxAsn1Encode(n, out.data(), &len) != KX_OK) std::abort();
    return out;
}

// Our SPKI for a key; empty when the builders refuse it.
std::vector<uint8_t> build(const KX_ASYM_KEY& key) {
    kx::asn1::Tree algId, bits;
    if (KxAsn1NewKeyAlgId(key.type, 0, &algId.node) != KX_OK) return {};
    if (KxAsn1NewPublicKey(&key, &bits.node) != KX_OK) return {};
    if (key.type == KX_ASYM_RSA) {
        const std::vector<uint8_t> rsa = encode(bits.get());
        bits.reset();
        if (KxAsn1NewBitString(rsa.data(), static_cast<uint32_t>(rsa.size()), &bits.node) != KX_OK)
            std::abort();
    }
    if (KxAsn1NewPair(0x30, &bits.node, &algId.node) != KX_OK) std::abort();
    return encode(algId.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    const auto len = static_cast<uint32_t>(size);
    KX_ASYM_KEY flat;
    const uint32_t flatRc = KxDerReadSpki(data, len, &flat);

    kx::asn1::Tree spki;
    KX_ASYM_KEY fromTree;
    if (KxAsn1Parse(data, len, &spki.node) == KX_OK && KxAsn1ReadSpki(spki.get(), &fromTree) == KX_OK) {
        if (flatRc != KX_OK || std::memcmp(&flat, &fromTree, sizeof flat) != 0) std::abort();
    }
    if (flatRc != KX_OK) return 0;

    const std::vector<uint8_t> first = build(flat);
    if (first.empty()) return 0;
    KX_ASYM_KEY again;
    if (KxDerReadSpki(first.data(), static_cast<uint32_t>(first.size()), &again) != KX_OK) std::abort();
    if (build(again) != first) std::abort();
    return 0;
}
