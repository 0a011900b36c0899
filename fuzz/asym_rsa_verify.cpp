// RSA verification and the raw operations on untrusted moduli, exponents,
// signatures and expected values: no crash, and an accepted signature
// really opens to the expected block.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Input: selector (modulus length, eLen, expected length), then n, e, sig
// and expected; missing bytes are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const uint32_t kLens[] = {128, 256, 512};
    const uint32_t len = kLens[data[0] % 3];
    const uint32_t eLen = data[1] % 6;  // 0 and 5 are refused
    const uint32_t expectedLen = data[2] % (len + 2);
    std::vector<uint8_t> in(2 * len + 4 + len + 2, 0);
    std::memcpy(in.data(), data + 3, std::min(size - 3, in.size()));
    const uint8_t* n = in.data();
    const uint8_t* e = n + len;
    const uint8_t* sig = e + 4;
    const uint8_t* expected = sig + len;
    const uint32_t rc = KxRsaVerify(len, n, e, eLen, expected, expectedLen, sig, len);
    if (rc == KX_OK) {
        std::vector<uint8_t> em(len);
        if (KxRsaPubKeyDec(len, n, e, eLen, sig, em.data()) != KX_OK || em[0] != 0 || em[1] != 1 ||
            std::memcmp(em.data() + len - expectedLen, expected, expectedLen) != 0)
            std::abort();
    }
    std::vector<uint8_t> out(len);
    KxRsaEnc(len, n, e, eLen, sig, out.data());
    KxRsaDecD(len, n, e, sig, out.data());
    return 0;
}
