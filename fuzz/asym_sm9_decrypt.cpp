// Fuzz target: SM9 decryption of an untrusted ciphertext for the standard
// example's receiver. The first byte picks the cipher (0 the KDF stream,
// 1 SM4-ECB, 2 SM4-CBC, 3 the refused type 1); the rest is C1 ‖ C3 ‖ C2.
// The plaintext buffer may be written only on success.
#include <kxcommon/sm9.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sm9_fixture.h"

namespace {

struct Keys {
    uint8_t de[128];
    Keys() {
        std::vector<uint8_t> ke = sm9fuzz::unhex(sm9fuzz::kEncKey);
        sm9fuzz::must(KxSM9GenUserEncKey(3, ke.data(), "Bob", de));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    if (size < 1 || size > 4096) return 0;
    const int mode = data[0] & 3;
    const int32_t type = mode == 0 ? KX_SM9_CIPHER_STREAM : mode == 3 ? 1 : KX_SM9_CIPHER_SM4;
    const uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto cLen = static_cast<int32_t>(size - 1);
    std::vector<uint8_t> cipher(data + 1, data + size);  // exact size: reads past it are caught
    std::vector<uint8_t> msg(size, 0xA5);
    int32_t msgLen = -1;
    uint32_t rc = KxSM9Dec(keys.de, "Bob", cipher.data(), cLen, type, mode == 2, mode == 2 ? iv : nullptr, 16,
                           32, msg.data(), &msgLen);
    if (rc == KX_SM9_OK) {
        if (msgLen != cLen - 96) std::abort();
        return 0;
    }
    for (uint8_t b : msg)
        if (b != 0xA5) std::abort();
    switch (rc) {
        case KX_SM9_ERR_ARGUMENT:  // shorter than C1 ‖ C3
        case KX_SM9_ERR_C1_POINT:
        case KX_SM9_ERR_C3:
        case KX_SM9_ERR_BLOCK_LENGTH:
        case KX_SM9_ERR_CIPHER_TYPE:
            break;
        default:
            std::abort();
    }
    return 0;
}
