// SM4 (GB/T 32907-2016).
//
// The round transform T = L(tau(x)) runs on four combined S-box/linear
// tables generated at compile time: table i holds L(S(b) << 8*(3-i)), so a
// round is four lookups and XORs. Several blocks are processed side by side
// so that the lookups of independent blocks overlap.
#include <bit>

#include "internal/endian.h"
#include "internal/secure.h"
#include "symm/engines.h"
#include "symm/modes.h"

namespace kx::symm {
namespace {

// Encrypts or decrypts whole buffers with SM4. sm4_crypt expands the key through sm4_round_keys,
// keeps the round keys forward and reversed in one Sm4Cipher and hands that to run_mode. The two
// methods of Sm4Cipher differ only in the key order they pass to crypt_blocks, which cuts the data
// into groups of four blocks and then single ones for crypt_n.
constexpr uint8_t kSbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

constexpr uint32_t kFk[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

struct Tables {
    uint32_t t[4][256];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint32_t b = static_cast<uint32_t>(kSbox[x]) << 24;
        const uint32_t l = b ^ std::rotl(b, 2) ^ std::rotl(b, 10) ^ std::rotl(b, 18) ^ std::rotl(b, 24);
        // L consists of rotations and XORs, so rotating its result equals applying it to a rotated
        // input, and one L serves all four tables. For x = 0 the S-box gives 0xD6, so t[0][0] is
        // L(0xD6000000) and t[1][0] is L(0x00D60000).
        for (int i = 0; i < 4; ++i) t.t[i][x] = std::rotr(l, 8 * i);
    }
    return t;
}
constexpr Tables kT = make_tables();

inline uint32_t round_t(uint32_t x) noexcept {
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xFF] ^ kT.t[2][(x >> 8) & 0xFF] ^ kT.t[3][x & 0xFF];
}

// Substitutes the bytes in place with no linear step. The key schedule needs this form because its
// own linear step differs from the L built into kT.
inline uint32_t tau(uint32_t x) noexcept {
    return static_cast<uint32_t>(kSbox[x >> 24]) << 24 |
           static_cast<uint32_t>(kSbox[(x >> 16) & 0xFF]) << 16 |
           static_cast<uint32_t>(kSbox[(x >> 8) & 0xFF]) << 8 | kSbox[x & 0xFF];
}

// N blocks through the 32 rounds with the round keys rk (reversed for
// decryption).
template <size_t N>
inline void crypt_n(const uint32_t* rk, const uint8_t* in, uint8_t* out) noexcept {
    // One array per word position, so each inner loop repeats one step over N independent blocks.
    // All N blocks are loaded before the first store, so out may equal in.
    uint32_t x0[N], x1[N], x2[N], x3[N];
    for (size_t j = 0; j < N; ++j) {
        x0[j] = load_be32(in + 16 * j);
        x1[j] = load_be32(in + 16 * j + 4);
        x2[j] = load_be32(in + 16 * j + 8);
        x3[j] = load_be32(in + 16 * j + 12);
    }
    for (int r = 0; r < 32; r += 4) {
        // The words are not shifted after each round; the one being replaced moves from x0 to x3
        // instead, and after four rounds the roles line up again. The four loops must stay in this
        // order, since each reads the word the previous one updated.
        for (size_t j = 0; j < N; ++j) x0[j] ^= round_t(x1[j] ^ x2[j] ^ x3[j] ^ rk[r]);
        for (size_t j = 0; j < N; ++j) x1[j] ^= round_t(x2[j] ^ x3[j] ^ x0[j] ^ rk[r + 1]);
        for (size_t j = 0; j < N; ++j) x2[j] ^= round_t(x3[j] ^ x0[j] ^ x1[j] ^ rk[r + 2]);
        for (size_t j = 0; j < N; ++j) x3[j] ^= round_t(x0[j] ^ x1[j] ^ x2[j] ^ rk[r + 3]);
    }
    for (size_t j = 0; j < N; ++j) {
        // The words leave in reverse order, which is what lets the same rounds undo themselves
        // when the keys run backwards.
        store_be32(out + 16 * j, x3[j]);
        store_be32(out + 16 * j + 4, x2[j]);
        store_be32(out + 16 * j + 8, x1[j]);
        store_be32(out + 16 * j + 12, x0[j]);
    }
}

// Counts blocks, not bytes, and does nothing for zero. Ten blocks run as two groups of four and
// two singles.
inline void crypt_blocks(const uint32_t* rk, const uint8_t* in, uint8_t* out, size_t blocks) noexcept {
    constexpr size_t kLanes = 4;
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes)
        crypt_n<kLanes>(rk, in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16) crypt_n<1>(rk, in, out);
}

struct Sm4Cipher {
    static constexpr size_t kBlock = 16;
    uint32_t enc[32];
    uint32_t dec[32];

    void encrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        crypt_blocks(enc, in, out, blocks);
    }
    void decrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        crypt_blocks(dec, in, out, blocks);
    }
};

}  // namespace

void sm4_round_keys(const uint8_t* key, uint32_t rk[32]) noexcept {
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) k[i] = load_be32(key + 4 * i) ^ kFk[i];
    for (int i = 0; i < 32; ++i) {
        // CK: byte j of constant i is (4i + j) * 7 mod 256.
        uint32_t ck = 0;
        // The cast does the reduction and the shift puts j = 0 in the top byte: i = 0 gives
        // 0x00070E15, and i = 9 wraps after its first byte to 0xFC030A11.
        for (int j = 0; j < 4; ++j) ck = ck << 8 | static_cast<uint8_t>((4 * i + j) * 7);
        const uint32_t b = tau(k[1] ^ k[2] ^ k[3] ^ ck);
        rk[i] = k[0] ^ b ^ std::rotl(b, 13) ^ std::rotl(b, 23);
        // Slides the window so that k[0] is again the oldest word. The copies must run left to
        // right, each reading its neighbour before that is overwritten.
        k[0] = k[1], k[1] = k[2], k[2] = k[3], k[3] = rk[i];
    }
    // k now holds the last four round keys, from which the schedule can be run backwards to the
    // key.
    wipe(k, sizeof k);
}

void sm4_crypt(const uint8_t* key, bool cbc, bool encrypt, const uint8_t* iv, const uint8_t* in, uint8_t* out,
               size_t len) noexcept {
    Wiped<Sm4Cipher> c;
    sm4_round_keys(key, c->enc);
    for (int i = 0; i < 32; ++i) c->dec[i] = c->enc[31 - i];
    run_mode(*c, cbc, encrypt, iv, in, out, len);
}

}  // namespace kx::symm
