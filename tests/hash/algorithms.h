// The hash identifiers under test, with their OpenSSL names and vector files.
#pragma once

#include <kxcommon.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/ossl.h"
#include "testutil.h"

namespace kxt::hash {

struct Alg {
    uint32_t id;
    const char* name;     // as OpenSSL spells it; nullptr when OpenSSL lacks it
    const char* vectors;  // below tests/
    uint32_t digest;
    uint32_t state;
    uint32_t block;  // the Merkle–Damgård block, or the sponge rate
};

inline const std::vector<Alg>& engines() {
    static const std::vector<Alg> list = {
        {KX_HASH_MD5, "MD5", "hash/vectors/md5.txt", 16, 16, 64},
        {KX_HASH_SHA1, "SHA1", "hash/vectors/sha1.txt", 20, 20, 64},
        {KX_HASH_SHA256, "SHA256", "hash/vectors/sha256.txt", 32, 32, 64},
        {KX_HASH_SHA384, "SHA384", "hash/vectors/sha384.txt", 48, 64, 128},
        {KX_HASH_SHA512, "SHA512", "hash/vectors/sha512.txt", 64, 64, 128},
        {KX_HASH_SM3, "SM3", "hash/vectors/sm3.txt", 32, 32, 64},
        {KX_HASH_RIPEMD160, "RIPEMD160", "hash/vectors/ripemd160.txt", 20, 20, 64},
        {KX_HASH_SHA3_224, "SHA3-224", "hash/vectors/sha3-224.txt", 28, 200, 144},
        {KX_HASH_SHA3_256, "SHA3-256", "hash/vectors/sha3-256.txt", 32, 200, 136},
        {KX_HASH_SHA3_384, "SHA3-384", "hash/vectors/sha3-384.txt", 48, 200, 104},
        {KX_HASH_SHA3_512, "SHA3-512", "hash/vectors/sha3-512.txt", 64, 200, 72},
        {KX_HASH_KECCAK224, nullptr, "hash/vectors/keccak224.txt", 28, 200, 144},
        {KX_HASH_KECCAK256, nullptr, "hash/vectors/keccak256.txt", 32, 200, 136},
        {KX_HASH_KECCAK384, nullptr, "hash/vectors/keccak384.txt", 48, 200, 104},
        {KX_HASH_KECCAK512, nullptr, "hash/vectors/keccak512.txt", 64, 200, 72},
    };
    return list;
}

inline const Alg& alg(uint32_t id) {
    for (const Alg& a : engines())
        if (a.id == id) return a;
    throw std::out_of_range("no such algorithm");
}

// The message of a vector record: msg, repeated `repeat` times when given.
inline Bytes message_of(const Record& r) {
    Bytes unit = r.bytes("msg");
    if (!r.has("repeat")) return unit;
    Bytes msg;
    for (uint64_t i = r.number("repeat"); i > 0; --i) msg.insert(msg.end(), unit.begin(), unit.end());
    return msg;
}

// Digest through a context, feeding the message in the given chunks.
inline Bytes digest_chunked(uint32_t id, const Bytes& msg, const std::vector<size_t>& chunks) {
    KX_HASH_CTX* ctx = nullptr;
    EXPECT_EQ(KX_OK, KxHashInit(&ctx, nullptr, id));
    size_t off = 0;
    for (size_t c : chunks) {
        EXPECT_EQ(KX_OK, KxHashUpdate(ctx, msg.data() + off, static_cast<uint32_t>(c)));
        off += c;
    }
    Bytes out(alg(id).digest);
    EXPECT_EQ(KX_OK, KxHashFinal(ctx, out.data()));
    EXPECT_EQ(KX_OK, KxHashRelease(ctx));
    return out;
}

inline Bytes digest_ctx(uint32_t id, const Bytes& msg) {
    return digest_chunked(id, msg, msg.empty() ? std::vector<size_t>{} : std::vector<size_t>{msg.size()});
}

// The digest by libcrypto's algorithm of that name; throws when it lacks it.
inline Bytes openssl_digest(const char* name, const Bytes& msg) {
    kx::ossl::Ptr<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, name, nullptr));
    if (!md) throw std::runtime_error(std::string("OpenSSL lacks ") + name);
    Bytes out(EVP_MD_get_size(md.get()));
    unsigned len = 0;
    if (!EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr))
        throw std::runtime_error("EVP_Digest failed");
    return out;
}

}  // namespace kxt::hash
