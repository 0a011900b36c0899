// PKCS#10 request reading: every input gives one of the documented codes;
// a refused request leaves both key records zero; a request that reads
// fills a key of a known type, its DN text agrees with its length query,
// and asking for the second key changes neither the code nor the subject.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool is_zero(const KX_ASYM_KEY& k) {
    static const KX_ASYM_KEY kZero{};
    return std::memcmp(&k, &kZero, sizeof k) == 0;
}

bool known_key(const KX_ASYM_KEY& k) {
    if (k.type == KX_ASYM_RSA) return k.keyLen > 0 && k.keyLen <= sizeof k.rsa.n;
    if (k.type == KX_ASYM_SM2) return k.keyLen == 32;
    return (k.type & KX_ASYM_ECC) != 0 && k.keyLen == KxEccGetModLen(k.type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 13) return 0;
    const auto len = static_cast<uint32_t>(size);
    KX_ASYM_KEY key, key2;
    std::memset(&key, 0xA5, sizeof key);
    std::memset(&key2, 0xA5, sizeof key2);
    uint32_t dnLen = 0;
    const uint32_t rc = KxP10ParseRequest(data, len, &key, &key2, nullptr, &dnLen);
    const bool filled = rc == KX_OK || rc == KX_ERR_VERIFY_FAILED || rc == KX_ERR_NOT_SUPPORTED;
    if (!filled) {
        if (rc != KX_ERR_INVALID_DATA || !is_zero(key) || !is_zero(key2)) std::abort();
        return 0;
    }
    if (!known_key(key) || (!is_zero(key2) && !known_key(key2)) || dnLen == 0) std::abort();

    // The DN text by the length query: one short, then exactly.
    std::vector<char> dn(dnLen, '\x7F');
    uint32_t got = dnLen - 1;
    KX_ASYM_KEY again, again2;
    if (KxP10ParseRequest(data, len, &again, &again2, dn.data(), &got) != KX_ERR_BUFFER_TOO_SMALL ||
        got != dnLen)
        std::abort();
    if (KxP10ParseRequest(data, len, &again, &again2, dn.data(), &got) != rc || got != dnLen ||
        dn[dnLen - 1] != '\0' || std::memcmp(&key, &again, sizeof key) != 0 ||
        std::memcmp(&key2, &again2, sizeof key2) != 0)
        std::abort();

    // Without the second record: the same code and subject key.
    if (KxP10ParseRequest(data, len, &again, nullptr, nullptr, &got) != rc ||
        std::memcmp(&key, &again, sizeof key) != 0)
        std::abort();
    return 0;
}
