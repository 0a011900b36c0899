/**
 * @file
 * KxCommon — padding schemes and random bytes.
 */
#ifndef KXCOMMON_PADDING_H
#define KXCOMMON_PADDING_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Padding types (block length b, data length n)
 * @{ */
#define KX_PAD_ZERO        0u /**< data right-aligned in b bytes, zeros in front; n <= b */
#define KX_PAD_PKCS1_TYPE1 1u /**< 00 01 FF..FF 00 data, b bytes; 1 <= n <= b - 3 */
#define KX_PAD_PKCS1_TYPE2 2u /**< 00 02 R..R 00 data, R random non-zero; limits of type 1 */
#define KX_PAD_PKCS5       5u /**< PKCS#5/#7: k = b - n mod b bytes of value k; 1 <= b <= 256 */
#define KX_PAD_TYPE9       9u /**< 00 09 FF..FF 00 data, b bytes; limits of type 1 */
/** 80 00..00 to a multiple of b unless n already is (n = 0: a whole block) */
#define KX_PAD_ISO9797_M2 128u
/** @} */

/** Pads n bytes of data. With out NULL only *outLen is set: b for types 0, 1,
 * 2 and 9, n plus the pad for types 5 and 128. There is no capacity check:
 * size out from that length. For types 5 and 128 out may be data itself.
 * KX_ERR_INVALID_PARAMETER for an unknown type or a violated limit. */
KX_API uint32_t KxPadding(const void* data, uint32_t n, uint32_t type, uint32_t b, uint8_t* out,
                          uint32_t* outLen);

/** Removes the padding of type from n bytes. Types 0, 1, 2, 9 need n = b,
 * types 5 and 128 a multiple of b (else KX_ERR_INVALID_PARAMETER); a bad pad
 * gives KX_ERR_INVALID_DATA. Types 0-9 write to out (which must hold n bytes;
 * it may be data) and *outLen when given; type 128 hands out its result by
 * the length query. */
KX_API uint32_t KxPaddingRemove(const void* data, uint32_t n, uint32_t type, uint32_t b, uint8_t* out,
                                uint32_t* outLen);

/** Fills n bytes from the kernel's CSPRNG, each uniform in 1..254 (never 0x00
 * or 0xFF). */
KX_API void KxGetRand(uint8_t* out, uint32_t n);

KX_END_DECLS

#endif /* KXCOMMON_PADDING_H */
