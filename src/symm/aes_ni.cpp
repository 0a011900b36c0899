// AES with the AES-NI instructions, chosen at run time (kx::cpu) by
// aes_crypt. The round keys come from the portable schedule; ECB and CBC
// decryption keep eight blocks in flight, CBC encryption is serial.
#include <immintrin.h>

#include "internal/secure.h"
#include "symm/aes.h"

// Enables the instructions per function, so the rest of the program can still be built for CPUs
// without them. A function using these intrinsics needs the attribute; ssse3 is there for
// _mm_shuffle_epi8.
#define KX_AESNI __attribute__((target("aes,ssse3")))

namespace kx::symm::aes {
namespace {

constexpr size_t kLanes = 8;

// Round keys as AES-NI operands.
struct NiKeys {
    // Room for the 14-round schedule: one key for the initial XOR plus one per round.
    __m128i k[15];
    int rounds;
};

// Reads 4 * (rounds + 1) words. On this little-endian platform the word 0x00010203 lies in memory
// as 03 02 01 00, and the shuffle restores 00 01 02 03, the byte order AES-NI works on.
KX_AESNI void load_keys(const uint32_t* words, int rounds, NiKeys& out) noexcept {
    // The schedule holds big-endian column words: swap the bytes of each.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    for (int r = 0; r <= rounds; ++r)
        out.k[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r)), swap);
    out.rounds = rounds;
}

KX_AESNI inline __m128i enc1(const NiKeys& k, __m128i b) noexcept {
    b = _mm_xor_si128(b, k.k[0]);
    for (int r = 1; r < k.rounds; ++r) b = _mm_aesenc_si128(b, k.k[r]);
    return _mm_aesenclast_si128(b, k.k[k.rounds]);
}

// The aesdec instruction performs the equivalent inverse cipher, so k must be loaded from dk; the
// encryption keys merely reversed would give wrong output.
KX_AESNI inline __m128i dec1(const NiKeys& k, __m128i b) noexcept {
    b = _mm_xor_si128(b, k.k[0]);
    for (int r = 1; r < k.rounds; ++r) b = _mm_aesdec_si128(b, k.k[r]);
    return _mm_aesdeclast_si128(b, k.k[k.rounds]);
}

// kLanes blocks side by side (encrypt or decrypt).
template <bool Encrypt>
KX_AESNI inline void crypt_lanes(const NiKeys& k, __m128i* b) noexcept {
    for (size_t i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(b[i], k.k[0]);
    // Lanes form the inner loop so that consecutive instructions work on independent blocks and
    // need not wait for each other's results.
    for (int r = 1; r < k.rounds; ++r)
        for (size_t i = 0; i < kLanes; ++i)
            b[i] = Encrypt ? _mm_aesenc_si128(b[i], k.k[r]) : _mm_aesdec_si128(b[i], k.k[r]);
    for (size_t i = 0; i < kLanes; ++i)
        b[i] =
            Encrypt ? _mm_aesenclast_si128(b[i], k.k[k.rounds]) : _mm_aesdeclast_si128(b[i], k.k[k.rounds]);
}

KX_AESNI inline __m128i load(const uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KX_AESNI inline void store(uint8_t* p, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <bool Encrypt>
KX_AESNI void ecb(const NiKeys& k, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    __m128i b[kLanes];
    // Takes 128 bytes at a time, then single blocks. With len = 200, one batch and four single
    // blocks are processed, and the last 8 bytes are neither read nor written.
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (size_t i = 0; i < kLanes; ++i) b[i] = load(in + 16 * i);
        crypt_lanes<Encrypt>(k, b);
        for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, b[i]);
    }
    for (; len >= 16; len -= 16, in += 16, out += 16)
        store(out, Encrypt ? enc1(k, load(in)) : dec1(k, load(in)));
}

// A null iv counts as sixteen zero bytes.
KX_AESNI __m128i load_iv(const uint8_t* iv) noexcept {
    return iv != nullptr ? load(iv) : _mm_setzero_si128();
}

}  // namespace

KX_AESNI void ni_ecb(const Key& key, bool encrypt, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    Wiped<NiKeys> k;
    // For decryption the schedule must have been expanded with decrypt set, or dk holds no keys.
    load_keys(encrypt ? key.ek : key.dk, key.rounds, *k);
    if (encrypt)
        ecb<true>(*k, in, out, len);
    else
        ecb<false>(*k, in, out, len);
}

KX_AESNI void ni_cbc_encrypt(const Key& key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
                             size_t len) noexcept {
    Wiped<NiKeys> k;
    load_keys(key.ek, key.rounds, *k);
    __m128i chain = load_iv(iv);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        // Each block's input includes the previous ciphertext, so blocks cannot run side by side
        // here.
        chain = enc1(*k, _mm_xor_si128(chain, load(in)));
        store(out, chain);
    }
}

KX_AESNI void ni_cbc_decrypt(const Key& key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
                             size_t len) noexcept {
    Wiped<NiKeys> k;
    load_keys(key.dk, key.rounds, *k);
    __m128i prev = load_iv(iv);
    __m128i c[kLanes], b[kLanes];
    // Every batch is read into registers before its output is stored, so
    // out may equal in.
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        // c keeps the ciphertext because crypt_lanes overwrites b, and each plaintext block needs
        // the ciphertext block before it.
        for (size_t i = 0; i < kLanes; ++i) b[i] = c[i] = load(in + 16 * i);
        crypt_lanes<false>(*k, b);
        store(out, _mm_xor_si128(b[0], prev));
        for (size_t i = 1; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
        // Carries the last ciphertext block over to the next batch or to the single-block loop.
        prev = c[kLanes - 1];
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        // Held in a register because the store below overwrites it when out equals in, and the
        // next block still needs it.
        const __m128i ct = load(in);
        store(out, _mm_xor_si128(dec1(*k, ct), prev));
        prev = ct;
    }
}

}  // namespace kx::symm::aes
