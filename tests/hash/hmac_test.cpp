// HMAC: RFC 2202 / RFC 4231 and Wycheproof known answers, OpenSSL as the
// reference peer, the initial-state form and the refusals.
#include <kxcommon.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "algorithms.h"
#include "internal/holder.h"
#include "internal/ossl.h"
#include "testutil.h"
#include "wycheproof.h"

namespace {

using kxt::Bytes;
using kxt::hash::alg;

// One algorithm that HMAC accepts, with what reference_mac needs to build an expected value. A
// true opensslHmac sends the row straight to OpenSSL by name, so a row with a null name must leave
// it false.
struct Usable {
    uint32_t id;
    const char* openssl;  // nullptr: no OpenSSL digest (Keccak-256)
    uint32_t block;       // the HMAC key block
    bool opensslHmac;     // OpenSSL's HMAC uses the same key block
};

// KeyEdges picks the SHA-256 row by its index, 2, so new rows belong after it.
const Usable kUsable[] = {
    {KX_HASH_MD5, "MD5", 64, true},
    {KX_HASH_SHA1, "SHA1", 64, true},
    {KX_HASH_SHA256, "SHA256", 64, true},
    {KX_HASH_SHA384, "SHA384", 128, true},
    {KX_HASH_SHA512, "SHA512", 128, true},
    {KX_HASH_SM3, "SM3", 64, true},
    {KX_HASH_RIPEMD160, "RIPEMD160", 64, true},
    // The SHA-3 family keys a 64-byte block, not the sponge rate that
    // OpenSSL's HMAC-SHA3 uses: the reference is built from the digest.
    {KX_HASH_SHA3_224, "SHA3-224", 64, false},
    {KX_HASH_SHA3_256, "SHA3-256", 64, false},
    {KX_HASH_SHA3_384, "SHA3-384", 64, false},
    {KX_HASH_SHA3_512, "SHA3-512", 64, false},
    {KX_HASH_KECCAK256, nullptr, 64, false},
};

// The digest under the hand-built reference. Rows with an OpenSSL name get it from OpenSSL,
// independent of the library under test. Keccak-256 has to use the library's own hash, so for that
// row the reference checks the HMAC construction and not the digest itself.
Bytes digest_of(const Usable& u, const Bytes& msg) {
    Bytes out(alg(u.id).digest);
    if (u.openssl == nullptr) {
        kx::Holder<KX_HASH_CTX, KxHashRelease> ctx;
        EXPECT_EQ(KX_OK, KxHashInit(ctx.out(), nullptr, u.id));
        // An empty vector may give a null data pointer, so Update is skipped and Final runs on the
        // untouched context.
        if (!msg.empty()) {
            EXPECT_EQ(KX_OK, KxHashUpdate(ctx.get(), msg.data(), static_cast<uint32_t>(msg.size())));
        }
        EXPECT_EQ(KX_OK, KxHashFinal(ctx.get(), out.data()));
        return out;
    }
    kx::ossl::Ptr<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, u.openssl, nullptr));
    unsigned len = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr));
    return out;
}

// The reference: OpenSSL's HMAC where its key block agrees, else RFC 2104
// spelled out over the digest.
Bytes reference_mac(const Usable& u, const Bytes& key, const Bytes& msg) {
    // Only rows with the same key block may go this way. For SHA3-256 OpenSSL would pad the key to
    // the 136-byte rate instead of 64 bytes, and the two MACs would differ.
    if (u.opensslHmac) {
        kx::ossl::Ptr<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, u.openssl, nullptr));
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned len = 0;
        // Stands in for the data pointer of an empty key, which may be null. The length passed is
        // still 0, so the byte never enters the MAC.
        const uint8_t empty = 0;
        EXPECT_NE(nullptr, HMAC(md.get(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
                                msg.data(), msg.size(), out.data(), &len));
        out.resize(len);
        return out;
    }
    // The comparison is strict: a key of exactly one block is kept. With a 64-byte block and a
    // 32-byte digest, a 100-byte key becomes its digest plus 32 zero bytes, and a 20-byte key
    // gains 44 zeros.
    Bytes k = key.size() > u.block ? digest_of(u, key) : key;
    k.resize(u.block, 0);
    Bytes inner(k), outer(k);
    for (auto& b : inner) b ^= 0x36;
    for (auto& b : outer) b ^= 0x5C;
    inner.insert(inner.end(), msg.begin(), msg.end());
    const Bytes ih = digest_of(u, inner);
    // The outer hash takes the finished inner digest and not the message: for SHA3-256 that is 64
    // + 32 = 96 bytes, whatever the message length.
    outer.insert(outer.end(), ih.begin(), ih.end());
    return digest_of(u, outer);
}

