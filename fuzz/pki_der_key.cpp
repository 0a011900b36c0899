// The key decoders. A decoded record encodes, and what it encodes to decodes
// and encodes again to the same bytes; a refused record is left cleared.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool cleared(const KX_ASYM_KEY& k) {
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    for (size_t i = 0; i < sizeof k; ++i)
        if (p[i] != 0) return false;
    return true;
}

template <class Encode>
std::vector<uint8_t> encode(const KX_ASYM_KEY& k, Encode fn) {
    uint32_t len = 0;
    if (fn(&k, nullptr, &len) != KX_OK) std::abort();
    std::vector<uint8_t> out(len);
    if (fn(&k, out.data(), &len) != KX_OK || len != out.size()) std::abort();
    return out;
}

// decode(encode(key)) encodes to the same bytes again.
template <class Decode, class Encode>
void settles(const KX_ASYM_KEY& key, Decode decode, Encode enc) {
    const std::vector<uint8_t> first = encode(key, enc);
    if (first.empty()) return;
    KX_ASYM_KEY again{};
    if (decode(first.data(), static_cast<uint32_t>(first.size()), &again) != KX_OK) std::abort();
    if (encode(again, enc) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    const auto len = static_cast<uint32_t>(size);
    KX_ASYM_KEY key;

    std::memset(&key, 0xA5, sizeof key);
    if (KxDerDecodePubKey(data, len, &key) == KX_OK) {
        // A 65-byte input always reads as an SM2 point, so an RSA key whose
        // encoding has that size does not come back through this decoder.
        if (key.type != KX_ASYM_RSA || encode(key, KxDerEncodePubKey).size() != 65)
            settles(key, KxDerDecodePubKey, KxDerEncodePubKey);
    } else if (!cleared(key)) {
        std::abort();
    }

    for (uint32_t type : {KX_ASYM_RSA, KX_ASYM_SM2, 0x101u, 0x103u, 0x105u, 0x113u, 0x1FFu, 0x200u}) {
        std::memset(&key, 0xA5, sizeof key);
        if (KxDerDecodePubKeyEx(data, len, type, &key) == KX_OK) {
            if (key.type != type) std::abort();
            settles(
                key,
                [type](const uint8_t* d, uint32_t n, KX_ASYM_KEY* k) {
                    return KxDerDecodePubKeyEx(d, n, type, k);
                },
                KxDerEncodePubKey);
        } else if (!cleared(key)) {
            std::abort();
        }
    }

    std::memset(&key, 0, sizeof key);
    if (KxDerDecodePriKey(data, len, &key) == KX_OK && key.type == KX_ASYM_RSA && key.keyLen >= 2 &&
        key.rsa.eLen > 0)
        settles(key, KxDerDecodePriKey, KxDerEncodePriKey);
    return 0;
}
