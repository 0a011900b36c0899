// The ASN.1 tree parser. Whatever parses must encode to the announced size,
// parse again and encode to the same bytes; the readers that walk trees
// (children, small INTEGERs, OID text and table, AlgorithmIdentifiers,
// public keys and signature values) run
// over every node.
#include <cstdlib>
#include <vector>

#include "pki/asn1/asn1.h"

namespace {

std::vector<uint8_t> encode(const KxAsn1Node* n) {
    uint32_t len = 0;
    if (KxAsn1Encode(n, nullptr, &len) != KX_OK) std::abort();
    std::vector<uint8_t> out(len);
    if (KxAsn1Encode(n, out.data(), &len) != KX_OK || len != out.size()) std::abort();
    return out;
}

void read_node(const KxAsn1Node* n) {
    uint32_t count = 0;
    if (KxAsn1GetChildren(n, nullptr, &count) != KX_OK) std::abort();
    KxAsn1Node* two[2];
    uint32_t cap = 2;
    const uint32_t rc = KxAsn1GetChildren(n, two, &cap);
    if (cap != count || (rc == KX_OK) != (count <= 2)) std::abort();
    int32_t v;
    (void)KxAsn1GetInt(n, &v);
    char text[KX_ASN1_OID_BUFFER];
    (void)KxAsn1OidToText(n, text, sizeof text);
    uint32_t alg, hashId;
    (void)KxAsn1OidToAlg(n, &alg, &hashId);
    (void)KxAsn1ReadAlgId(n, &alg, &hashId);
    (void)KxAsn1ReadKeyAlgId(n, &alg);
    KX_ASYM_KEY key;
    (void)KxAsn1ReadSpki(n, &key);
    uint8_t sig[2 * 257];
    for (uint32_t type : {KX_ASYM_RSA, KX_ASYM_SM2, 0x105u, 0u}) {
        (void)KxAsn1ReadPublicKeyBits(n, type, &key);
        uint32_t sigLen = sizeof sig;
        (void)KxAsn1ReadSigValue(n, type, sig, &sigLen);
    }
}

// Visits every node without recursion.
void walk(const KxAsn1Node* root) {
    std::vector<const KxAsn1Node*> todo{root};
    while (!todo.empty()) {
        const KxAsn1Node* n = todo.back();
        todo.pop_back();
        if (n->parent != nullptr && n->parent->constructed == 0) std::abort();
        read_node(n);
        for (const KxAsn1Node* c = n->firstChild; c != nullptr; c = c->next) todo.push_back(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    kx::asn1::Tree tree;
    if (KxAsn1Parse(data, static_cast<uint32_t>(size), &tree.node) != KX_OK) {
        if (tree) std::abort();
        return 0;
    }
    const std::vector<uint8_t> der = encode(tree.get());
    if (der.size() > size) std::abort();  // the shortest forms never grow
    kx::asn1::Tree back;
    if (KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &back.node) != KX_OK) std::abort();
    if (encode(back.get()) != der) std::abort();
    walk(tree.get());
    return 0;
}