// MAC through the one-shot call. The message must not be empty, since KxHmac refuses length 0;
// kx_hmac_ctx serves that case. The 64-byte buffer fits the longest digest in use, and len goes in
// as the capacity and comes back as the MAC length.
Bytes kx_hmac(uint32_t id, const Bytes& key, const Bytes& msg) {
    Bytes out(64);
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(KX_OK, KxHmac(id, key.data(), static_cast<uint32_t>(key.size()), msg.data(),
                            static_cast<uint32_t>(msg.size()), out.data(), &len));
    out.resize(len);
    return out;
}

// MAC through a context, one Update per chunk. The chunk sizes must add up to the message size:
// nothing checks it, and a larger sum would read past the end while a smaller one would leave the
// tail out. A null initial selects the algorithm's normal starting state.
Bytes kx_hmac_chunked(uint32_t id, const void* initial, const Bytes& key, const Bytes& msg,
                      const std::vector<size_t>& chunks) {
    KX_HMAC_CTX* ctx = nullptr;
    EXPECT_EQ(KX_OK, KxHmacInit(id, initial, key.data(), static_cast<uint32_t>(key.size()), &ctx));
    // EXPECT does not stop a function that returns a value, so a failed Init has to leave here
    // before the null context is used.
    if (ctx == nullptr) return {};
    size_t off = 0;
    for (size_t c : chunks) {
        EXPECT_EQ(KX_OK, KxHmacUpdate(ctx, msg.data() + off, static_cast<uint32_t>(c)));
        off += c;
    }
    Bytes out(64);
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(KX_OK, KxHmacFinal(ctx, out.data(), &len));
    out.resize(len);
    EXPECT_EQ(KX_OK, KxHmacRelease(ctx));
    return out;
}

// Incremental MAC with the message in one piece. An empty message yields no chunks and so no
// Update call, because KxHmacUpdate refuses a null pointer even for length 0.
Bytes kx_hmac_ctx(uint32_t id, const Bytes& key, const Bytes& msg) {
    return kx_hmac_chunked(id, nullptr, key, msg,
                           msg.empty() ? std::vector<size_t>{} : std::vector<size_t>{msg.size()});
}

// Maps the algorithm name in a vector record to its id. An unknown name throws, so a record this
// table doesn't cover fails the test instead of being skipped.
uint32_t id_of(const std::string& name) {
    for (const auto& [n, id] : {std::pair<std::string, uint32_t>{"MD5", KX_HASH_MD5},
                                {"SHA1", KX_HASH_SHA1},
                                {"SHA256", KX_HASH_SHA256},
                                {"SHA384", KX_HASH_SHA384},
                                {"SHA512", KX_HASH_SHA512},
                                {"SM3", KX_HASH_SM3}})
        if (n == name) return id;
    throw std::invalid_argument("unknown algorithm " + name);
}

TEST(Hmac, RfcKnownAnswers) {
    kxt::VectorFile file("hash/vectors/hmac.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        const uint32_t id = id_of(r.text("alg"));
        const Bytes key = r.bytes("key"), data = r.bytes("data"), mac = r.bytes("mac");
        // Only the first mac.size() bytes are compared, so a record may hold a truncated MAC.
        EXPECT_EQ(kxt::hex(mac), kxt::hex(kx_hmac(id, key, data).data(), mac.size()));
        EXPECT_EQ(kxt::hex(mac), kxt::hex(kx_hmac_ctx(id, key, data).data(), mac.size()));
    }
}

