// The key-container decoders: PKCS#8 (an encrypted one without a password
// is refused before any key derivation), SEC 1 ECPrivateKey and
// SubjectPublicKeyInfo. A refused input leaves the record cleared and gets
// a code of the documented set; a decoded record encodes, and its encoding
// decodes to the same record.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Decode = uint32_t (*)(const uint8_t*, uint32_t, KX_ASYM_KEY*);
using Encode = uint32_t (*)(const KX_ASYM_KEY*, uint8_t*, uint32_t*);

bool cleared(const KX_ASYM_KEY& k) {
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    for (size_t i = 0; i < sizeof k; ++i)
        if (p[i] != 0) return false;
    return true;
}

uint32_t pkcs8(const uint8_t* d, uint32_t n, KX_ASYM_KEY* k) { return KxDerDecodePkcs8(d, n, nullptr, k); }

void check(const uint8_t* data, uint32_t len, Decode decode, Encode encode) {
    KX_ASYM_KEY key;
    std::memset(&key, 0xA5, sizeof key);
    const uint32_t rc = decode(data, len, &key);
    if (rc != KX_OK) {
        if (!cleared(key)) std::abort();
        if (rc != KX_ERR_INVALID_DATA && rc != KX_ERR_NOT_SUPPORTED && rc != KX_ERR_INVALID_PARAMETER)
            std::abort();
        return;
    }
    uint32_t outLen = 0;
    if (encode(&key, nullptr, &outLen) != KX_OK) std::abort();
    std::vector<uint8_t> out(outLen);
    if (encode(&key, out.data(), &outLen) != KX_OK || outLen != out.size()) std::abort();
    KX_ASYM_KEY again;
    std::memset(&again, 0x5A, sizeof again);
    if (decode(out.data(), outLen, &again) != KX_OK || std::memcmp(&key, &again, sizeof key) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    const auto len = static_cast<uint32_t>(size);
    check(data, len, pkcs8, KxDerEncodePkcs8);
    check(data, len, KxDerDecodeEcPriKey, KxDerEncodeEcPriKey);
    check(data, len, KxDerDecodeSpki, KxDerEncodeSpki);
    return 0;
}
