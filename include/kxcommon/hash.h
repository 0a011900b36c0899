/**
 * @file
 * KxCommon — message digests with exportable intermediate state.
 *
 * Every algorithm is named by a KX_HASH_ identifier. A context (KX_HASH_CTX)
 * hashes incrementally; KxHashData hashes in one call without allocating.
 *
 * Intermediate state. KxHashGetMidValue exports the chaining value together
 * with a 32-bit "mid length"; KxHashSetMidValue and KxHashInit import it. The
 * byte layout is fixed (it is exchanged with tokens and other processes):
 *
 *     MD5          16 bytes  A, B, C, D, little-endian words
 *     SHA-1        20 bytes  H0..H4, big-endian words
 *     SHA-256      32 bytes  H0..H7, big-endian words
 *     SHA-384/512  64 bytes  H0..H7, big-endian 64-bit words (all eight for SHA-384)
 *     SM3          32 bytes  V0..V7, big-endian words
 *     RIPEMD-160   20 bytes  h0..h4, little-endian words
 *     SHA3/Keccak 200 bytes  the 25 lanes in order x + 5y, little-endian (the state string S)
 *     RAW           n bytes  the value held
 *
 * The mid length is the number of message bytes absorbed so far (mod 2^32);
 * for SM3 it counts whole compressed blocks only (64 x blocks); for RAW it is
 * the held length. Exporting leaves a context as if it had just imported
 * what it exported: the sponges are unchanged, the other engines drop the
 * bytes of an unfinished block (SM3 forgets them; the others keep counting
 * them but continue with zero bytes in their place). Export at multiples of
 * the block size (the sponges at any length).
 *
 * After KxHashFinal a SHA-1/SHA-2 context is back at its initial values and
 * may hash a new message; an MD5 or RIPEMD-160 context is zeroed, and an SM3
 * or sponge context holds its final state: those need KxHashSetMidValue (or a
 * new context) before the next message.
 */
#ifndef KXCOMMON_HASH_H
#define KXCOMMON_HASH_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Hash identifiers
 * @{ */
#define KX_HASH_MD5       0x80000001u /**< MD5 (RFC 1321) */
#define KX_HASH_SHA1      0x80000002u /**< SHA-1 (FIPS 180-4) */
#define KX_HASH_SHA256    0x80000003u /**< SHA-256 */
#define KX_HASH_SHA384    0x80000004u /**< SHA-384 */
#define KX_HASH_SHA512    0x80000005u /**< SHA-512 */
#define KX_HASH_SM3       0x80000006u /**< SM3 (GB/T 32905) */
#define KX_HASH_MD5_SHA1  0x80000007u /**< MD5 digest || SHA-1 digest: sizes only, no engine */
#define KX_HASH_RIPEMD160 0x80000008u /**< RIPEMD-160 */
#define KX_HASH_SHA3_224  0x80000009u /**< SHA3-224 (FIPS 202) */
#define KX_HASH_SHA3_256  0x8000000Au /**< SHA3-256 */
#define KX_HASH_SHA3_384  0x8000000Bu /**< SHA3-384 */
#define KX_HASH_SHA3_512  0x8000000Cu /**< SHA3-512 */
#define KX_HASH_KECCAK224 0x8000000Du /**< Keccak-224 (domain byte 0x01); no size query */
#define KX_HASH_KECCAK256 0x8000000Eu /**< Keccak-256 */
#define KX_HASH_KECCAK384 0x8000000Fu /**< Keccak-384; no size query */
#define KX_HASH_KECCAK512 0x80000010u /**< Keccak-512; no size query */
#define KX_HASH_RAW       0x800000FFu /**< holder of a caller-supplied value (at most 716 bytes), no engine */
/** @} */

#define KX_HASH_MAX_DIGEST 64u  /**< largest Digest size */
#define KX_HASH_MAX_STATE  200u /**< largest State size of an engine */
#define KX_HASH_RAW_MAX    716u /**< largest value a KX_HASH_RAW context holds */
#define KX_HASH_MAX_OID    19u  /**< largest DigestInfo prefix */

/** Opaque hash context, from KxHashInit until KxHashRelease. */
typedef struct KxHashCtx KX_HASH_CTX;

/** Creates a context for hashId in *ctxOut. initialState is NULL (standard
 * initial values) or State bytes in the intermediate-state format of hashId,
 * loaded with the message count at zero (ignored for KX_HASH_RAW, refused for
 * KX_HASH_MD5_SHA1). KX_ERR_INVALID_PARAMETER, KX_ERR_NO_MEMORY. */
KX_API uint32_t KxHashInit(KX_HASH_CTX** ctxOut, const void* initialState, uint32_t hashId);
/** Absorbs len bytes (data must not be NULL; len 0 returns KX_OK at once). */
KX_API uint32_t KxHashUpdate(KX_HASH_CTX* ctx, const void* data, uint32_t len);
/** Finishes the message and writes the Digest bytes (KxHashGetInfo) to digestOut. */
KX_API uint32_t KxHashFinal(KX_HASH_CTX* ctx, void* digestOut);
/** Wipes and frees the context. KX_ERR_INVALID_PARAMETER for NULL. */
KX_API uint32_t KxHashRelease(KX_HASH_CTX* ctx);
/** Writes the intermediate state (State bytes) to stateOut and, when lenInOut
 * is not NULL, the mid length to *lenInOut. For KX_HASH_RAW, lenInOut is
 * required and gives the capacity of stateOut on entry (KX_ERR_BUFFER_TOO_SMALL
 * with the held length when the value does not fit). */
KX_API uint32_t KxHashGetMidValue(KX_HASH_CTX* ctx, void* stateOut, uint32_t* lenInOut);
/** Replaces the running state by state (State bytes) with mid length len; for
 * KX_HASH_RAW stores len bytes (KX_ERR_INVALID_LENGTH above 716, value kept). */
KX_API uint32_t KxHashSetMidValue(KX_HASH_CTX* ctx, const void* state, uint32_t len);
/** Block, State and Digest sizes in bytes of the context's algorithm; each
 * pointer may be NULL. Refused for the Keccak-224/384/512 identifiers. */
KX_API uint32_t KxHashGetInfo(const KX_HASH_CTX* ctx, uint32_t* blockSizeOut, uint32_t* stateSizeOut,
                              uint32_t* digestSizeOut);
/** KxHashGetInfo for an identifier (a fresh context's values: RAW gives 64, 0, 0). */
KX_API uint32_t KxHashGetParam(uint32_t hashId, uint32_t* blockSizeOut, uint32_t* stateSizeOut,
                               uint32_t* digestSizeOut);
/** Writes the context's hash identifier. */
KX_API uint32_t KxHashGetAlgId(const KX_HASH_CTX* ctx, uint32_t* hashIdOut);
/** One-shot digest without heap allocation. Returns the digest length, or 0
 * when data or digestOut is NULL, len is 0 or hashId has no engine. */
KX_API uint8_t KxHashData(uint32_t hashId, const void* data, uint32_t len, void* digestOut);
/** Returns the length of the DER DigestInfo prefix of hashId (RFC 8017 9.2:
 * up to and including the OCTET STRING header; MD5 18, SHA-1 15, SHA-2 19
 * bytes) and writes it to prefixOut when not NULL; 0 for other identifiers. */
KX_API uint8_t KxHashGetOid(uint32_t hashId, void* prefixOut);

KX_END_DECLS

#endif /* KXCOMMON_HASH_H */