TEST(Hmac, Wycheproof) {
    const std::pair<const char*, uint32_t> files[] = {
        {"hmac_sha1_test.json", KX_HASH_SHA1},     {"hmac_sha256_test.json", KX_HASH_SHA256},
        {"hmac_sha384_test.json", KX_HASH_SHA384}, {"hmac_sha512_test.json", KX_HASH_SHA512},
        {"hmac_sm3_test.json", KX_HASH_SM3},
    };
    for (const auto& [path, id] : files) {
        const auto doc = kxt::wycheproof(path);
        size_t count = 0;
        for (const auto& group : doc["testGroups"]) {
            // The file gives the tag size in bits: 128 becomes 16 bytes, and the full MAC is cut
            // to that length before comparing.
            const size_t tagBytes = group["tagSize"].get<size_t>() / 8;
            for (const auto& t : group["tests"]) {
                SCOPED_TRACE(testing::Message() << path << " tcId " << t["tcId"]);
                const Bytes key = kxt::unhex(t["key"].get<std::string>());
                const Bytes msg = kxt::unhex(t["msg"].get<std::string>());
                const Bytes tag = kxt::unhex(t["tag"].get<std::string>());
                // The one-shot form refuses empty messages; the incremental one takes them.
                const Bytes mac = msg.empty() ? kx_hmac_ctx(id, key, msg) : kx_hmac(id, key, msg);
                // Must stop the test here, because the next line reads tagBytes bytes from mac.
                ASSERT_GE(mac.size(), tagBytes);
                // A tag of the wrong length counts as a mismatch. Vectors marked other than
                // "valid" must end up false here, so the test also fails if a bad tag matches.
                const bool match = tag.size() == tagBytes && kxt::hex(mac.data(), tagBytes) == kxt::hex(tag);
                EXPECT_EQ(t["result"] == "valid", match);
                ++count;
            }
        }
        // Guards against a loop that passes because it ran over too few tests.
        EXPECT_EQ(doc["numberOfTests"].get<size_t>(), count);
    }
}

TEST(Hmac, MatchesReferenceOnRandomKeysAndChunkings) {
    kxt::Rng rng;
    for (const Usable& u : kUsable) {
        SCOPED_TRACE(testing::Message() << std::hex << u.id);
        for (int round = 0; round < 25; ++round) {
            // Lengths 0 to 200 cover padded and hashed keys for both the 64-byte and the 128-byte
            // block. The message below starts at 1 byte because the one-shot form is used too.
            const Bytes key = rng.bytes(rng.range(0, 200));
            const Bytes msg = rng.bytes(rng.range(1, 1000));
            const Bytes expect = reference_mac(u, key, msg);
            ASSERT_EQ(kxt::hex(expect), kxt::hex(kx_hmac(u.id, key, msg))) << "key " << key.size();
            ASSERT_EQ(kxt::hex(expect),
                      kxt::hex(kx_hmac_chunked(u.id, nullptr, key, msg, rng.chunks(msg.size(), 150))));
        }
        // Keys at the block size (used as they are) and one past it (hashed).
        for (uint32_t len : {u.block, u.block + 1}) {
            // Lengths 64 and 65, or 128 and 129 for SHA-384 and SHA-512, which the random keys
            // above hit only by chance.
            const Bytes key = rng.bytes(len), msg = rng.bytes(33);
            EXPECT_EQ(kxt::hex(reference_mac(u, key, msg)), kxt::hex(kx_hmac(u.id, key, msg)))
                << "key " << len;
        }
        // The incremental form takes the empty message.
        EXPECT_EQ(kxt::hex(reference_mac(u, Bytes{1, 2, 3}, {})),
                  kxt::hex(kx_hmac_ctx(u.id, Bytes{1, 2, 3}, {})));
    }
}

