// Differential tests against OpenSSL EVP: every identifier, ECB and CBC,
// both directions, random keys, IVs and lengths, in place and out of place.
#include <cstring>

#include "symm/engines.h"
#include "symm_util.h"

namespace {

using kxt::Bytes;

TEST(SymmDiff, EveryCipherEveryModeMatchesOpenSsl) {
    kxt::Rng rng;
    for (const symmt::Cipher& c : symmt::software_ciphers()) {
        for (bool cbc : {false, true}) {
            // RC4 has no mode, and a CBC call with an IV is refused: the CBC
            // call without one is the stream cipher again.
            const bool rc4 = c.id == KX_SYMM_RC4;
            for (int trial = 0; trial < 12; ++trial) {
                SCOPED_TRACE(std::string(c.name) + (cbc ? " CBC" : " ECB") + " trial " +
                             std::to_string(trial));
                const Bytes key = rng.bytes(c.key);
                const Bytes iv = rng.bytes(c.block);
                // Lengths cross the CBC batch size; trial 0 is a single block.
                const size_t blocks = trial == 0 ? 1 : rng.range(1, trial < 10 ? 40 : 700);
                const Bytes pt = rng.bytes(blocks * c.block);
                const Bytes* ivp = (cbc && !rc4) ? &iv : nullptr;
                const Bytes expect = symmt::ossl_crypt(c.id, cbc && !rc4, true, key, ivp, pt);
                EXPECT_EQ(kxt::hex(expect), kxt::hex(symmt::kx_crypt(c.id, cbc, true, key, ivp, pt)));
                EXPECT_EQ(kxt::hex(pt), kxt::hex(symmt::kx_crypt(c.id, cbc, false, key, ivp, expect)));

                // In place: output == input.
                Bytes buf = pt;
                uint32_t len = static_cast<uint32_t>(buf.size());
                const void* ivArg = ivp != nullptr ? ivp->data() : nullptr;
                ASSERT_EQ(KX_OK,
                          cbc ? KxSymmEncCbc(c.id, key.data(), ivArg, buf.data(), len, buf.data(), &len)
                              : KxSymmEncEcb(c.id, key.data(), buf.data(), len, buf.data(), &len));
                EXPECT_EQ(expect, buf);
                ASSERT_EQ(KX_OK,
                          cbc ? KxSymmDecCbc(c.id, key.data(), ivArg, buf.data(), len, buf.data(), &len)
                              : KxSymmDecEcb(c.id, key.data(), buf.data(), len, buf.data(), &len));
                EXPECT_EQ(pt, buf);
            }
        }
    }
}

// The AES entry points pick AES-NI when present; the portable engine is
// compared with OpenSSL on its own here.
TEST(SymmDiff, PortableAesMatchesOpenSsl) {
    kxt::Rng rng;
    const uint32_t ids[] = {KX_SYMM_AES128, KX_SYMM_AES192, KX_SYMM_AES256};
    for (uint32_t id : ids) {
        for (bool cbc : {false, true}) {
            const size_t keyLen = id == KX_SYMM_AES128 ? 16 : id == KX_SYMM_AES192 ? 24 : 32;
            const Bytes key = rng.bytes(keyLen), iv = rng.bytes(16);
            const Bytes pt = rng.bytes(16 * rng.range(1, 60));
            const Bytes expect = symmt::ossl_crypt(id, cbc, true, key, &iv, pt);
            Bytes out(pt.size());
            kx::symm::aes_crypt(kx::symm::AesImpl::Portable, key.data(), keyLen, cbc, true, iv.data(),
                                pt.data(), out.data(), out.size());
            EXPECT_EQ(kxt::hex(expect), kxt::hex(out));
            kx::symm::aes_crypt(kx::symm::AesImpl::Portable, key.data(), keyLen, cbc, false, iv.data(),
                                out.data(), out.data(), out.size());
            EXPECT_EQ(pt, out);
        }
    }
}

// The MAC against CBC-MAC and the retail MAC computed with OpenSSL's
// primitives over the ISO/IEC 9797-1 method 2 padding.
TEST(SymmDiff, MacMatchesOpenSslPrimitives) {
    kxt::Rng rng;
    const uint32_t ids[] = {KX_SYMM_DES,    KX_SYMM_3DES_2KEY, KX_SYMM_3DES_3KEY, KX_SYMM_AES128,
                            KX_SYMM_AES192, KX_SYMM_AES256,    KX_SYMM_SM4,       KX_SYMM_RC2_128,
                            KX_SYMM_RC2_64, KX_SYMM_RC2_40};
    for (uint32_t id : ids) {
        uint32_t block = 0, keyLen = 0;
        ASSERT_EQ(KX_OK, KxSymmGetInfo(id, &block, &keyLen));
        for (size_t dataLen : {size_t{1}, size_t{block - 1}, size_t{block}, size_t{block + 1},
                               size_t{3 * block}, size_t{rng.range(1, 200)}}) {
            SCOPED_TRACE("id " + std::to_string(id) + " length " + std::to_string(dataLen));
            const Bytes key = rng.bytes(keyLen), iv = rng.bytes(block), data = rng.bytes(dataLen);
            const Bytes padded = symmt::pad_method2(data, block);
            Bytes expect;
            if (id == KX_SYMM_3DES_2KEY) {
                // Single-DES CBC under K1 up to the last unit, then EDE (K1, K2, K1).
                const Bytes k1(key.begin(), key.begin() + 8);
                Bytes x(iv);
                if (padded.size() > 8) {
                    const Bytes head(padded.begin(), padded.end() - 8);
                    const Bytes c = symmt::ossl_crypt(KX_SYMM_DES, true, true, k1, &iv, head);
                    x.assign(c.end() - 8, c.end());
                }
                for (size_t i = 0; i < 8; ++i) x[i] ^= padded[padded.size() - 8 + i];
                expect = symmt::ossl_crypt(KX_SYMM_3DES_2KEY, false, true, key, nullptr, x);
            } else {
                const Bytes c = symmt::ossl_crypt(id, true, true, key, &iv, padded);
                expect.assign(c.end() - block, c.end());
            }
            uint8_t mac[8] = {};
            uint32_t macLen = sizeof mac;
            ASSERT_EQ(KX_OK, KxSymmMac(id, key.data(), iv.data(), data.data(),
                                       static_cast<uint32_t>(data.size()), mac, &macLen));
            ASSERT_EQ(4u, macLen);
            EXPECT_EQ(kxt::hex(expect.data(), 4), kxt::hex(mac, 4));
        }
    }
}

}  // namespace
