// The exported KxHash functions: contexts, state export/import, the size
// registry, one-shot digests and DigestInfo prefixes.
#include <kxcommon/hash.h>

#include <cstring>
#include <new>

#include "hash/engine.h"
#include "internal/output.h"
#include "internal/secure.h"

using kx::hash::Info;
using kx::hash::Kind;

namespace {

// `held` is the length a KX_HASH_RAW context holds (its State and Digest sizes).
void report_sizes(const Info& info, uint32_t held, uint32_t* block, uint32_t* state, uint32_t* digest) {
    const bool raw = info.kind == Kind::kRaw;
    if (block != nullptr) *block = info.block;
    if (state != nullptr) *state = raw ? held : info.state;
    if (digest != nullptr) *digest = raw ? held : info.digest;
}

}  // namespace

KX_API uint32_t KxHashInit(KX_HASH_CTX** ctxOut, const void* initialState, uint32_t hashId) {
    if (ctxOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    *ctxOut = nullptr;
    const Info* info = kx::hash::find_info(hashId);
    if (info == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (info->kind == Kind::kMd5Sha1 && initialState != nullptr) return KX_ERR_INVALID_PARAMETER;
    auto* ctx = new (std::nothrow) KxHashCtx;
    if (ctx == nullptr) return KX_ERR_NO_MEMORY;
    ctx->id = hashId;
    kx::hash::init(*info, ctx->state, static_cast<const uint8_t*>(initialState));  // RAW ignores it
    *ctxOut = ctx;
    return KX_OK;
}

KX_API uint32_t KxHashUpdate(KX_HASH_CTX* ctx, const void* data, uint32_t len) {
    if (!kx::live(ctx) || data == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (len == 0) return KX_OK;
    const Info* info = kx::hash::find_info(ctx->id);
    if (!kx::hash::has_engine(*info)) return KX_ERR_INVALID_PARAMETER;
    kx::hash::update(*info, ctx->state, static_cast<const uint8_t*>(data), len);
    return KX_OK;
}

KX_API uint32_t KxHashFinal(KX_HASH_CTX* ctx, void* digestOut) {
    if (!kx::live(ctx) || digestOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    const Info* info = kx::hash::find_info(ctx->id);
    if (!kx::hash::has_engine(*info)) return KX_ERR_INVALID_PARAMETER;
    kx::hash::final(*info, ctx->state, static_cast<uint8_t*>(digestOut));
    return KX_OK;
}

KX_API uint32_t KxHashRelease(KX_HASH_CTX* ctx) {
    if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(ctx->state);  // the state may derive from a key (HMAC)
    delete ctx;
    return KX_OK;
}

KX_API uint32_t KxHashGetMidValue(KX_HASH_CTX* ctx, void* stateOut, uint32_t* lenInOut) {
    if (!kx::live(ctx) || stateOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    const Info* info = kx::hash::find_info(ctx->id);
    if (info->kind == Kind::kRaw) {
        if (lenInOut == nullptr) return KX_ERR_INVALID_PARAMETER;
        return kx::out::bytes(ctx->state.raw.value, ctx->state.raw.len, stateOut, lenInOut);
    }
    if (!kx::hash::has_engine(*info)) return KX_ERR_INVALID_PARAMETER;
    uint32_t mid = kx::hash::export_state(*info, ctx->state, static_cast<uint8_t*>(stateOut));
    kx::out::report(lenInOut, mid);  // State bytes: no capacity check
    return KX_OK;
}

KX_API uint32_t KxHashSetMidValue(KX_HASH_CTX* ctx, const void* state, uint32_t len) {
    if (!kx::live(ctx) || state == nullptr) return KX_ERR_INVALID_PARAMETER;
    const Info* info = kx::hash::find_info(ctx->id);
    if (info->kind == Kind::kRaw) {
        auto& raw = ctx->state.raw;
        if (len > kx::hash::kRawMax) return KX_ERR_INVALID_LENGTH;
        std::memmove(raw.value, state, len);
        kx::wipe(raw.value + len, sizeof raw.value - len);
        raw.len = len;
        return KX_OK;
    }
    if (!kx::hash::has_engine(*info)) return KX_ERR_INVALID_PARAMETER;
    kx::hash::import_state(*info, ctx->state, static_cast<const uint8_t*>(state), len);
    return KX_OK;
}

KX_API uint32_t KxHashGetInfo(const KX_HASH_CTX* ctx, uint32_t* blockSizeOut, uint32_t* stateSizeOut,
                              uint32_t* digestSizeOut) {
    if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
    const Info* info = kx::hash::find_info(ctx->id);
    if (!info->sizeQuery) return KX_ERR_INVALID_PARAMETER;
    const uint32_t held = info->kind == Kind::kRaw ? ctx->state.raw.len : 0;
    report_sizes(*info, held, blockSizeOut, stateSizeOut, digestSizeOut);
    return KX_OK;
}

KX_API uint32_t KxHashGetParam(uint32_t hashId, uint32_t* blockSizeOut, uint32_t* stateSizeOut,
                               uint32_t* digestSizeOut) {
    const Info* info = kx::hash::find_info(hashId);
    if (info == nullptr || !info->sizeQuery) return KX_ERR_INVALID_PARAMETER;
    report_sizes(*info, 0, blockSizeOut, stateSizeOut, digestSizeOut);
    return KX_OK;
}

KX_API uint32_t KxHashGetAlgId(const KX_HASH_CTX* ctx, uint32_t* hashIdOut) {
    if (!kx::live(ctx) || hashIdOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    *hashIdOut = ctx->id;
    return KX_OK;
}

KX_API uint8_t KxHashData(uint32_t hashId, const void* data, uint32_t len, void* digestOut) {
    if (data == nullptr || digestOut == nullptr || len == 0) return 0;
    const Info* info = kx::hash::find_info(hashId);
    if (info == nullptr || !kx::hash::has_engine(*info)) return 0;
    return kx::hash::digest_once(*info, static_cast<const uint8_t*>(data), len,
                                 static_cast<uint8_t*>(digestOut));
}

KX_API uint8_t KxHashGetOid(uint32_t hashId, void* prefixOut) {
    const kx::hash::OidPrefix prefix = kx::hash::digest_info_prefix(hashId);
    if (prefix.len != 0 && prefixOut != nullptr) std::memcpy(prefixOut, prefix.data, prefix.len);
    return prefix.len;
}
