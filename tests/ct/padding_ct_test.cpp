// Padding removal on secret blocks: PKCS#1 type 2 (the block of an RSA
// decryption) and PKCS#5/#7 (a decrypted message) look at every byte the
// same way whatever the block holds; only the verdict, with the length it
// hands out, steers the code.
#include <gtest/gtest.h>
#include <kxcommon/padding.h>
#include <kxcommon/types.h>

#include <cstdint>
#include <vector>

#include "ct.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Removed {
    uint32_t rc;
    uint32_t len;
    Bytes out;
};

Removed remove_secret(Bytes block, uint32_t type, uint32_t b) {
    Removed r{0, 0, Bytes(block.size(), 0xEE)};
    r.len = static_cast<uint32_t>(r.out.size());
    kxt::ct::secret(block.data(), block.size());
    r.rc = KxPaddingRemove(block.data(), static_cast<uint32_t>(block.size()), type, b, r.out.data(), &r.len);
    kxt::ct::reveal(&r.rc, sizeof r.rc);
    kxt::ct::reveal(&r.len, sizeof r.len);
    kxt::ct::reveal(r.out.data(), r.out.size());
    return r;
}

TEST(ConstantTime, Pkcs1Type2Removal) {
    auto block = [](uint32_t dataLen, uint8_t first, uint8_t type) {
        Bytes b(128, 0x5A);
        b[0] = first;
        b[1] = type;
        b[128 - dataLen - 1] = 0;
        for (uint32_t i = 0; i < dataLen; ++i) b[128 - dataLen + i] = static_cast<uint8_t>(i);
        return b;
    };
    const struct {
        Bytes block;
        uint32_t rc;
        uint32_t len;
    } cases[] = {
        {block(16, 0, 2), KX_OK, 16},
        {block(100, 0, 2), KX_OK, 100},
        {block(0, 0, 2), KX_ERR_INVALID_DATA, 0},  // the separator must precede the last byte
        {block(16, 1, 2), KX_ERR_INVALID_DATA, 0},
        {block(16, 0, 1), KX_ERR_INVALID_DATA, 0},
        {Bytes(128, 0x5A), KX_ERR_INVALID_DATA, 0},  // no separator
    };
    for (const auto& c : cases) {
        Removed r = remove_secret(c.block, KX_PAD_PKCS1_TYPE2, 128);
        EXPECT_EQ(c.rc, r.rc);
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.len, r.len);
            EXPECT_EQ(Bytes(c.block.end() - c.len, c.block.end()),
                      Bytes(r.out.begin(), r.out.begin() + c.len));
        }
    }
}

TEST(ConstantTime, Pkcs5Removal) {
    std::vector<uint32_t> ks = {1, 7, 16, 0, 17};
    if (kxt::ct::full()) {
        ks.clear();
        for (uint32_t k = 0; k < 256; ++k) ks.push_back(k);
    }
    for (uint32_t k : ks) {
        Bytes block(32, 0x33);
        for (uint32_t i = 0; i < k && i < 32; ++i) block[31 - i] = static_cast<uint8_t>(k);
        block[31] = static_cast<uint8_t>(k);  // also for k = 0
        Removed r = remove_secret(block, KX_PAD_PKCS5, 16);
        if (k >= 1 && k <= 16) {
            EXPECT_EQ(KX_OK, r.rc) << k;
            EXPECT_EQ(32 - k, r.len);
        } else {
            EXPECT_EQ(KX_ERR_INVALID_DATA, r.rc) << k;
        }
    }
    // a pad byte that differs is seen, wherever it is
    Bytes block(32, 0x08);
    block[26] = 0x07;
    EXPECT_EQ(KX_ERR_INVALID_DATA, remove_secret(block, KX_PAD_PKCS5, 16).rc);
}

}  // namespace
