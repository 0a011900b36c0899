// PBKDF1, PBKDF2 and the PKCS#12 key derivation: published vectors, OpenSSL
// (PKCS5_PBKDF2_HMAC, PKCS12_key_gen_uni, its digests for PBKDF1) as the
// reference for every Merkle–Damgård hash with random passwords, salts,
// iteration counts and output lengths, and the refusals.
#include <gtest/gtest.h>
#include <kxcommon/hash.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "hash/pbkdf.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kxt::Bytes;

// Checks three password-based derivations by computing the expected key a second way and comparing
// hex strings. The digest table drives the randomized test, which fetches the matching OpenSSL
// digest, derives a reference with it and then runs the kx function on the same input. PBKDF1 and
// PBKDF2 share one signature and so one wrapper, while the PKCS#12 function takes an extra id and
// has its own. Both wrappers expect KX_OK and return the buffer, so the refusal test calls the
// functions directly to see their return codes.
struct Md {
    uint32_t id;
    const char* openssl;
    // Digest length in bytes. It scales the random output lengths and caps the PBKDF1 ones.
    uint32_t digest;
};

const Md kMds[] = {
    {KX_HASH_MD5, "MD5", 16},
    {KX_HASH_SHA1, "SHA1", 20},
    {KX_HASH_SHA256, "SHA256", 32},
    {KX_HASH_SHA384, "SHA384", 48},
    {KX_HASH_SHA512, "SHA512", 64},
    {KX_HASH_SM3, "SM3", 32},
    {KX_HASH_RIPEMD160, "RIPEMD160", 20},
};

using MdPtr = kx::ossl::Ptr<EVP_MD, EVP_MD_free>;

// The returned pointer owns the fetched digest and frees it. A digest that OpenSSL can't supply is
// recorded as a failure but still comes back null, so the caller has to test the result before
// using it.
MdPtr fetch(const Md& m) {
    MdPtr md(EVP_MD_fetch(nullptr, m.openssl, nullptr));
    EXPECT_TRUE(md) << m.openssl << " missing in OpenSSL";
    return md;
}

// A non-null pointer for empty inputs (OpenSSL wants one).
const uint8_t* data_of(const Bytes& b) {
    // Static, because the address is handed out and must stay valid after the return.
    static const uint8_t kNone = 0;
    return b.empty() ? &kNone : b.data();
}
uint32_t len_of(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

using Kdf = uint32_t (*)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*,
                         uint32_t);

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a failure
// the caller still gets n bytes, and its own comparison adds a second failure.
Bytes derive(Kdf kdf, const Bytes& password, const Bytes& salt, uint32_t iterations, uint32_t hashId,
             size_t n) {
    Bytes out(n);
    EXPECT_EQ(KX_OK, kdf(data_of(password), len_of(password), data_of(salt), len_of(salt), iterations, hashId,
                         out.data(), static_cast<uint32_t>(n)));
    return out;
}

Bytes pkcs12(const Bytes& password, const Bytes& salt, uint32_t id, uint32_t iterations, uint32_t hashId,
             size_t n) {
    Bytes out(n);
    EXPECT_EQ(KX_OK, KxPkcs12Kdf(data_of(password), len_of(password), data_of(salt), len_of(salt), id,
                                 iterations, hashId, out.data(), static_cast<uint32_t>(n)));
    return out;
}

TEST(Pbkdf2, Rfc6070) {
    kxt::VectorFile file("hash/vectors/kdf_pbkdf2.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        // The length of the expected key also sets how many bytes are requested.
        const Bytes dk = r.bytes("dk");
        EXPECT_EQ(kxt::hex(dk),
                  kxt::hex(derive(KxPbkdf2, r.bytes("password"), r.bytes("salt"),
                                  static_cast<uint32_t>(r.number("iterations")), KX_HASH_SHA1, dk.size())));
    }
}

