/**
 * @file
 * KxCommon — HMAC (RFC 2104) over the hash identifiers of hash.h.
 *
 * Usable identifiers: KX_HASH_MD5, SHA1, SHA256, SHA384, SHA512, SM3,
 * RIPEMD160, SHA3_224 to SHA3_512 and KECCAK256; any other is refused with
 * KX_ERR_INVALID_PARAMETER. The key block is the Block size of KxHashGetParam
 * (64, or 128 for SHA-384/512; 64 also for the SHA-3 family); a longer key
 * is hashed first. A NULL or empty key is the empty key. MAC outputs follow
 * the length query (the MAC length is the Digest size).
 */
#ifndef KXCOMMON_HMAC_H
#define KXCOMMON_HMAC_H

#include "types.h"

KX_BEGIN_DECLS

/** Opaque HMAC context, from KxHmacInit until KxHmacRelease. It produces one MAC. */
typedef struct KxHmacCtx KX_HMAC_CTX;

/** One-shot HMAC of dataLen (> 0) bytes into macOut (length query). */
KX_API uint32_t KxHmac(uint32_t hashId, const void* key, uint32_t keyLen, const void* data, uint32_t dataLen,
                       void* macOut, uint32_t* macLenInOut);
/** Creates a context keyed with key. initialState is NULL or a state in the
 * intermediate-state format of hashId from which both the inner and the outer
 * hash start (message count zero). KX_ERR_INVALID_PARAMETER, KX_ERR_NO_MEMORY. */
KX_API uint32_t KxHmacInit(uint32_t hashId, const void* initialState, const void* key, uint32_t keyLen,
                           KX_HMAC_CTX** ctxOut);
/** Feeds len message bytes (data must not be NULL). */
KX_API uint32_t KxHmacUpdate(KX_HMAC_CTX* ctx, const void* data, uint32_t len);
/** Produces the MAC (length query; a query changes nothing). Once a MAC has
 * been produced, further updates and MACs fail with KX_ERR_NOT_INITIALIZED. */
KX_API uint32_t KxHmacFinal(KX_HMAC_CTX* ctx, void* macOut, uint32_t* macLenInOut);
/** KxHmacUpdate, then KxHmacFinal if the update succeeded (a length query still absorbs data). */
KX_API uint32_t KxHmacOperation(KX_HMAC_CTX* ctx, const void* data, uint32_t len, void* macOut,
                                uint32_t* macLenInOut);
/** Wipes and frees the context; NULL is accepted. Always KX_OK. */
KX_API uint32_t KxHmacRelease(KX_HMAC_CTX* ctx);

KX_END_DECLS

#endif /* KXCOMMON_HMAC_H */
