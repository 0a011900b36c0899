// AES (FIPS 197): the key schedule and the portable table-driven engine.
//
// Each round is four lookups per column in combined SubBytes/MixColumns
// tables (T-tables, generated at compile time from the field arithmetic);
// the last round uses the plain S-box. Decryption runs the equivalent
// inverse cipher on its own tables. Where the CPU has AES-NI, aes_crypt
// hands the work to aes_ni.cpp instead.
#include <bit>

#include "internal/cpu.h"
#include "internal/endian.h"
#include "internal/secure.h"
#include "symm/aes.h"
#include "symm/engines.h"
#include "symm/modes.h"

namespace kx::symm {
namespace aes {
namespace {

// Multiplies by x in GF(2^8): when the shift pushes out bit 7, XOR with 0x1B reduces the result
// modulo x^8+x^4+x^3+x+1. So 0x57 gives 0xAE, and 0x80 gives 0x1B.
constexpr uint8_t xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add without carries: a is doubled once per bit of b and added to r where that bit is
// set, so gmul(s, 3) is s ^ xtime(s).
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

struct Tables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

constexpr Tables make_tables() {
    Tables t{};
    // Powers of the generator 3 give logarithms, and through them inverses.
    uint8_t exp[255] = {}, log[256] = {};
    uint8_t p = 1;
    // The powers of 3 run through all 255 nonzero values before returning to 1, so log gets an
    // entry for every byte but 0.
    for (int i = 0; i < 255; ++i) {
        exp[i] = p;
        log[p] = static_cast<uint8_t>(i);
        // p ^ xtime(p) is 3p, giving 1, 3, 5, 15 and so on.
        p = static_cast<uint8_t>(p ^ xtime(p));
    }
    // For x = 1 the logarithm is 0, and the modulo turns index 255 into 0; without it exp would be
    // read past its end.
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse (0 for 0), then the affine map.
        const uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
        uint8_t s = inv;
        // XORs in inv rotated left by 1 to 4 bits. For x = 1, inv is 1, s becomes 0x1F, and the
        // constant below makes it 0x7C.
        for (int r = 1; r <= 4; ++r) s ^= static_cast<uint8_t>((inv << r) | (inv >> (8 - r)));
        s ^= 0x63;
        t.sbox[x] = s;
        t.inv_sbox[s] = static_cast<uint8_t>(x);
    }
    // This needs a loop of its own: inv_sbox is filled in the order of S-box outputs, so it is
    // complete only once the loop above has ended.
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        // One MixColumns column, top byte first: 2s, s, s, 3s. For x = 0, s is 0x63 and e is
        // 0xC66363A5.
        const uint32_t e = static_cast<uint32_t>(gmul(s, 2)) << 24 | static_cast<uint32_t>(s) << 16 |
                           static_cast<uint32_t>(s) << 8 | gmul(s, 3);
        const uint8_t v = t.inv_sbox[x];
        const uint32_t d = static_cast<uint32_t>(gmul(v, 14)) << 24 |
                           static_cast<uint32_t>(gmul(v, 9)) << 16 | static_cast<uint32_t>(gmul(v, 13)) << 8 |
                           gmul(v, 11);
        // The MixColumns matrix is circulant, so the table for row r is the row 0 table rotated
        // right by r bytes: te[1][0] is 0xA5C66363.
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = std::rotr(e, 8 * r);
            t.td[r][x] = std::rotr(d, 8 * r);
        }
    }
    return t;
}

constexpr Tables kT = make_tables();

inline uint32_t sub_word(uint32_t w) noexcept {
    return static_cast<uint32_t>(kT.sbox[w >> 24]) << 24 |
           static_cast<uint32_t>(kT.sbox[(w >> 16) & 0xFF]) << 16 |
           static_cast<uint32_t>(kT.sbox[(w >> 8) & 0xFF]) << 8 | kT.sbox[w & 0xFF];
}