TEST(Pkcs12Kdf, PublishedVectors) {
    kxt::VectorFile file("hash/vectors/kdf_pkcs12.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        const Bytes dk = r.bytes("dk");
        EXPECT_EQ(kxt::hex(dk),
                  kxt::hex(pkcs12(r.bytes("password"), r.bytes("salt"), static_cast<uint32_t>(r.number("id")),
                                  static_cast<uint32_t>(r.number("iterations")), KX_HASH_SHA1, dk.size())));
    }
}

// Passwords and salts across the key block (HMAC hashes a longer key) and
// the PKCS#12 block v; several output blocks; counts on both sides of the
// single-compression loop.
TEST(PasswordKdfs, MatchOpenSsl) {
    kxt::Rng rng;
    for (const Md& m : kMds) {
        SCOPED_TRACE(m.openssl);
        const MdPtr md = fetch(m);
        // fetch has already recorded the failure, so the loop goes on with the other hashes.
        if (!md) continue;
        for (int round = 0; round < 12; ++round) {
            // Up to 150 bytes passes even the 128-byte block of SHA-384 and SHA-512. Length 0 can
            // occur too, which is why the pointers go through data_of.
            const Bytes password = rng.bytes(rng.range(0, 150));
            const Bytes salt = rng.bytes(rng.range(0, 70));
            // The first round pins a count of 1, where nothing is repeated after the first hash.
            const uint32_t iterations = round == 0 ? 1 : rng.range(2, 40);
            // For SHA256 the upper end is 3 * 32 + 7 = 103 bytes: three whole blocks and 7 bytes
            // of a fourth, so a cut last block is covered.
            const size_t n = rng.range(1, 3 * m.digest + 7);
            SCOPED_TRACE(testing::Message() << "password " << password.size() << " salt " << salt.size()
                                            << " iterations " << iterations << " out " << n);

            Bytes ref(n);
            ASSERT_EQ(1, PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(data_of(password)),
                                           static_cast<int>(password.size()), data_of(salt),
                                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                                           md.get(), static_cast<int>(n), ref.data()));
            EXPECT_EQ(kxt::hex(ref), kxt::hex(derive(KxPbkdf2, password, salt, iterations, m.id, n)));

            const uint32_t id = rng.range(1, 3);
            // The casts are needed because OpenSSL declares these inputs non-const. The password
            // goes in as raw bytes, with no conversion to BMPString on either side. The call
            // overwrites all n bytes of ref, so the PBKDF2 result doesn't linger.
            ASSERT_EQ(1, PKCS12_key_gen_uni(
                             const_cast<uint8_t*>(data_of(password)), static_cast<int>(password.size()),
                             const_cast<uint8_t*>(data_of(salt)), static_cast<int>(salt.size()),
                             static_cast<int>(id), static_cast<int>(iterations), static_cast<int>(n),
                             ref.data(), md.get()));
            EXPECT_EQ(kxt::hex(ref), kxt::hex(pkcs12(password, salt, id, iterations, m.id, n)));

            // PBKDF1: H(password || salt) iterated, through OpenSSL's digest.
            Bytes t = password;
            t.insert(t.end(), salt.begin(), salt.end());
            // The first pass hashes password and salt, later ones hash the previous digest, so a
            // count of 1 means exactly one hash.
            for (uint32_t i = 0; i < iterations; ++i) {
                Bytes d(m.digest);
                ASSERT_EQ(1, EVP_Digest(data_of(t), t.size(), d.data(), nullptr, md.get(), nullptr));
                t = d;
            }
            // PBKDF1 can't stretch past one digest. With MD5 and n = 55 only 16 bytes are
            // compared.
            const size_t n1 = std::min<size_t>(n, m.digest);
            t.resize(n1);
            EXPECT_EQ(kxt::hex(t), kxt::hex(derive(KxPbkdf1, password, salt, iterations, m.id, n1)));
        }
    }
}

