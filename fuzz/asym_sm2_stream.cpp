// Streaming SM2 encryption from an untrusted caller-held state: no crash,
// a refused or queried call leaves the state as it was, and a refused call
// writes nothing.
#include <vector>

#include "sm2_fixture.h"

// Input: the 176-byte state, a flags byte (bit 0: final), then the chunk;
// missing state bytes are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 176 + 1 + 1024) return 0;
    static const KX_ASYM_KEY key = sm2fuzz::annex_key();
    KX_SM2_ENC_STATE st;
    std::memset(&st, 0, sizeof st);
    std::memcpy(&st, data, std::min(size, sizeof st));
    const uint32_t final = size > 176 ? data[176] & 1 : 1;
    const uint8_t* chunk = size > 177 ? data + 177 : data;
    const auto len = static_cast<uint32_t>(size > 177 ? size - 177 : 0);
    const KX_SM2_ENC_STATE before = st;
    uint32_t need = 0;
    uint32_t rc = KxSm2EncEx(key.sm2.x, key.sm2.y, final, &st, chunk, len, nullptr, &need);
    if (std::memcmp(&before, &st, sizeof st) != 0) std::abort();
    if (rc != KX_OK) return 0;
    std::vector<uint8_t> out(need + 1, 0xA5);
    uint32_t outLen = need + 1;
    rc = KxSm2EncEx(key.sm2.x, key.sm2.y, final, &st, chunk, len, out.data(), &outLen);
    if (rc != KX_OK || outLen != need || out[need] != 0xA5 || st.started != 1 || st.hash.blockLen >= 64)
        std::abort();
    return 0;
}
