// SM2 decryption of untrusted ciphertexts, stated or detected layout, also
// through the dispatcher: no crash, nothing written unless it succeeds, and
// a detected layout is one of the two stated ones.
#include <vector>

#include "sm2_fixture.h"

// Input: layout selector (0 detect, 1, 2; others refused), then the ciphertext.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + 4096) return 0;
    static const KX_ASYM_KEY key = sm2fuzz::annex_key();
    const uint32_t layout = data[0] % 4;
    const uint8_t* c = data + 1;
    const auto len = static_cast<uint32_t>(size - 1);
    uint32_t need = 0;
    const uint32_t q = layout == 0 ? KxSm2Dec(key.sm2.d, c, len, nullptr, &need)
                                   : KxSm2DecWithMode(key.sm2.d, c, len, nullptr, &need, layout);
    if (q != KX_OK) {
        if (q != KX_ERR_INVALID_PARAMETER || (len > 96 && layout != 3)) std::abort();
        return 0;
    }
    if (need != len - 96) std::abort();
    std::vector<uint8_t> out(need + 1, 0xA5), seen(need + 1, 0xA5);
    uint32_t outLen = need + 1;
    const uint32_t rc = layout == 0 ? KxSm2Dec(key.sm2.d, c, len, out.data(), &outLen)
                                    : KxSm2DecWithMode(key.sm2.d, c, len, out.data(), &outLen, layout);
    if (rc != KX_OK && (rc != KX_ERR_INVALID_DATA || out != seen)) std::abort();
    if (rc == KX_OK && (outLen != need || out[need] != 0xA5)) std::abort();
    if (layout == 0) {
        // Detection finds what one of the stated layouts finds.
        std::vector<uint8_t> other(need);
        uint32_t otherLen = need;
        bool any = false;
        for (uint32_t l : {KX_SM2_C1C3C2, KX_SM2_C1C2C3}) {
            if (KxSm2DecWithMode(key.sm2.d, c, len, other.data(), &otherLen, l) == KX_OK &&
                std::equal(other.begin(), other.end(), out.begin()))
                any = true;
        }
        if (any != (rc == KX_OK)) std::abort();
        uint32_t dispatched = need;
        if (KxAsymDec(&key, c, len, other.data(), &dispatched) != rc) std::abort();
    }
    return 0;
}
