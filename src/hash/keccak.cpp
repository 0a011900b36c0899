// Keccak-f[1600] and the sponge of SHA-3 (FIPS 202) and Keccak.
#include <bit>
#include <cstring>

#include "hash/engines.h"
#include "internal/secure.h"

namespace kx::hash {
namespace {

// clang-format off
constexpr uint64_t kRc[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation of lane x + 5y (rho). Pi moves lane (x, y) to (y, 2x + 3y).
constexpr int kRho[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43,
                          25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};
// clang-format on

}  // namespace

void keccak_f1600(uint64_t st[25]) noexcept {
    uint64_t a[25];
    std::memcpy(a, st, sizeof a);
#pragma GCC unroll 2
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5], d[5], e[25];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
            // One output row at a time, so that only its five lanes of B are live.
#pragma GCC unroll 5
        for (int y = 0; y < 5; ++y) {
            uint64_t b[5];
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x) {
                const int src = (x + 3 * y) % 5 + 5 * x;  // B[x, y] = rot(A[x + 3y, x] ^ D, r)
                b[x] = std::rotl(a[src] ^ d[src % 5], kRho[src]);
            }
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x) e[x + 5 * y] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
        }
        e[0] ^= kRc[round];
        std::memcpy(a, e, sizeof a);
    }
    std::memcpy(st, a, sizeof a);
}

void Sponge::init(SpongeState& s, uint32_t digest, uint32_t domain) noexcept {
    std::memset(s.lanes, 0, sizeof s.lanes);
    s.count = 0;
    s.digest = digest;
    s.rate = 200 - 2 * digest;
    s.domain = domain;
}

void Sponge::update(SpongeState& s, const uint8_t* p, size_t n) noexcept {
    // On a little-endian host the lanes, read as bytes, are the state string S.
    auto* bytes = reinterpret_cast<uint8_t*>(s.lanes);
    const size_t rate = s.rate;
    size_t pos = static_cast<size_t>(s.count % rate);
    s.count += n;
    if (pos != 0) {
        size_t take = rate - pos < n ? rate - pos : n;
        for (size_t i = 0; i < take; ++i) bytes[pos + i] ^= p[i];
        p += take;
        n -= take;
        if (pos + take < rate) return;
        keccak_f1600(s.lanes);
    }
    const size_t lanes = rate / 8;
    for (; n >= rate; n -= rate, p += rate) {
        for (size_t i = 0; i < lanes; ++i) s.lanes[i] ^= load_le64(p + 8 * i);
        keccak_f1600(s.lanes);
    }
    for (size_t i = 0; i < n; ++i) bytes[i] ^= p[i];
}

void Sponge::final(SpongeState& s, uint8_t* out) noexcept {
    auto* bytes = reinterpret_cast<uint8_t*>(s.lanes);
    const size_t pos = static_cast<size_t>(s.count % s.rate);
    bytes[pos] ^= static_cast<uint8_t>(s.domain);
    bytes[s.rate - 1] ^= 0x80;
    keccak_f1600(s.lanes);
    std::memcpy(out, bytes, s.digest);
    s.count += s.rate - pos;  // the padded message: whole rate blocks
}

void Sponge::import(SpongeState& s, const uint8_t* in, uint32_t len) noexcept {
    std::memcpy(s.lanes, in, kStateBytes);
    s.count = len;
}

uint32_t Sponge::export_to(const SpongeState& s, uint8_t* out) noexcept {
    std::memcpy(out, s.lanes, kStateBytes);
    return static_cast<uint32_t>(s.count);
}

}  // namespace kx::hash
