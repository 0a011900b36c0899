// Keccak-f[1600] and the sponge of SHA-3 (FIPS 202) and Keccak: the
// portable permutation, the implementation list and the dispatch; the x86
// permutations are in keccak_x86.cpp.
#include <cstring>

#include "hash/engines.h"
#include "hash/keccak.h"
#include "hash/x86.h"
#include "internal/secure.h"

namespace kx::hash {
namespace {

void keccak_portable(uint64_t st[25]) noexcept {
    uint64_t a[25];
    std::memcpy(a, st, sizeof a);
    keccak_rounds(a);
    std::memcpy(st, a, sizeof a);
}

constexpr cpu::Impl<Permute> kKeccak[] = {
    {"avx512", cpu::kAvx512f | cpu::kAvx512vl, x86::keccak_avx512},
    {"bmi2", cpu::kBmi2, x86::keccak_bmi},
    {"portable", 0, keccak_portable},
};

}  // namespace

std::span<const cpu::Impl<Permute>> keccak_impls() noexcept { return kKeccak; }

void keccak_f1600(uint64_t st[25]) noexcept {
    static const Permute best = cpu::best(keccak_impls()).entry;
    best(st);
}

void Sponge::init(SpongeState& s, uint32_t digest, uint32_t domain) noexcept {
    std::memset(s.lanes, 0, sizeof s.lanes);
    s.count = 0;
    s.digest = digest;
    s.rate = 200 - 2 * digest;
    s.domain = domain;
}

void Sponge::update(SpongeState& s, const uint8_t* p, size_t n, Permute permute) noexcept {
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
        permute(s.lanes);
    }
    const size_t lanes = rate / 8;
    for (; n >= rate; n -= rate, p += rate) {
        for (size_t i = 0; i < lanes; ++i) s.lanes[i] ^= load_le64(p + 8 * i);
        permute(s.lanes);
    }
    for (size_t i = 0; i < n; ++i) bytes[i] ^= p[i];
}

void Sponge::final(SpongeState& s, uint8_t* out, Permute permute) noexcept {
    auto* bytes = reinterpret_cast<uint8_t*>(s.lanes);
    const size_t pos = static_cast<size_t>(s.count % s.rate);
    bytes[pos] ^= static_cast<uint8_t>(s.domain);
    bytes[s.rate - 1] ^= 0x80;
    permute(s.lanes);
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