TEST(Hmac, KeyEdges) {
    const Bytes msg = kxt::bytes_of("message");
    // A NULL key is the empty key.
    uint8_t a[32], b[32];
    uint32_t la = 32, lb = 32;
    ASSERT_EQ(KX_OK, KxHmac(KX_HASH_SHA256, nullptr, 0, msg.data(), 7, a, &la));
    ASSERT_EQ(KX_OK, KxHmac(KX_HASH_SHA256, "", 0, msg.data(), 7, b, &lb));
    EXPECT_EQ(kxt::hex(a, 32), kxt::hex(b, 32));
    EXPECT_EQ(kxt::hex(reference_mac(kUsable[2], {}, msg)), kxt::hex(a, 32));

    // SHA3-256 keys a 64-byte block: a 100-byte key is its digest.
    const Bytes longKey = kxt::Rng().bytes(100);
    // 100 lies between the 64-byte key block and the 136-byte rate. If the rate were the key
    // block, the long key would be zero-padded instead of hashed and the two MACs would differ.
    Bytes hashed(32);
    ASSERT_EQ(32, KxHashData(KX_HASH_SHA3_256, longKey.data(), 100, hashed.data()));
    EXPECT_EQ(kxt::hex(kx_hmac(KX_HASH_SHA3_256, hashed, msg)),
              kxt::hex(kx_hmac(KX_HASH_SHA3_256, longKey, msg)));
    // ... a 64-byte key is not.
    const Bytes key64(longKey.begin(), longKey.begin() + 64);
    // Catches a key hashed at 64 bytes already, one too early.
    Bytes hashed64(32);
    ASSERT_EQ(32, KxHashData(KX_HASH_SHA3_256, key64.data(), 64, hashed64.data()));
    EXPECT_NE(kxt::hex(kx_hmac(KX_HASH_SHA3_256, hashed64, msg)),
              kxt::hex(kx_hmac(KX_HASH_SHA3_256, key64, msg)));

    // SHA-512 with the 131-byte key of RFC 4231: hashed to 64 bytes first.
    const Bytes key131(131, 0xAA);
    Bytes h512(64);
    ASSERT_EQ(64, KxHashData(KX_HASH_SHA512, key131.data(), 131, h512.data()));
    EXPECT_EQ(kxt::hex(kx_hmac(KX_HASH_SHA512, h512, msg)), kxt::hex(kx_hmac(KX_HASH_SHA512, key131, msg)));
}

// Both hashes start from the chaining value X with the count at zero.
TEST(Hmac, InitialState) {
    kxt::Rng rng;
    for (uint32_t id : {KX_HASH_SHA256, KX_HASH_SM3, KX_HASH_SHA512, KX_HASH_SHA3_256}) {
        const auto& a = alg(id);
        const Bytes x = rng.bytes(a.state), key = rng.bytes(20), msg = rng.bytes(100);
        Bytes k = key;
        // a.block is the digest's own block, which for SHA3-256 is the 136-byte rate, so only
        // SHA-512 gets 128 here and the others 64. The 20-byte key is shorter than either and
        // never needs hashing.
        k.resize(64 * (a.block == 128 ? 2 : 1), 0);
        // Each call opens a new context from x, so the outer hash does not continue from the inner
        // one.
        auto hash_from_x = [&](const Bytes& m) {
            kx::Holder<KX_HASH_CTX, KxHashRelease> ctx;
            EXPECT_EQ(KX_OK, KxHashInit(ctx.out(), x.data(), id));
            EXPECT_EQ(KX_OK, KxHashUpdate(ctx.get(), m.data(), static_cast<uint32_t>(m.size())));
            Bytes out(a.digest);
            EXPECT_EQ(KX_OK, KxHashFinal(ctx.get(), out.data()));
            return out;
        };
        Bytes inner = k, outer = k;
        for (auto& c : inner) c ^= 0x36;
        for (auto& c : outer) c ^= 0x5C;
        inner.insert(inner.end(), msg.begin(), msg.end());
        const Bytes ih = hash_from_x(inner);
        outer.insert(outer.end(), ih.begin(), ih.end());
        EXPECT_EQ(kxt::hex(hash_from_x(outer)),
                  kxt::hex(kx_hmac_chunked(id, x.data(), key, msg, rng.chunks(msg.size(), 40))));
    }
}

