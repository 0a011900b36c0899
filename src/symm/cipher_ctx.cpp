// The streaming cipher context: ECB or CBC over messages that arrive in
// pieces, with optional PKCS#7 padding. All cipher work goes through the
// one-shot functions on whole blocks; the context carries the key, the
// chaining vector and the bytes of an unfinished block.
#include <kxcommon/symm.h>

#include <array>
#include <cstring>

#include <new>

#include "internal/guard.h"
#include "internal/handle.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "internal/verdict.h"

namespace kx::symm {

// Everything a context holds; wiped as a whole on release.
struct CipherState {
    uint32_t symmId;
    uint32_t blockSize;  // 1 to 64
    uint32_t mode;       // KX_SYMM_MODE_ECB or KX_SYMM_MODE_CBC
    uint32_t padding;    // 1: PKCS#7 on
    uint8_t key[64];
    uint8_t iv[64];      // current chaining vector; blockSize bytes used
    uint8_t held[64];    // bytes not yet processed
    uint32_t heldCount;  // 0 to blockSize
};

}  // namespace kx::symm

struct KX_SYMM_CTX : kx::Tagged<0x5953584Bu>, kx::symm::CipherState {};  // "KXSY"

namespace {

constexpr size_t kMaxBlock = 64;
using Block = std::array<uint8_t, kMaxBlock>;

// Applies the context's cipher to whole blocks with the current IV (which it
// never changes).
uint32_t block_op(const KX_SYMM_CTX& c, void* out, uint32_t* outLen, const void* in, uint32_t len,
                  bool encrypt) noexcept {
    if (c.mode == KX_SYMM_MODE_ECB)
        return encrypt ? KxSymmEncEcb(c.symmId, c.key, in, len, out, outLen)
                       : KxSymmDecEcb(c.symmId, c.key, in, len, out, outLen);
    if (c.mode == KX_SYMM_MODE_CBC)
        return encrypt ? KxSymmEncCbc(c.symmId, c.key, c.iv, in, len, out, outLen)
                       : KxSymmDecCbc(c.symmId, c.key, c.iv, in, len, out, outLen);
    return KX_ERR_INVALID_PARAMETER;
}

// PKCS#7 removal as the format's peers expect it: only the last byte k is
// read; it must not exceed the block or the data. k = 0 removes nothing.
// The plaintext is secret: its verdict and the length it gives are the
// values that become public.
bool unpad(const uint8_t* data, size_t len, size_t block, size_t* plainLen) noexcept {
    const size_t k = data[len - 1];
    if (kx::declassify(((k > block) | (k > len)) != 0)) return false;
    *plainLen = kx::declassify_value(static_cast<uint32_t>(len - k));
    return true;
}

uint32_t update(KX_SYMM_CTX& c, bool encrypt, uint8_t* output, uint32_t* outputLenInOut, const uint8_t* input,
                uint32_t inputLen) {
    const uint32_t b = c.blockSize;
    const uint64_t total = static_cast<uint64_t>(c.heldCount) + inputLen;
    uint64_t whole = total - total % b;
    if (!encrypt && c.padding) {
        // Keep the last block back for the final call to unpad.
        if (total <= b)
            whole = 0;
        else if (total % b == 0)
            whole -= b;
    }
    const size_t rest = static_cast<size_t>(total - whole);  // at most one block
    kx::out::Slot slot = kx::out::reserve(output, outputLenInOut, whole);
    if (!slot) return slot.rc;
    if (whole == 0) {
        std::memcpy(c.held + c.heldCount, input, inputLen);
        c.heldCount += inputLen;
        return KX_OK;
    }

    // Everything that must survive the write is saved first: output may be
    // the input buffer.
    const size_t fromInput = static_cast<size_t>(whole) - c.heldCount;
    kx::Wiped<Block> newHeld, lastCipher;
    std::memcpy(newHeld->data(), input + fromInput, rest);
    kx::SecureBytes joined;
    const uint8_t* src = input;
    if (c.heldCount > 0) {
        joined.resize(static_cast<size_t>(whole));
        std::memcpy(joined.data(), c.held, c.heldCount);
        std::memcpy(joined.data() + c.heldCount, input, fromInput);
        src = joined.data();
    }
    const bool cbc = c.mode == KX_SYMM_MODE_CBC;
    if (cbc && !encrypt) std::memcpy(lastCipher->data(), src + whole - b, b);

    // The block operation applies its own length query to the caller's
    // capacity and stores what it wrote.
    uint32_t len = slot.capacity;
    const uint32_t rc = block_op(c, slot.data, &len, src, static_cast<uint32_t>(whole), encrypt);
    slot.written(len);
    if (rc != KX_OK) return rc;
    if (cbc) {
        if (encrypt) {
            // The next IV is the last block the cipher reports having written.
            if (len < b) return KX_ERR_INVALID_DATA;
            std::memcpy(c.iv, slot.data + len - b, b);
        } else {
            std::memcpy(c.iv, lastCipher->data(), b);
        }
    }
    std::memcpy(c.held, newHeld->data(), rest);
    c.heldCount = static_cast<uint32_t>(rest);
    return KX_OK;
}

uint32_t final_block(KX_SYMM_CTX& c, bool encrypt, uint8_t* output, uint32_t* outputLenInOut) {
    const uint32_t b = c.blockSize;
    if (!c.padding) {
        if (c.heldCount != 0) return KX_ERR_INVALID_LENGTH;
        return kx::out::reserve(output, outputLenInOut, 0).rc;
    }
    if (encrypt ? c.heldCount >= b : c.heldCount != b) return KX_ERR_INVALID_LENGTH;
    // One block at most, then what was written (less, once unpadded).
    kx::out::Slot slot = kx::out::reserve(output, outputLenInOut, b);
    if (!slot) return slot.rc;
    kx::Wiped<Block> tmp;
    if (encrypt) {
        const uint8_t k = static_cast<uint8_t>(b - c.heldCount);
        std::memcpy(tmp->data(), c.held, c.heldCount);
        std::memset(tmp->data() + c.heldCount, k, k);
        uint32_t len = slot.capacity;
        const uint32_t rc = block_op(c, slot.data, &len, tmp->data(), b, true);
        slot.written(len);
        return rc;
    }
    uint32_t len = b;
    const uint32_t rc = block_op(c, tmp->data(), &len, c.held, b, false);
    if (rc != KX_OK) return rc;
    size_t plain = 0;
    if (!unpad(tmp->data(), b, b, &plain)) return KX_ERR_INVALID_LENGTH;
    std::memcpy(slot.data, tmp->data(), plain);
    slot.written(plain);
    return KX_OK;
}

uint32_t whole_message(const KX_SYMM_CTX& c, bool encrypt, uint8_t* output, uint32_t* outputLenInOut,
                       const uint8_t* input, uint32_t inputLen) {
    const uint32_t b = c.blockSize;
    // As in update and final: the block operation stores what it wrote, and
    // a decryption with padding reserves the ciphertext length and stores
    // the plaintext's.
    if (encrypt && c.padding) {
        const uint64_t padded = (static_cast<uint64_t>(inputLen) / b + 1) * b;
        kx::out::Slot slot = kx::out::reserve(output, outputLenInOut, padded);
        if (!slot) return slot.rc;
        kx::SecureBytes tmp(static_cast<size_t>(padded));
        std::memcpy(tmp.data(), input, inputLen);
        const uint8_t k = static_cast<uint8_t>(padded - inputLen);
        std::memset(tmp.data() + inputLen, k, k);
        uint32_t len = slot.capacity;
        const uint32_t rc = block_op(c, slot.data, &len, tmp.data(), static_cast<uint32_t>(padded), true);
        slot.written(len);
        return rc;
    }
    if (inputLen % b != 0) return KX_ERR_INVALID_LENGTH;
    kx::out::Slot slot = kx::out::reserve(output, outputLenInOut, inputLen);
    if (!slot) return slot.rc;
    uint32_t len = slot.capacity;
    if (encrypt || !c.padding) {
        const uint32_t rc = block_op(c, slot.data, &len, input, inputLen, encrypt);
        slot.written(len);
        return rc;
    }
    kx::SecureBytes tmp(inputLen);
    len = inputLen;
    const uint32_t rc = block_op(c, tmp.data(), &len, input, inputLen, false);
    if (rc != KX_OK) return rc;
    size_t plain = 0;
    if (!unpad(tmp.data(), inputLen, b, &plain)) return KX_ERR_INVALID_LENGTH;
    std::memcpy(slot.data, tmp.data(), plain);
    slot.written(plain);
    return KX_OK;
}

// T, W and R of the length predictors: held + input, its whole blocks, the rest.
struct Split {
    uint64_t total, whole, rest;
};
Split split(const KX_SYMM_CTX& c, uint32_t inputLen) noexcept {
    const uint64_t total = static_cast<uint64_t>(c.heldCount) + inputLen;
    return {total, total - total % c.blockSize, total % c.blockSize};
}

uint32_t store_len(uint64_t value, uint32_t* out) noexcept {
    if (value > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    *out = static_cast<uint32_t>(value);
    return KX_OK;
}

}  // namespace

KX_API uint32_t KxSymmCipherInit(uint32_t reserved, uint32_t symmId, uint32_t blockSize, const void* key,
                                 uint32_t keyLen, const void* iv, uint32_t ivLen, uint32_t mode,
                                 uint32_t padding, KX_SYMM_CTX** ctxOut) {
    if (symmId == KX_SYMM_RC4) return KX_ERR_NOT_SUPPORTED;
    uint32_t block = 0, keySize = 0;
    const uint32_t rc = KxSymmGetInfo(symmId, &block, &keySize);
    if (rc != KX_OK) return rc;
    if (key == nullptr || ctxOut == nullptr || blockSize != block || blockSize > kMaxBlock ||
        keyLen != keySize || keyLen > kMaxBlock || (iv != nullptr && ivLen > kMaxBlock) ||
        (mode != KX_SYMM_MODE_ECB && mode != KX_SYMM_MODE_CBC))
        return KX_ERR_INVALID_PARAMETER;
    auto* c = new (std::nothrow) KX_SYMM_CTX{};
    if (c == nullptr) return KX_ERR_NO_MEMORY;
    c->symmId = symmId;
    c->blockSize = blockSize;
    c->mode = mode;
    c->padding = padding != 0 ? 1 : 0;
    std::memcpy(c->key, key, keyLen);
    if (iv != nullptr && ivLen > 0) std::memcpy(c->iv, iv, ivLen);
    *ctxOut = c;
    return KX_OK;
}

KX_API uint32_t KxSymmCipherUpdate(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output, uint32_t* outputLenInOut,
                                   const void* input, uint32_t inputLen) {
    if (!kx::live(ctx) || outputLenInOut == nullptr || input == nullptr || inputLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        return update(*ctx, encrypt != 0, static_cast<uint8_t*>(output), outputLenInOut,
                      static_cast<const uint8_t*>(input), inputLen);
    });
}

