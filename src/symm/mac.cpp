// The 4-byte block-cipher MAC: CBC-MAC with ISO/IEC 9797-1 padding method 2,
// or the retail MAC for two-key triple DES.
#include <kxcommon/symm.h>

#include <array>
#include <cstring>

#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"

KX_API uint32_t KxSymmMac(uint32_t symmId, const void* key, const void* iv, const void* data,
                          uint32_t dataLen, void* macOut, uint32_t* macLenInOut) {
    uint32_t block = 0;
    if (KxSymmGetInfo(symmId, &block, nullptr) != KX_OK) return KX_ERR_INVALID_PARAMETER;
    if (key == nullptr || iv == nullptr || data == nullptr || macOut == nullptr || macLenInOut == nullptr ||
        dataLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    constexpr uint32_t kMacLen = 4;
    // Checked before the work; the length is stored once the MAC is written.
    const kx::out::Slot slot = kx::out::reserve(macOut, macLenInOut, kMacLen, kx::out::Rule::LengthOnSuccess);
    if (!slot) return slot.rc;
    return kx::guarded([&]() -> uint32_t {
        // Single DES and two-key triple DES chain with single DES under K1;
        // the last unit then goes through the identifier itself, which for
        // two-key triple DES makes the retail MAC.
        const bool desChain = symmId == KX_SYMM_DES || symmId == KX_SYMM_3DES_2KEY;
        const uint32_t chainId = desChain ? KX_SYMM_DES : symmId;
        const uint32_t unit = block == 8 ? 8 : 16;
        const auto* bytes = static_cast<const uint8_t*>(data);

        kx::Wiped<std::array<uint8_t, 32>> chain;
        std::memcpy(chain->data(), iv, unit);
        const uint32_t tail = dataLen % unit;
        const uint32_t head = dataLen - tail;
        if (head > 0) {
            kx::SecureBytes scratch(head);
            uint32_t len = head;
            uint32_t rc = KxSymmEncCbc(chainId, key, chain->data(), bytes, head, scratch.data(), &len);
            if (rc != KX_OK) return rc;
            std::memcpy(chain->data(), scratch.data() + head - unit, unit);
        }
        for (uint32_t i = 0; i < tail; ++i) (*chain)[i] ^= bytes[head + i];
        (*chain)[tail] ^= 0x80;
        uint32_t len = unit;
        uint32_t rc = KxSymmEncEcb(symmId, key, chain->data(), unit, chain->data(), &len);
        if (rc != KX_OK) return rc;
        std::memcpy(slot.data, chain->data(), kMacLen);
        slot.written(kMacLen);
        return KX_OK;
    });
}