// Since inv_sbox[sbox[b]] is b, the two substitutions cancel and only the InvMixColumns product
// remains: 0x01000000 becomes 0x0E090D0B.
inline uint32_t inv_mix_column(uint32_t w) noexcept {
    // td includes InvSubBytes: undo it by looking up S-box outputs.
    return kT.td[0][kT.sbox[w >> 24]] ^ kT.td[1][kT.sbox[(w >> 16) & 0xFF]] ^
           kT.td[2][kT.sbox[(w >> 8) & 0xFF]] ^ kT.td[3][kT.sbox[w & 0xFF]];
}

// Holds the schedule by reference, so the Key must outlive the engine. decrypt reads dk, which
// expand_key fills only when asked to.
struct Portable {
    static constexpr size_t kBlock = 16;
    const Key& k;

    // A block is loaded whole into s0 to s3 before any of it is stored, so out may equal in.
    void encrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
            const uint32_t* rk = k.ek;
            uint32_t s0 = load_be32(in) ^ rk[0], s1 = load_be32(in + 4) ^ rk[1];
            uint32_t s2 = load_be32(in + 8) ^ rk[2], s3 = load_be32(in + 12) ^ rk[3];
            for (int r = 1; r < k.rounds; ++r) {
                rk += 4;
                // Taking row r from the column r places further on performs ShiftRows; the tables
                // do SubBytes and MixColumns, and the round key is XORed in last.
                const uint32_t t0 = kT.te[0][s0 >> 24] ^ kT.te[1][(s1 >> 16) & 0xFF] ^
                                    kT.te[2][(s2 >> 8) & 0xFF] ^ kT.te[3][s3 & 0xFF] ^ rk[0];
                const uint32_t t1 = kT.te[0][s1 >> 24] ^ kT.te[1][(s2 >> 16) & 0xFF] ^
                                    kT.te[2][(s3 >> 8) & 0xFF] ^ kT.te[3][s0 & 0xFF] ^ rk[1];
                const uint32_t t2 = kT.te[0][s2 >> 24] ^ kT.te[1][(s3 >> 16) & 0xFF] ^
                                    kT.te[2][(s0 >> 8) & 0xFF] ^ kT.te[3][s1 & 0xFF] ^ rk[2];
                const uint32_t t3 = kT.te[0][s3 >> 24] ^ kT.te[1][(s0 >> 16) & 0xFF] ^
                                    kT.te[2][(s1 >> 8) & 0xFF] ^ kT.te[3][s2 & 0xFF] ^ rk[3];
                // The state is replaced only now because all four new columns read the old s0 to
                // s3.
                s0 = t0, s1 = t1, s2 = t2, s3 = t3;
            }
            rk += 4;
            // The last round has no MixColumns, so it cannot use the te tables.
            store_be32(out, last(kT.sbox, s0, s1, s2, s3) ^ rk[0]);
            store_be32(out + 4, last(kT.sbox, s1, s2, s3, s0) ^ rk[1]);
            store_be32(out + 8, last(kT.sbox, s2, s3, s0, s1) ^ rk[2]);
            store_be32(out + 12, last(kT.sbox, s3, s0, s1, s2) ^ rk[3]);
        }
    }

    // Has the same round structure as encrypt because dk is already reversed and its inner keys
    // have passed through InvMixColumns.
    void decrypt(const uint8_t* in, uint8_t* out, size_t blocks) const noexcept {
        for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
            const uint32_t* rk = k.dk;
            uint32_t s0 = load_be32(in) ^ rk[0], s1 = load_be32(in + 4) ^ rk[1];
            uint32_t s2 = load_be32(in + 8) ^ rk[2], s3 = load_be32(in + 12) ^ rk[3];
            for (int r = 1; r < k.rounds; ++r) {
                rk += 4;
                // The columns are taken in the opposite direction (s0, s3, s2, s1), which is
                // InvShiftRows.
                const uint32_t t0 = kT.td[0][s0 >> 24] ^ kT.td[1][(s3 >> 16) & 0xFF] ^
                                    kT.td[2][(s2 >> 8) & 0xFF] ^ kT.td[3][s1 & 0xFF] ^ rk[0];
                const uint32_t t1 = kT.td[0][s1 >> 24] ^ kT.td[1][(s0 >> 16) & 0xFF] ^
                                    kT.td[2][(s3 >> 8) & 0xFF] ^ kT.td[3][s2 & 0xFF] ^ rk[1];
                const uint32_t t2 = kT.td[0][s2 >> 24] ^ kT.td[1][(s1 >> 16) & 0xFF] ^
                                    kT.td[2][(s0 >> 8) & 0xFF] ^ kT.td[3][s3 & 0xFF] ^ rk[2];
                const uint32_t t3 = kT.td[0][s3 >> 24] ^ kT.td[1][(s2 >> 16) & 0xFF] ^
                                    kT.td[2][(s1 >> 8) & 0xFF] ^ kT.td[3][s0 & 0xFF] ^ rk[3];
                s0 = t0, s1 = t1, s2 = t2, s3 = t3;
            }
            rk += 4;
            store_be32(out, last(kT.inv_sbox, s0, s3, s2, s1) ^ rk[0]);
            store_be32(out + 4, last(kT.inv_sbox, s1, s0, s3, s2) ^ rk[1]);
            store_be32(out + 8, last(kT.inv_sbox, s2, s1, s0, s3) ^ rk[2]);
            store_be32(out + 12, last(kT.inv_sbox, s3, s2, s1, s0) ^ rk[3]);
        }
    }

    // The last round's column: one S-box byte from each of a, b, c, d.
    static uint32_t last(const uint8_t* box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
        return static_cast<uint32_t>(box[a >> 24]) << 24 |
               static_cast<uint32_t>(box[(b >> 16) & 0xFF]) << 16 |
               static_cast<uint32_t>(box[(c >> 8) & 0xFF]) << 8 | box[d & 0xFF];
    }
};

}  // namespace