KX_API uint32_t KxSymmCipherFinal(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output,
                                  uint32_t* outputLenInOut) {
    if (!kx::live(ctx) || outputLenInOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return final_block(*ctx, encrypt != 0, static_cast<uint8_t*>(output), outputLenInOut);
}

KX_API uint32_t KxSymmCipherOperation(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output,
                                      uint32_t* outputLenInOut, const void* input, uint32_t inputLen) {
    if (!kx::live(ctx) || outputLenInOut == nullptr || input == nullptr || inputLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        return whole_message(*ctx, encrypt != 0, static_cast<uint8_t*>(output), outputLenInOut,
                             static_cast<const uint8_t*>(input), inputLen);
    });
}

KX_API uint32_t KxSymmCipherRelease(KX_SYMM_CTX* ctx) {
    if (ctx == nullptr) return KX_OK;
    if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(static_cast<kx::symm::CipherState&>(*ctx));
    delete ctx;
    return KX_OK;
}

KX_API uint32_t KxSymCipherEncryptGetOutLen(KX_SYMM_CTX* ctx, uint32_t* outLenOut, uint32_t inputLen,
                                            uint32_t final) {
    if (!kx::live(ctx) || outLenOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    const Split s = split(*ctx, inputLen);
    if (final == 0) return store_len(s.whole, outLenOut);
    if (ctx->padding) return store_len(s.whole + ctx->blockSize, outLenOut);
    if (s.rest != 0) return KX_ERR_INVALID_LENGTH;
    return store_len(s.whole, outLenOut);
}

KX_API uint32_t KxSymCipherDecryptGetOutLen(KX_SYMM_CTX* ctx, uint32_t* outLenOut, uint32_t inputLen,
                                            uint32_t final) {
    if (!kx::live(ctx) || outLenOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    const Split s = split(*ctx, inputLen);
    if (final != 0) {
        if (s.rest != 0) return KX_ERR_INVALID_LENGTH;
        return store_len(s.total, outLenOut);
    }
    if (ctx->padding && s.rest == 0 && s.whole > ctx->blockSize)
        return store_len(s.whole - ctx->blockSize, outLenOut);
    return store_len(s.whole, outLenOut);
}
