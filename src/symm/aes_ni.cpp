// AES with the AES-NI instructions, chosen at run time (aes.cpp lists the
// implementations). The key schedule runs on AESKEYGENASSIST (SubWord and
// RotWord without a table) and the decryption keys on AESIMC, so nothing
// here looks up memory by a secret; ECB and CBC decryption keep eight
// blocks in flight, CBC encryption is serial.
#include <immintrin.h>

#include <cstring>

#include "internal/secure.h"
#include "symm/aes.h"

#define KX_AESNI __attribute__((target("aes,ssse3")))

namespace kx::symm::aes {
namespace {

constexpr size_t kLanes = 8;

// Round keys as AES-NI operands.
struct NiKeys {
    __m128i k[15];
    int rounds;
};

// RotWord(SubWord(w)) and SubWord(w) of a word in memory byte order.
KX_AESNI inline __m128i assist(uint32_t w) noexcept {
    // AESKEYGENASSIST reads dword 1: dword 0 of the result is SubWord of it,
    // dword 1 RotWord(SubWord) xor the round constant (0 here).
    return _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(w), 0), 0);
}

// The encryption round keys of FIPS 197's KeyExpansion, word by word in
// memory byte order (where RotWord is a rotation right by 8 bits and Rcon
// sits in the low byte).
KX_AESNI void expand_encrypt(const uint8_t* key, size_t keyLen, NiKeys& out) noexcept {
    const int nk = static_cast<int>(keyLen / 4);
    out.rounds = nk + 6;
    const int words = 4 * (out.rounds + 1);
    uint32_t w[60];
    std::memcpy(w, key, keyLen);
    uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(assist(t), 0x55))) ^ rcon;
            rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11B);
        } else if (nk > 6 && i % nk == 4) {
            t = static_cast<uint32_t>(_mm_cvtsi128_si32(assist(t)));
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int r = 0; r <= out.rounds; ++r)
        out.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * r));
    wipe(w, sizeof w);
}

// The equivalent inverse cipher's keys: reversed, InvMixColumns inside.
KX_AESNI void expand_decrypt(const uint8_t* key, size_t keyLen, NiKeys& out) noexcept {
    Wiped<NiKeys> enc;
    expand_encrypt(key, keyLen, *enc);
    const int n = enc->rounds;
    out.rounds = n;
    out.k[0] = enc->k[n];
    for (int r = 1; r < n; ++r) out.k[r] = _mm_aesimc_si128(enc->k[n - r]);
    out.k[n] = enc->k[0];
}

KX_AESNI inline __m128i enc1(const NiKeys& k, __m128i b) noexcept {
    b = _mm_xor_si128(b, k.k[0]);
    for (int r = 1; r < k.rounds; ++r) b = _mm_aesenc_si128(b, k.k[r]);
    return _mm_aesenclast_si128(b, k.k[k.rounds]);
}

KX_AESNI inline __m128i dec1(const NiKeys& k, __m128i b) noexcept {
    b = _mm_xor_si128(b, k.k[0]);
    for (int r = 1; r < k.rounds; ++r) b = _mm_aesdec_si128(b, k.k[r]);
    return _mm_aesdeclast_si128(b, k.k[k.rounds]);
}

// kLanes blocks side by side (encrypt or decrypt).
template <bool Encrypt>
KX_AESNI inline void crypt_lanes(const NiKeys& k, __m128i* b) noexcept {
    for (size_t i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(b[i], k.k[0]);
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
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (size_t i = 0; i < kLanes; ++i) b[i] = load(in + 16 * i);
        crypt_lanes<Encrypt>(k, b);
        for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, b[i]);
    }
    for (; len >= 16; len -= 16, in += 16, out += 16)
        store(out, Encrypt ? enc1(k, load(in)) : dec1(k, load(in)));
}

KX_AESNI __m128i load_iv(const uint8_t* iv) noexcept {
    return iv != nullptr ? load(iv) : _mm_setzero_si128();
}

}  // namespace

KX_AESNI void ni_crypt(const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
                       const uint8_t* in, uint8_t* out, size_t len) noexcept {
    Wiped<NiKeys> k;
    if (encrypt)
        expand_encrypt(key, keyLen, *k);
    else
        expand_decrypt(key, keyLen, *k);
    if (!cbc) {
        if (encrypt)
            ecb<true>(*k, in, out, len);
        else
            ecb<false>(*k, in, out, len);
        return;
    }
    if (encrypt) {
        __m128i chain = load_iv(iv);
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            chain = enc1(*k, _mm_xor_si128(chain, load(in)));
            store(out, chain);
        }
        return;
    }
    __m128i prev = load_iv(iv);
    __m128i c[kLanes], b[kLanes];
    // Every batch is read into registers before its output is stored, so
    // out may equal in.
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (size_t i = 0; i < kLanes; ++i) b[i] = c[i] = load(in + 16 * i);
        crypt_lanes<false>(*k, b);
        store(out, _mm_xor_si128(b[0], prev));
        for (size_t i = 1; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
        prev = c[kLanes - 1];
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        const __m128i ct = load(in);
        store(out, _mm_xor_si128(dec1(*k, ct), prev));
        prev = ct;
    }
}

}  // namespace kx::symm::aes
