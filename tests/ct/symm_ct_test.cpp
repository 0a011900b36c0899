// The block-cipher MAC and the streaming context's padding check on secret
// data. The AES-NI path is the constant-time one (the table-driven ciphers
// are not), so the checks run where the CPU has it; under valgrind, whose
// emulated CPU has AES-NI, they always do.
#include <gtest/gtest.h>
#include <kxcommon/symm.h>

#include <cstdint>
#include <vector>

#include "ct.h"
#include "internal/cpu.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kKey(16, 0x2B), kIv(16, 0x01);

// KxSymmMac with AES-128 over secret data, and the key secret too when asked.
void mac_over_secret(bool keyToo) {
    if (!kx::cpu::has(kx::cpu::kAesNi)) GTEST_SKIP() << "no AES-NI: the portable AES is table-driven";
    Bytes key = kKey, data(45, 0x77), mac(4), again(4);
    uint32_t len = 4;
    ASSERT_EQ(KX_OK, KxSymmMac(KX_SYMM_AES128, key.data(), kIv.data(), data.data(), 45, again.data(), &len));
    kxt::ct::secret(data.data(), data.size());
    if (keyToo) kxt::ct::secret(key.data(), key.size());
    len = 4;
    uint32_t rc = KxSymmMac(KX_SYMM_AES128, key.data(), kIv.data(), data.data(), 45, mac.data(), &len);
    kxt::ct::reveal(mac.data(), mac.size());
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(again, mac);
}

TEST(ConstantTime, BlockCipherMacOverSecretData) { mac_over_secret(false); }

// The same with the key secret: the AES-NI key expansion
// (AESKEYGENASSIST/AESIMC) reads no table with it.
TEST(ConstantTime, BlockCipherMacWithSecretKey) { mac_over_secret(true); }

// Decrypts a padded message whose plaintext is secret (the ciphertext is
// marked, and AES-NI keeps it so): the last byte decides the verdict and
// the length, nothing else.
TEST(ConstantTime, StreamingPaddingCheck) {
    if (!kx::cpu::has(kx::cpu::kAesNi)) GTEST_SKIP() << "no AES-NI: the portable AES is table-driven";
    for (uint32_t plainLen : {5u, 16u, 31u}) {
        Bytes plain(plainLen, 0x61), cipher(48), back(48);
        uint32_t cLen = static_cast<uint32_t>(cipher.size());
        KX_SYMM_CTX* ctx = nullptr;
        ASSERT_EQ(KX_OK, KxSymmCipherInit(0, KX_SYMM_AES128, 16, kKey.data(), 16, kIv.data(), 16,
                                          KX_SYMM_MODE_CBC, 1, &ctx));
        ASSERT_EQ(KX_OK, KxSymmCipherOperation(ctx, 1, cipher.data(), &cLen, plain.data(), plainLen));
        kxt::ct::secret(cipher.data(), cLen);
        uint32_t mLen = static_cast<uint32_t>(back.size());
        uint32_t rc = KxSymmCipherOperation(ctx, 0, back.data(), &mLen, cipher.data(), cLen);
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(&mLen, sizeof mLen);
        kxt::ct::reveal(back.data(), back.size());
        KxSymmCipherRelease(ctx);
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + mLen));
    }
}

}  // namespace
