// HMAC with a secret key over secret data, as OpenSSL computes it.
#include <gtest/gtest.h>
#include <kxcommon/hash.h>
#include <kxcommon/hmac.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "ct.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The expected MAC is computed with OpenSSL while key and data are still unmarked. Only then are
// both buffers marked secret and KxHmac run on them, so the marks cover just that call.
TEST(ConstantTime, Hmac) {
    struct Hash {
        uint32_t id;
        const EVP_MD* md;
    };
    std::vector<Hash> hashes = {{KX_HASH_SHA256, EVP_sha256()}, {KX_HASH_SM3, EVP_sm3()}};
    if (kxt::ct::full()) {  // not SHA-3: its HMAC block is the registry's 64, not OpenSSL's rate
        hashes.insert(hashes.end(), {{KX_HASH_MD5, EVP_md5()},
                                     {KX_HASH_SHA1, EVP_sha1()},
                                     {KX_HASH_SHA384, EVP_sha384()},
                                     {KX_HASH_SHA512, EVP_sha512()}});
    }
    for (const auto& h : hashes) {
        // 200 bytes exceeds even the 128-byte block of SHA-384 and SHA-512, so that key is hashed
        // first for every entry, while the 16-byte key is padded.
        for (size_t keyLen : {size_t{16}, size_t{200}}) {  // shorter and longer than a block
            Bytes key(keyLen), data(300);
            for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 5);
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
            unsigned int want = 0;
            Bytes expected(EVP_MAX_MD_SIZE);
            HMAC(h.md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), expected.data(),
                 &want);
            expected.resize(want);

            // 64 bytes hold the longest MAC in the list, SHA-512's. The length goes in as the
            // capacity and comes back as the MAC size, 32 for SHA-256.
            Bytes mac(64);
            uint32_t len = static_cast<uint32_t>(mac.size());
            kxt::ct::secret(key.data(), key.size());
            kxt::ct::secret(data.data(), data.size());
            uint32_t rc = KxHmac(h.id, key.data(), static_cast<uint32_t>(key.size()), data.data(),
                                 static_cast<uint32_t>(data.size()), mac.data(), &len);
            // The comparison below branches on the MAC bytes, so they have to be revealed first.
            kxt::ct::reveal(mac.data(), mac.size());
            ASSERT_EQ(KX_OK, rc);
            mac.resize(len);
            EXPECT_EQ(expected, mac);
        }
    }
}

}  // namespace
