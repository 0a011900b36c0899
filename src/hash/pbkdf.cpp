// The password-based key derivation functions of pbkdf.h.
//
// All three spend their time hashing a digest-sized value over and over
// (PBKDF1 and the PKCS#12 function iterate the hash, PBKDF2 the HMAC). Such
// a message fits one block with its padding, so each step here is one call
// of the compression function on a block prepared once, with the keyed
// HMAC chaining values computed once per derivation.
#include "hash/pbkdf.h"

#include <kxcommon/hash.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "hash/engine.h"
#include "hash/hmac.h"
#include "internal/endian.h"
#include "internal/guard.h"
#include "internal/secure.h"

namespace kx::hash {
namespace {

constexpr size_t kMaxBlock = 128;  // the SHA-512 block, the largest of the engines here

// Calls f(traits) for the Merkle–Damgård engine of kind; false for the
// kinds that have none.
template <class F>
bool with_md(Kind kind, F&& f) noexcept {
    switch (kind) {
        case Kind::kMd5:
            f(Md5Traits{});
            return true;
        case Kind::kSha1:
            f(Sha1Traits{});
            return true;
        case Kind::kSha256:
            f(Sha256Traits{});
            return true;
        case Kind::kSha384:
            f(Sha384Traits{});
            return true;
        case Kind::kSha512:
            f(Sha512Traits{});
            return true;
        case Kind::kSm3:
            f(Sm3Traits{});
            return true;
        case Kind::kRipemd160:
            f(Ripemd160Traits{});
            return true;
        default:
            return false;
    }
}

// The registry entry of a hash that keys these functions, or the code that
// refuses it.
uint32_t md_hash(uint32_t hashId, const Info*& info) noexcept {
    info = find_info(hashId);
    if (info == nullptr) return KX_ERR_INVALID_PARAMETER;
    return with_md(info->kind, [](auto) {}) ? KX_OK : KX_ERR_NOT_SUPPORTED;
}

// The digest of T is a whole number of words and, with its padding, fits
// one block.
template <class T>
struct Digest {
    using Word = typename T::Word;
    static constexpr size_t kBlock = Md<T>::kBlock;
    static constexpr size_t kWords = T::kDigest / sizeof(Word);
    static_assert(T::kDigest % sizeof(Word) == 0 && T::kDigest + 1 + T::kLenBytes <= kBlock);

    static void store(const Word* h, size_t n, uint8_t* out) noexcept { Md<T>::store_words(h, n, out); }
    static void load(const uint8_t* in, size_t n, Word* h) noexcept { Md<T>::load_words(in, n, h); }

    // The last block of a message that ends with a digest, after `prefix`
    // bytes already compressed (none for a plain hash, one block for either
    // hash of HMAC): room for the digest at the front, then the padding.
    static void pad(uint8_t* block, uint64_t prefix) noexcept {
        std::memset(block + T::kDigest, 0, kBlock - T::kDigest);
        block[T::kDigest] = 0x80;
        const uint64_t bits = (prefix + T::kDigest) * 8;  // the length field's low 64 bits
        uint8_t* len = block + kBlock - 8;
        T::kBigEndian ? store_be64(len, bits) : store_le64(len, bits);
    }
};

// d := H^n(d), for a digest d of T.
template <class T>
void hash_chain(uint8_t* d, uint32_t n) noexcept {
    using D = Digest<T>;
    struct Work {
        alignas(16) uint8_t block[D::kBlock];
        typename T::Word h[T::kWords];
    };
    Wiped<Work> w;
    D::pad(w->block, 0);
    std::memcpy(w->block, d, T::kDigest);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(w->h, T::kIv, sizeof w->h);
        T::compress(w->h, w->block, 1);
        D::store(w->h, D::kWords, w->block);
    }
    std::memcpy(d, w->block, T::kDigest);
}

// t := U_1 xor ... xor U_n for U_1 = t and U_(k+1) = HMAC(U_k), the HMAC
// given by the chaining values of its keyed hashes (State bytes).
template <class T>
void hmac_chain(const uint8_t* innerState, const uint8_t* outerState, uint8_t* t, uint32_t n) noexcept {
    using D = Digest<T>;
    using Word = typename T::Word;
    struct Work {
        alignas(16) uint8_t inner[D::kBlock];  // U_k, then the inner hash's padding
        alignas(16) uint8_t outer[D::kBlock];  // the inner digest, then the outer hash's padding
        Word ih[T::kWords], oh[T::kWords], h[T::kWords];
        Word sum[D::kWords];
    };
    Wiped<Work> w;
    D::load(innerState, T::kWords, w->ih);
    D::load(outerState, T::kWords, w->oh);
    D::pad(w->inner, D::kBlock);
    D::pad(w->outer, D::kBlock);
    std::memcpy(w->inner, t, T::kDigest);
    D::load(t, D::kWords, w->sum);
    for (uint32_t k = 1; k < n; ++k) {
        std::memcpy(w->h, w->ih, sizeof w->h);
        T::compress(w->h, w->inner, 1);
        D::store(w->h, D::kWords, w->outer);
        std::memcpy(w->h, w->oh, sizeof w->h);
        T::compress(w->h, w->outer, 1);
        D::store(w->h, D::kWords, w->inner);
        for (size_t j = 0; j < D::kWords; ++j) w->sum[j] ^= w->h[j];
    }
    D::store(w->sum, D::kWords, t);
}

// digest := H^iterations(message pieces), the first hash over the pieces.
void iterated_digest(const Info& info, std::initializer_list<std::pair<const uint8_t*, size_t>> pieces,
                     uint32_t iterations, uint8_t* digest) noexcept {
    Wiped<State> s;
    init(info, *s);
    for (const auto& [p, n] : pieces)
        if (n > 0) update(info, *s, p, n);
    final(info, *s, digest);
    if (iterations > 1)
        with_md(info.kind, [&](auto traits) { hash_chain<decltype(traits)>(digest, iterations - 1); });
}

bool bad_input(const uint8_t* p, uint32_t n) noexcept { return p == nullptr && n > 0; }

}  // namespace
}  // namespace kx::hash