TEST(Hmac, LengthQueriesAndLifecycle) {
    const Bytes key = kxt::bytes_of("key"), msg = kxt::bytes_of("The quick brown fox");
    uint8_t mac[64] = {};
    // One byte short of a SHA-256 MAC. The call must report the needed 32 in len and leave the
    // buffer as it was, still all zero.
    uint32_t len = 31;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxHmac(KX_HASH_SHA256, key.data(), 3, msg.data(), 19, mac, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(0, KxMemCmpValue(mac, 0, sizeof mac));
    len = 0;
    EXPECT_EQ(KX_OK, KxHmac(KX_HASH_SHA384, key.data(), 3, msg.data(), 19, nullptr, &len));
    EXPECT_EQ(48u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmac(KX_HASH_SHA256, key.data(), 3, msg.data(), 0, mac, &len));

    // A query through Final changes nothing; through Operation it absorbs the data.
    KX_HMAC_CTX* ctx = nullptr;
    ASSERT_EQ(KX_OK, KxHmacInit(KX_HASH_SM3, nullptr, key.data(), 3, &ctx));
    len = 0;
    EXPECT_EQ(KX_OK, KxHmacFinal(ctx, nullptr, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(KX_OK, KxHmacOperation(ctx, msg.data(), 19, nullptr, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(KX_OK, KxHmacOperation(ctx, msg.data(), 19, mac, &len));
    // The query and the real call each absorbed the 19 bytes, so the MAC covers 38. A caller who
    // asks for the length through Operation must not pass the same data again.
    Bytes twice = msg;
    twice.insert(twice.end(), msg.begin(), msg.end());
    EXPECT_EQ(kxt::hex(kx_hmac(KX_HASH_SM3, key, twice)), kxt::hex(mac, len));

    // One MAC per context: afterwards only length queries are answered.
    EXPECT_EQ(KX_ERR_NOT_INITIALIZED, KxHmacUpdate(ctx, msg.data(), 19));
    // Restores a sufficient capacity, so that the refusal can only come from the finished context.
    len = sizeof mac;
    EXPECT_EQ(KX_ERR_NOT_INITIALIZED, KxHmacFinal(ctx, mac, &len));
    EXPECT_EQ(KX_OK, KxHmacFinal(ctx, nullptr, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(KX_OK, KxHmacRelease(ctx));
    EXPECT_EQ(KX_OK, KxHmacRelease(nullptr));
}

TEST(Hmac, Refusals) {
    uint8_t mac[64], key[4] = {1, 2, 3, 4}, data[4] = {5, 6, 7, 8};
    uint32_t len = sizeof mac;
    KX_HMAC_CTX* ctx = nullptr;
    for (uint32_t id : {KX_HASH_KECCAK224, KX_HASH_KECCAK384, KX_HASH_KECCAK512, KX_HASH_MD5_SHA1,
                        KX_HASH_RAW, 0x80000042u}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        len = sizeof mac;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmac(id, key, 4, data, 4, mac, &len));
        // A length query is refused as well, so it cannot make an unsupported algorithm look
        // usable.
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmac(id, key, 4, data, 4, nullptr, &len));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacInit(id, nullptr, key, 4, &ctx));
        EXPECT_EQ(nullptr, ctx);
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmac(KX_HASH_SHA1, key, 4, nullptr, 4, mac, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmac(KX_HASH_SHA1, key, 4, data, 4, mac, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacInit(KX_HASH_SHA1, nullptr, key, 4, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacUpdate(nullptr, data, 4));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacFinal(nullptr, mac, &len));
    // A live context, so the refusals below come from the arguments and not from the handle.
    ASSERT_EQ(KX_OK, KxHmacInit(KX_HASH_SHA1, nullptr, key, 4, &ctx));
    // The null pointer is refused even with nothing to read, while a valid pointer with length 0
    // is accepted.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacUpdate(ctx, nullptr, 0));
    EXPECT_EQ(KX_OK, KxHmacUpdate(ctx, data, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacFinal(ctx, mac, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacOperation(ctx, nullptr, 4, mac, &len));
    KxHmacRelease(ctx);
}

}  // namespace