// Keys of 16, 24 or 32 bytes give nk 4, 6 or 8, rounds 10, 12 or 14, and 44, 52 or 60 words. The
// last count fills ek exactly, and keyLen is not checked here.
void expand_key(const uint8_t* key, size_t keyLen, bool decrypt, Key& k) noexcept {
    const int nk = static_cast<int>(keyLen / 4);
    k.rounds = nk + 6;
    const int words = 4 * (k.rounds + 1);
    for (int i = 0; i < nk; ++i) k.ek[i] = load_be32(key + 4 * i);
    uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint32_t t = k.ek[i - 1];
        if (i % nk == 0) {
            // rcon goes into the top byte because that holds the first byte of a big-endian word.
            // For a 16-byte key it runs from 0x01 at i = 4 to 0x80, then 0x1B and 0x36 at i = 40.
            t = sub_word(std::rotl(t, 8)) ^ (rcon << 24);
            rcon = xtime(static_cast<uint8_t>(rcon));
        } else if (nk > 6 && i % nk == 4) {
            // Applies to 32-byte keys alone: an extra substitution halfway through each group of
            // eight words, at i = 12, 20 and so on.
            t = sub_word(t);
        }
        k.ek[i] = k.ek[i - nk] ^ t;
    }
    if (!decrypt) return;
    for (int r = 0; r <= k.rounds; ++r) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t w = k.ek[4 * (k.rounds - r) + j];
            // Rounds are reversed, but the four words within a round keep their order: with 10
            // rounds, dk[0..3] is ek[40..43]. The outer two keys stay untransformed, since they
            // are XORed in where no InvMixColumns follows or precedes.
            k.dk[4 * r + j] = (r == 0 || r == k.rounds) ? w : inv_mix_column(w);
        }
    }
}

}  // namespace aes

void aes_crypt(AesImpl impl, const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
               const uint8_t* in, uint8_t* out, size_t len) noexcept {
    Wiped<aes::Key> k;
    aes::expand_key(key, keyLen, !encrypt, *k);
    // An impl other than Portable is a request, not a guarantee: without CPU support the portable
    // engine runs, as AES-NI instructions would fault there.
    const bool ni = impl != AesImpl::Portable && cpu::has(cpu::kAesNi);
    if (!ni) {
        run_mode(aes::Portable{*k}, cbc, encrypt, iv, in, out, len);
    } else if (!cbc) {
        aes::ni_ecb(*k, encrypt, in, out, len);
    } else if (encrypt) {
        aes::ni_cbc_encrypt(*k, iv, in, out, len);
    } else {
        aes::ni_cbc_decrypt(*k, iv, in, out, len);
    }
}

}  // namespace kx::symm
