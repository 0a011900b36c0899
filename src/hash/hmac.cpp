// HMAC (RFC 2104): one-shot and incremental, over the digest engines.
#include <kxcommon/hmac.h>

#include <kxcommon/hash.h>

#include <cstring>
#include <new>

#include "hash/engine.h"
#include "internal/output.h"
#include "internal/secure.h"

namespace kx::hash {
namespace {

constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;

// The keyed inner and outer hashes of one MAC.
struct HmacPair {
    State inner;
    State outer;
};

// The registry entry of a usable identifier, or nullptr: it must answer the
// size query and have an engine.
const Info* usable(uint32_t hashId) noexcept {
    const Info* info = find_info(hashId);
    if (info == nullptr || !info->sizeQuery || !has_engine(*info)) return nullptr;
    return info;
}

// Starts both hashes (from `initial` when given) and lets them absorb the
// padded key blocks. Every copy of the key is wiped before returning.
void start(const Info& info, HmacPair& pair, const uint8_t* initial, const uint8_t* key,
           uint32_t keyLen) noexcept {
    struct Keys {
        uint8_t k[256];      // the prepared key K
        uint8_t block[128];  // K xor pad, B bytes
    };
    Wiped<Keys> keys;
    uint32_t kLen = 0;
    if (key != nullptr && keyLen > 0) {
        if (keyLen <= info.block) {
            std::memcpy(keys->k, key, keyLen);
            kLen = keyLen;
        } else {
            kLen = digest_once(info, key, keyLen, keys->k);  // standard initial values
        }
    }
    auto absorb_padded = [&](State& s, uint8_t pad) {
        init(info, s, initial);
        for (uint32_t i = 0; i < info.block; ++i)
            keys->block[i] = static_cast<uint8_t>((i < kLen ? keys->k[i] : 0) ^ pad);
        update(info, s, keys->block, info.block);
    };
    absorb_padded(pair.inner, kInnerPad);
    absorb_padded(pair.outer, kOuterPad);
}

// Finishes the inner hash, feeds its digest to the outer one and writes the MAC.
void finish(const Info& info, HmacPair& pair, uint8_t* mac) noexcept {
    Wiped<uint8_t[KX_HASH_MAX_DIGEST]> innerDigest;
    final(info, pair.inner, *innerDigest);
    update(info, pair.outer, *innerDigest, info.digest);
    final(info, pair.outer, mac);
}

}  // namespace
}  // namespace kx::hash

struct KxHmacCtx : kx::Tagged<0x4D48584Bu> {  // "KXHM"
    const kx::hash::Info* info;
    kx::hash::HmacPair pair;
    bool finished;  // the MAC has been produced: the key is gone
};

using kx::hash::Info;

KX_API uint32_t KxHmac(uint32_t hashId, const void* key, uint32_t keyLen, const void* data, uint32_t dataLen,
                       void* macOut, uint32_t* macLenInOut) {
    if (data == nullptr || macLenInOut == nullptr || dataLen == 0) return KX_ERR_INVALID_PARAMETER;
    const Info* info = kx::hash::usable(hashId);
    if (info == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(macOut, macLenInOut, info->digest);
    if (!slot) return slot.rc;
    kx::Wiped<kx::hash::HmacPair> pair;
    kx::hash::start(*info, *pair, nullptr, static_cast<const uint8_t*>(key), keyLen);
    kx::hash::update(*info, pair->inner, static_cast<const uint8_t*>(data), dataLen);
    kx::hash::finish(*info, *pair, slot.data);
    return KX_OK;
}

KX_API uint32_t KxHmacInit(uint32_t hashId, const void* initialState, const void* key, uint32_t keyLen,
                           KX_HMAC_CTX** ctxOut) {
    if (ctxOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    *ctxOut = nullptr;
    const Info* info = kx::hash::usable(hashId);
    if (info == nullptr) return KX_ERR_INVALID_PARAMETER;
    auto* ctx = new (std::nothrow) KxHmacCtx;
    if (ctx == nullptr) return KX_ERR_NO_MEMORY;
    ctx->info = info;
    ctx->finished = false;
    kx::hash::start(*info, ctx->pair, static_cast<const uint8_t*>(initialState),
                    static_cast<const uint8_t*>(key), keyLen);
    *ctxOut = ctx;
    return KX_OK;
}

KX_API uint32_t KxHmacUpdate(KX_HMAC_CTX* ctx, const void* data, uint32_t len) {
    if (!kx::live(ctx) || data == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (ctx->finished) return KX_ERR_NOT_INITIALIZED;
    if (len > 0) kx::hash::update(*ctx->info, ctx->pair.inner, static_cast<const uint8_t*>(data), len);
    return KX_OK;
}

KX_API uint32_t KxHmacFinal(KX_HMAC_CTX* ctx, void* macOut, uint32_t* macLenInOut) {
    if (!kx::live(ctx) || macLenInOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(macOut, macLenInOut, ctx->info->digest);
    if (!slot) return slot.rc;
    if (ctx->finished) return KX_ERR_NOT_INITIALIZED;
    kx::hash::finish(*ctx->info, ctx->pair, slot.data);
    kx::wipe_object(ctx->pair);
    ctx->finished = true;
    return KX_OK;
}

KX_API uint32_t KxHmacOperation(KX_HMAC_CTX* ctx, const void* data, uint32_t len, void* macOut,
                                uint32_t* macLenInOut) {
    uint32_t rc = KxHmacUpdate(ctx, data, len);
    return rc != KX_OK ? rc : KxHmacFinal(ctx, macOut, macLenInOut);
}

KX_API uint32_t KxHmacRelease(KX_HMAC_CTX* ctx) {
    if (ctx == nullptr) return KX_OK;
    if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(ctx->pair);  // the hash states derive from the key
    delete ctx;
    return KX_OK;
}