// Compares the function with itself at counts 1 and 0. The 20 bytes asked for stay below the
// SHA256 digest length, which PBKDF1 requires.
TEST(PasswordKdfs, ZeroIterationsCountAsOne) {
    const Bytes password = kxt::bytes_of("pw"), salt = kxt::bytes_of("salt");
    for (Kdf kdf : {KxPbkdf1, KxPbkdf2})
        EXPECT_EQ(derive(kdf, password, salt, 1, KX_HASH_SHA256, 20),
                  derive(kdf, password, salt, 0, KX_HASH_SHA256, 20));
    // The two numbers after the salt are id and iterations. 24 bytes exceed one SHA1 digest, so a
    // second output block is compared as well.
    EXPECT_EQ(pkcs12(password, salt, 1, 1, KX_HASH_SHA1, 24), pkcs12(password, salt, 1, 0, KX_HASH_SHA1, 24));
}

TEST(PasswordKdfs, Refusals) {
    const uint8_t pw[4] = {1, 2, 3, 4};
    uint8_t out[80];
    struct Case {
        const char* what;
        const uint8_t* password;
        uint32_t passwordLen;
        const uint8_t* salt;
        uint32_t saltLen;
        uint32_t hashId;
        uint8_t* out;
        uint32_t outLen;
        uint32_t expected;
    };
    // A refused row departs from a valid call in one respect, so its code has a single cause. An
    // unknown identifier is an invalid parameter, a known one without a usable hash is not
    // supported. A null input is refused only with a nonzero length, as the last row shows.
    const Case cases[] = {
        {"unknown hash", pw, 4, pw, 4, 0x80000077u, out, 16, KX_ERR_INVALID_PARAMETER},
        {"SHA3-256 (a sponge)", pw, 4, pw, 4, KX_HASH_SHA3_256, out, 16, KX_ERR_NOT_SUPPORTED},
        {"MD5-SHA1", pw, 4, pw, 4, KX_HASH_MD5_SHA1, out, 16, KX_ERR_NOT_SUPPORTED},
        {"RAW", pw, 4, pw, 4, KX_HASH_RAW, out, 16, KX_ERR_NOT_SUPPORTED},
        {"null password with a length", nullptr, 4, pw, 4, KX_HASH_SHA1, out, 16, KX_ERR_INVALID_PARAMETER},
        {"null salt with a length", pw, 4, nullptr, 4, KX_HASH_SHA1, out, 16, KX_ERR_INVALID_PARAMETER},
        {"null out", pw, 4, pw, 4, KX_HASH_SHA1, nullptr, 16, KX_ERR_INVALID_PARAMETER},
        {"no output", pw, 4, pw, 4, KX_HASH_SHA1, out, 0, KX_ERR_INVALID_PARAMETER},
        {"null empty inputs", nullptr, 0, nullptr, 0, KX_HASH_SHA1, out, 16, KX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected,
                  KxPbkdf1(c.password, c.passwordLen, c.salt, c.saltLen, 1, c.hashId, c.out, c.outLen));
        EXPECT_EQ(c.expected,
                  KxPbkdf2(c.password, c.passwordLen, c.salt, c.saltLen, 1, c.hashId, c.out, c.outLen));
        // The id is a valid one, so only the row's own fault can cause a refusal.
        EXPECT_EQ(c.expected, KxPkcs12Kdf(c.password, c.passwordLen, c.salt, c.saltLen, KX_PKCS12_KDF_KEY, 1,
                                          c.hashId, c.out, c.outLen));
    }
    // PBKDF1 gives at most one digest; the PKCS#12 function knows ids 1 to 3.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPbkdf1(pw, 4, pw, 4, 1, KX_HASH_SHA1, out, 21));
    // The 21 bytes refused above are one more than a SHA1 digest. PBKDF2 has no such cap and fills
    // the whole buffer with four 20-byte blocks.
    EXPECT_EQ(KX_OK, KxPbkdf2(pw, 4, pw, 4, 1, KX_HASH_SHA1, out, 80));
    for (uint32_t id : {0u, 4u})
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPkcs12Kdf(pw, 4, pw, 4, id, 1, KX_HASH_SHA1, out, 16));
}

}  // namespace
