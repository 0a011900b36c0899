// ECB and CBC over any block cipher of this library.
//
// A cipher type provides kBlock and encrypt/decrypt(in, out, blocks) on whole
// blocks, where in == out is allowed. The modes below add the chaining and
// keep every mode in-place safe: CBC decryption saves each batch of
// ciphertext before it is overwritten.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx::symm {

// dst ^= src over n bytes.
inline void xor_bytes(uint8_t* dst, const uint8_t* src, size_t n) noexcept {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

template <class Cipher>
void ecb(const Cipher& c, bool encrypt, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    const size_t blocks = len / Cipher::kBlock;
    if (encrypt)
        c.encrypt(in, out, blocks);
    else
        c.decrypt(in, out, blocks);
}

// CBC encryption is serial: one block at a time through the chain.
template <class Cipher>
void cbc_encrypt(const Cipher& c, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    constexpr size_t B = Cipher::kBlock;
    alignas(16) uint8_t chain[B];
    if (iv != nullptr)
        std::memcpy(chain, iv, B);
    else
        std::memset(chain, 0, B);
    for (size_t off = 0; off < len; off += B) {
        xor_bytes(chain, in + off, B);
        c.encrypt(chain, chain, 1);
        std::memcpy(out + off, chain, B);
    }
}

// CBC decryption works in batches so that the cipher can interleave blocks.
template <class Cipher>
void cbc_decrypt(const Cipher& c, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    constexpr size_t B = Cipher::kBlock;
    constexpr size_t kBatch = 8 * B;
    alignas(16) uint8_t prev[B];
    alignas(16) uint8_t saved[kBatch];
    if (iv != nullptr)
        std::memcpy(prev, iv, B);
    else
        std::memset(prev, 0, B);
    while (len > 0) {
        const size_t n = std::min(len, kBatch);
        std::memcpy(saved, in, n);
        c.decrypt(in, out, n / B);
        xor_bytes(out, prev, B);
        xor_bytes(out + B, saved, n - B);
        std::memcpy(prev, saved + n - B, B);
        in += n;
        out += n;
        len -= n;
    }
}

template <class Cipher>
void run_mode(const Cipher& c, bool cbc, bool encrypt, const uint8_t* iv, const uint8_t* in, uint8_t* out,
              size_t len) noexcept {
    if (!cbc)
        ecb(c, encrypt, in, out, len);
    else if (encrypt)
        cbc_encrypt(c, iv, in, out, len);
    else
        cbc_decrypt(c, iv, in, out, len);
}

}  // namespace kx::symm