using kx::hash::Info;

uint32_t KxPbkdf1(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                  uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen) {
    const Info* info = nullptr;
    const uint32_t rc = kx::hash::md_hash(hashId, info);
    if (rc != KX_OK) return rc;
    if (kx::hash::bad_input(password, passwordLen) || kx::hash::bad_input(salt, saltLen) || out == nullptr ||
        outLen == 0 || outLen > info->digest)
        return KX_ERR_INVALID_PARAMETER;
    kx::Wiped<uint8_t[KX_HASH_MAX_DIGEST]> t;
    kx::hash::iterated_digest(*info, {{password, passwordLen}, {salt, saltLen}}, iterations, *t);
    std::memcpy(out, *t, outLen);
    return KX_OK;
}

uint32_t KxPbkdf2(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                  uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen) {
    using namespace kx::hash;
    const Info* info = nullptr;
    const uint32_t rc = md_hash(hashId, info);
    if (rc != KX_OK) return rc;
    if (bad_input(password, passwordLen) || bad_input(salt, saltLen) || out == nullptr || outLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    struct Keyed {
        HmacPair pair;   // HMAC keyed with the password
        HmacPair block;  // the same, absorbing salt || INT(i)
        uint8_t innerState[KX_HASH_MAX_STATE];
        uint8_t outerState[KX_HASH_MAX_STATE];
        uint8_t t[KX_HASH_MAX_DIGEST];
    };
    kx::Wiped<Keyed> k;
    hmac_start(*info, k->pair, nullptr, password, passwordLen);
    // After whole key blocks the export leaves the states as they were.
    export_state(*info, k->pair.inner, k->innerState);
    export_state(*info, k->pair.outer, k->outerState);
    uint32_t done = 0;
    for (uint32_t i = 1; done < outLen; ++i) {
        uint8_t counter[4];
        kx::store_be32(counter, i);
        k->block = k->pair;
        if (saltLen > 0) update(*info, k->block.inner, salt, saltLen);
        update(*info, k->block.inner, counter, sizeof counter);
        hmac_finish(*info, k->block, k->t);
        with_md(info->kind, [&](auto traits) {
            hmac_chain<decltype(traits)>(k->innerState, k->outerState, k->t, iterations);
        });
        const uint32_t n = std::min<uint32_t>(info->digest, outLen - done);
        std::memcpy(out + done, k->t, n);
        done += n;
    }
    return KX_OK;
}

uint32_t KxPkcs12Kdf(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                     uint32_t id, uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen) {
    using namespace kx::hash;
    const Info* info = nullptr;
    const uint32_t rc = md_hash(hashId, info);
    if (rc != KX_OK) return rc;
    if (bad_input(password, passwordLen) || bad_input(salt, saltLen) || out == nullptr || outLen == 0 ||
        id < KX_PKCS12_KDF_KEY || id > KX_PKCS12_KDF_MAC)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        const size_t v = info->block;
        const size_t u = info->digest;
        // I = S || P, each repeated to whole blocks of v bytes.
        auto whole = [v](size_t n) { return (n + v - 1) / v * v; };
        const size_t sLen = whole(saltLen);
        kx::SecureBytes i(sLen + whole(passwordLen));
        for (size_t j = 0; j < sLen; ++j) i[j] = salt[j % saltLen];
        for (size_t j = sLen; j < i.size(); ++j) i[j] = password[(j - sLen) % passwordLen];

        uint8_t d[kMaxBlock];
        std::memset(d, static_cast<int>(id), v);
        struct Blocks {
            uint8_t a[KX_HASH_MAX_DIGEST];
            uint8_t b[kMaxBlock];
        };
        kx::Wiped<Blocks> w;
        for (size_t done = 0;;) {
            iterated_digest(*info, {{d, v}, {i.data(), i.size()}}, iterations, w->a);
            const size_t n = std::min(u, outLen - done);
            std::memcpy(out + done, w->a, n);
            done += n;
            if (done == outLen) return KX_OK;
            // Each v-byte block of I becomes (I_j + B + 1) mod 2^(8v), B = A repeated to v bytes.
            for (size_t j = 0; j < v; ++j) w->b[j] = w->a[j % u];
            for (size_t off = 0; off < i.size(); off += v) {
                unsigned carry = 1;
                for (size_t j = v; j-- > 0;) {
                    carry += i[off + j] + w->b[j];
                    i[off + j] = static_cast<uint8_t>(carry);
                    carry >>= 8;
                }
            }
        }
    });
}
