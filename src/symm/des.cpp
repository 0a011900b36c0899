// DES (FIPS 46-3) and EDE triple DES (NIST SP 800-67).
//
// The round function runs on combined S-box/permutation tables (SP tables,
// generated at compile time from the standard's S-boxes and P): each of the
// eight 6-bit groups of E(R) ^ K indexes one table whose entry is the
// S-box output already passed through P. Both halves are kept rotated left
// by one bit so that the expansion E reduces to two rotations and masks;
// the key schedule is stored in the matching "cooked" form. Triple DES
// applies the initial and final permutations once around all 48 rounds.
#include <bit>
#include <cstring>

#include "internal/endian.h"
#include "internal/secure.h"
#include "symm/engines.h"
#include "symm/modes.h"

namespace kx::symm {
namespace {

// S-boxes, each as 4 rows of 16 columns.
// clang-format off
constexpr uint8_t kSbox[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6,  12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0,  15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit positions below count from 1 at the most significant bit.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// clang-format on

struct SpTables {
    uint32_t t[8][64];
};

// t[j][v]: P applied to S-box j's output for the 6-bit group v (first bit
// most significant), rotated left by one like the halves.
constexpr SpTables make_sp_tables() {
    SpTables sp{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const uint32_t s = static_cast<uint32_t>(kSbox[j][row * 16 + col]) << (28 - 4 * j);
            uint32_t p = 0;
            for (int i = 0; i < 32; ++i)
                if ((s >> (32 - kP[i])) & 1) p |= 1u << (31 - i);
            sp.t[j][v] = std::rotl(p, 1);
        }
    }
    return sp;
}
constexpr SpTables kSp = make_sp_tables();

// A key schedule: per round two words, the 6-bit key groups 1, 3, 5, 7 (in
// bytes 3..0) and 2, 4, 6, 8, matching the two rotations of R in f().
struct Schedule {
    uint32_t k[32];
};

void expand_key(const uint8_t* key, Schedule& enc, Schedule& dec) noexcept {
    const uint64_t bits = load_be64(key);
    uint32_t c = 0, d = 0;  // 28-bit halves, first bit at position 27
    for (int i = 0; i < 28; ++i) {
        c |= static_cast<uint32_t>((bits >> (64 - kPc1[i])) & 1) << (27 - i);
        d |= static_cast<uint32_t>((bits >> (64 - kPc1[28 + i])) & 1) << (27 - i);
    }
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
        const uint64_t cd = (static_cast<uint64_t>(c) << 28) | d;  // 56 bits
        uint32_t group[8] = {};
        for (int i = 0; i < 48; ++i) {
            const uint32_t bit = static_cast<uint32_t>((cd >> (56 - kPc2[i])) & 1);
            group[i / 6] |= bit << (5 - i % 6);
        }
        enc.k[2 * round] = group[0] << 24 | group[2] << 16 | group[4] << 8 | group[6];
        enc.k[2 * round + 1] = group[1] << 24 | group[3] << 16 | group[5] << 8 | group[7];
        wipe(group, sizeof group);
    }
    for (int round = 0; round < 16; ++round) {
        dec.k[2 * round] = enc.k[30 - 2 * round];
        dec.k[2 * round + 1] = enc.k[31 - 2 * round];
    }
}

inline uint32_t f(uint32_t r, uint32_t ka, uint32_t kb) noexcept {
    const uint32_t a = std::rotr(r, 4) ^ ka;
    const uint32_t b = r ^ kb;
    return kSp.t[0][(a >> 24) & 63] ^ kSp.t[2][(a >> 16) & 63] ^ kSp.t[4][(a >> 8) & 63] ^ kSp.t[6][a & 63] ^
           kSp.t[1][(b >> 24) & 63] ^ kSp.t[3][(b >> 16) & 63] ^ kSp.t[5][(b >> 8) & 63] ^ kSp.t[7][b & 63];
}

// Sixteen rounds; l and r are the rotated halves, left in place (no swap).
inline void rounds(uint32_t& l, uint32_t& r, const Schedule& s) noexcept {
    for (int i = 0; i < 32; i += 4) {
        l ^= f(r, s.k[i], s.k[i + 1]);
        r ^= f(l, s.k[i + 2], s.k[i + 3]);
    }
}

// One step of the permutation networks: swaps the bits of y selected by m
// with the bits of x n places higher.
inline void swap_move(uint32_t& x, uint32_t& y, int n, uint32_t m) noexcept {
    const uint32_t t = ((x >> n) ^ y) & m;
    y ^= t;
    x ^= t << n;
}

// Initial permutation of the block (l, r) in place.
inline void initial_perm(uint32_t& l, uint32_t& r) noexcept {
    swap_move(l, r, 4, 0x0F0F0F0Fu);
    swap_move(l, r, 16, 0x0000FFFFu);
    swap_move(r, l, 2, 0x33333333u);
    swap_move(r, l, 8, 0x00FF00FFu);
    swap_move(l, r, 1, 0x55555555u);
}

// The inverse: the same steps in reverse order.
inline void final_perm(uint32_t& l, uint32_t& r) noexcept {
    swap_move(l, r, 1, 0x55555555u);
    swap_move(r, l, 8, 0x00FF00FFu);
    swap_move(r, l, 2, 0x33333333u);
    swap_move(l, r, 16, 0x0000FFFFu);
    swap_move(l, r, 4, 0x0F0F0F0Fu);
}

// Runs blocks through one (single DES) or three (EDE) key schedules.
template <bool Triple>
void crypt_blocks(const Schedule& s1, const Schedule& s2, const Schedule& s3, const uint8_t* in, uint8_t* out,
                  size_t blocks) noexcept {
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
        uint32_t l = load_be32(in), r = load_be32(in + 4);
        initial_perm(l, r);
        l = std::rotl(l, 1);
        r = std::rotl(r, 1);
        rounds(l, r, s1);
        if constexpr (Triple) {
            rounds(r, l, s2);
            rounds(l, r, s3);
        }
        l = std::rotr(l, 1);
        r = std::rotr(r, 1);
        final_perm(r, l);
        store_be32(out, r);
        store_be32(out + 4, l);
    }
}

struct DesCipher {
    static constexpr size_t kBlock = 8;
    Schedule enc[3];
    Schedule dec[3];
    bool triple;

    void encrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        if (triple)
            crypt_blocks<true>(enc[0], dec[1], enc[2], in, out, blocks);
        else
            crypt_blocks<false>(enc[0], enc[0], enc[0], in, out, blocks);
    }
    void decrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        if (triple)
            crypt_blocks<true>(dec[2], enc[1], dec[0], in, out, blocks);
        else
            crypt_blocks<false>(dec[0], dec[0], dec[0], in, out, blocks);
    }
};

}  // namespace

void des_crypt(const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
               const uint8_t* in, uint8_t* out, size_t len) noexcept {
    Wiped<DesCipher> c;
    c->triple = keyLen > 8;
    expand_key(key, c->enc[0], c->dec[0]);
    if (c->triple) {
        expand_key(key + 8, c->enc[1], c->dec[1]);
        if (keyLen >= 24) {
            expand_key(key + 16, c->enc[2], c->dec[2]);
        } else {
            c->enc[2] = c->enc[0];
            c->dec[2] = c->dec[0];
        }
    }
    run_mode(*c, cbc, encrypt, iv, in, out, len);
}

}  // namespace kx::symm
