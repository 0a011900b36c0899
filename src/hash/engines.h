// The digest engines: compression functions, their Merkle–Damgård traits and
// the Keccak sponge. Each compression function lives in its own file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/md.h"

namespace kx::hash {

// ---- compression functions (n whole blocks) -------------------------------
void md5_compress(uint32_t h[4], const uint8_t* p, size_t n) noexcept;
void sha1_compress(uint32_t h[5], const uint8_t* p, size_t n) noexcept;
void sha256_compress(uint32_t h[8], const uint8_t* p, size_t n) noexcept;
void sha512_compress(uint64_t h[8], const uint8_t* p, size_t n) noexcept;
void sm3_compress(uint32_t h[8], const uint8_t* p, size_t n) noexcept;
void ripemd160_compress(uint32_t h[5], const uint8_t* p, size_t n) noexcept;

// The portable code behind sha1_compress / sha256_compress, and the SHA
// extensions path they switch to when kx::cpu::has(kSha) (false: not
// available, nothing done). Exposed so that both paths are tested.
void sha1_compress_portable(uint32_t h[5], const uint8_t* p, size_t n) noexcept;
void sha256_compress_portable(uint32_t h[8], const uint8_t* p, size_t n) noexcept;
bool sha1_compress_shani(uint32_t h[5], const uint8_t* p, size_t n) noexcept;
bool sha256_compress_shani(uint32_t h[8], const uint8_t* p, size_t n) noexcept;

// ---- Merkle–Damgård traits ---------------------------------------------------
struct Md5Traits {
    using Word = uint32_t;
    static constexpr size_t kWords = 4, kDigest = 16, kLenBytes = 8;
    static constexpr bool kBigEndian = false, kWholeBlockCount = false;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Zero;
    static constexpr Word kIv[kWords] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { md5_compress(h, p, n); }
};

struct Sha1Traits {
    using Word = uint32_t;
    static constexpr size_t kWords = 5, kDigest = 20, kLenBytes = 8;
    static constexpr bool kBigEndian = true, kWholeBlockCount = false;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Reset;
    static constexpr Word kIv[kWords] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { sha1_compress(h, p, n); }
};

struct Sha256Traits {
    using Word = uint32_t;
    static constexpr size_t kWords = 8, kDigest = 32, kLenBytes = 8;
    static constexpr bool kBigEndian = true, kWholeBlockCount = false;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Reset;
    static constexpr Word kIv[kWords] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { sha256_compress(h, p, n); }
};

struct Sha512Traits {
    using Word = uint64_t;
    static constexpr size_t kWords = 8, kDigest = 64, kLenBytes = 16;
    static constexpr bool kBigEndian = true, kWholeBlockCount = false;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Reset;
    static constexpr Word kIv[kWords] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { sha512_compress(h, p, n); }
};

struct Sha384Traits : Sha512Traits {
    static constexpr size_t kDigest = 48;
    static constexpr Word kIv[kWords] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                         0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                         0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
};

struct Sm3Traits {
    using Word = uint32_t;
    static constexpr size_t kWords = 8, kDigest = 32, kLenBytes = 8;
    static constexpr bool kBigEndian = true, kWholeBlockCount = true;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Keep;
    static constexpr Word kIv[kWords] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                         0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { sm3_compress(h, p, n); }
};

struct Ripemd160Traits {
    using Word = uint32_t;
    static constexpr size_t kWords = 5, kDigest = 20, kLenBytes = 8;
    static constexpr bool kBigEndian = false, kWholeBlockCount = false;
    static constexpr AfterFinal kAfterFinal = AfterFinal::Zero;
    static constexpr Word kIv[kWords] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    static void compress(Word* h, const uint8_t* p, size_t n) noexcept { ripemd160_compress(h, p, n); }
};

using Md5 = Md<Md5Traits>;
using Sha1 = Md<Sha1Traits>;
using Sha256 = Md<Sha256Traits>;
using Sha384 = Md<Sha384Traits>;
using Sha512 = Md<Sha512Traits>;
using Sm3 = Md<Sm3Traits>;
using Ripemd160 = Md<Ripemd160Traits>;

// ---- the Keccak sponge (SHA-3 and Keccak) ---------------------------------
void keccak_f1600(uint64_t a[25]) noexcept;

struct SpongeState {
    uint64_t count;      // bytes absorbed; the next one goes to position count % rate
    uint64_t lanes[25];  // A[x,y] at x + 5y; on this little-endian host also the state string S
    uint32_t rate;       // 200 - 2 * digest
    uint32_t digest;
    uint32_t domain;  // 0x06 (SHA-3) or 0x01 (Keccak)
};

struct Sponge {
    using State = SpongeState;
    static constexpr size_t kStateBytes = 200;
    static void init(SpongeState& s, uint32_t digest, uint32_t domain) noexcept;
    static void update(SpongeState& s, const uint8_t* p, size_t n) noexcept;
    // Pads, permutes and writes the digest; the lanes keep the final state.
    static void final(SpongeState& s, uint8_t* out) noexcept;
    static void import(SpongeState& s, const uint8_t* in, uint32_t len) noexcept;
    static uint32_t export_to(const SpongeState& s, uint8_t* out) noexcept;
};

}  // namespace kx::hash
