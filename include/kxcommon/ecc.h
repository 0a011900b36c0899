/**
 * @file
 * KxCommon — elliptic-curve table, contexts and primitives.
 *
 * Nine named prime-field curves are built in (ids below). A context
 * (KX_ECC_CTX) is opened for a table curve or for explicit parameters and
 * carries its own arithmetic workspace: one thread at a time per context.
 * On the SM2 curve (id 2) the signature functions use the SM2 equations,
 * on every other curve ECDSA.
 *
 * Byte formats, big-endian at fixed width (modLen = the curve's field bytes):
 *   scalar (private key, nonce, hash value): modLen bytes;
 *   point: x || y, modLen bytes each, no format byte; the point at infinity,
 *   where an operation outputs it, is 2*modLen zero bytes;
 *   signature: r || s, modLen bytes each.
 * Output buffers have these widths; this family has no length query.
 */
#ifndef KXCOMMON_ECC_H
#define KXCOMMON_ECC_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Curve ids
 * The SM2 curve's id equals the SM2 key type; the others are
 * KX_ASYM_ECC | n and serve as ECC key types.
 * @{ */
#define KX_ECC_CURVE_SM2       0x002u /**< SM2 recommended curve (GB/T 32918.5) */
#define KX_ECC_CURVE_P192      0x101u /**< NIST P-192, secp192r1 */
#define KX_ECC_CURVE_P224      0x102u /**< NIST P-224, secp224r1 */
#define KX_ECC_CURVE_P256      0x103u /**< NIST P-256, secp256r1 */
#define KX_ECC_CURVE_P384      0x104u /**< NIST P-384, secp384r1 */
#define KX_ECC_CURVE_P521      0x105u /**< NIST P-521, secp521r1 */
#define KX_ECC_CURVE_SECP192K1 0x111u /**< SECG secp192k1 */
#define KX_ECC_CURVE_SECP224K1 0x112u /**< SECG secp224k1 */
#define KX_ECC_CURVE_SECP256K1 0x113u /**< SECG secp256k1 */
#define KX_ECC_CUSTOM_CURVE    0x1FFu /**< explicit parameters matching no table entry */
/** @} */

/** Field types of KX_ECC_CURVE_PARAM (2 is accepted and reported; the arithmetic is the same). */
#define KX_ECC_FIELD_PRIME 1u

/** Explicit curve parameters: 1876 bytes, the numbers as hexadecimal text. */
typedef struct KX_ECC_CURVE_PARAM {
    uint32_t reserved;    /**< must be 0 on input; written 0 */
    uint16_t bitLen;      /**< field size in bits */
    uint16_t modLen;      /**< field size in bytes */
    uint16_t fieldType;   /**< 1 = prime field (2 accepted) */
    char p[257];          /**< field prime, 2*modLen hex digits, NUL-terminated */
    char a[257];          /**< curve coefficient a */
    char b[257];          /**< curve coefficient b */
    char Gx[257];         /**< generator x */
    char Gy[257];         /**< generator y */
    char n[513];          /**< order of the generator */
    uint8_t cofactor;     /**< cofactor h */
    char description[65]; /**< NUL-terminated text */
    uint8_t padding[2];   /**< not used */
} KX_ECC_CURVE_PARAM;

/** Opaque elliptic-curve context. */
typedef struct KX_ECC_CTX KX_ECC_CTX;

/** Field length in bytes of a table curve, 0 when the id is not in the table. */
KX_API uint32_t KxEccGetModLen(uint32_t curveId);
/** Field length in bits of a table curve, 0 when the id is not in the table. */
KX_API uint32_t KxEccGetModBitLen(uint32_t curveId);

/** Opens a context for a table curve; KX_ERR_NOT_SUPPORTED for an unknown id. */
KX_API uint32_t KxEccInit(uint32_t curveId, KX_ECC_CTX** ctx);
/** Opens a context for explicit parameters; it takes the id of a table entry
 * with the same parameters (letter case ignored), else KX_ECC_CUSTOM_CURVE. */
KX_API uint32_t KxEccInitWithCurve(const KX_ECC_CURVE_PARAM* param, KX_ECC_CTX** ctx);
/** Reports the context's curve id and/or its parameters (either pointer may be null). */
KX_API uint32_t KxEccGetCurveParam(KX_ECC_CTX* ctx, uint32_t* curveId, KX_ECC_CURVE_PARAM* param);
/** Frees the context and sets *ctx to null. KX_OK, also for a null handle;
 * KX_ERR_INVALID_PARAMETER, freeing nothing, for a handle that is not a
 * live context (released already, or another object), which every function
 * taking a context refuses so. */
KX_API uint32_t KxEccRelease(KX_ECC_CTX** ctx);

/** Checks a public point of len (= 2*modLen) bytes: on the curve, not at
 * infinity, of the group's order. KX_ERR_INVALID_DATA when it is not. */
KX_API uint32_t KxEccPointCheck(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t len);
/** out = k * point; a zero k or an invalid point is KX_ERR_INVALID_DATA. */
KX_API uint32_t KxEccPointMul(KX_ECC_CTX* ctx, const uint8_t* k, const uint8_t* point, uint8_t* out);
/** out = point1 + point2 (zeros for the point at infinity). */
KX_API uint32_t KxEccPointAdd(KX_ECC_CTX* ctx, const uint8_t* point1, const uint8_t* point2, uint8_t* out);
/** out = d * G; KX_ERR_INVALID_DATA when d is zero or the product is not a valid public key. */
KX_API uint32_t KxEccGetPubKey(KX_ECC_CTX* ctx, const uint8_t* d, uint8_t* out);
/** New key pair: d uniform in [1, n-2] (modLen bytes) and its point d * G. */
KX_API uint32_t KxEccGenKey(KX_ECC_CTX* ctx, uint8_t* dOut, uint8_t* pointOut);

/** Signs a prepared modLen-byte value e (a hash value) with private scalar d. */
KX_API uint32_t KxEccSign(KX_ECC_CTX* ctx, const uint8_t* d, const uint8_t* e, uint8_t* sig);
/** Hashes msg with hashId, then signs. A digest longer than the order is cut
 * to its leftmost bits, as many as the order has (on every table curve but
 * secp224k1 that is the first modLen bytes); a shorter one is used whole. */
KX_API uint32_t KxEccSignMsg(KX_ECC_CTX* ctx, const uint8_t* d, uint32_t hashId, const uint8_t* msg,
                             uint32_t msgLen, uint8_t* sig);
/** KX_OK when sig is a valid signature of e under point; KX_ERR_VERIFY_FAILED
 * when it is not; KX_ERR_INVALID_PARAMETER for a point off the curve. */
KX_API uint32_t KxEccVerify(KX_ECC_CTX* ctx, const uint8_t* point, const uint8_t* e, const uint8_t* sig);
/** Hashes msg with hashId as KxEccSignMsg does, then verifies as KxEccVerify. */
KX_API uint32_t KxEccVerifySignatureMsg(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t hashId,
                                        const uint8_t* msg, uint32_t msgLen, const uint8_t* sig);

KX_END_DECLS

#endif /* KXCOMMON_ECC_H */
