/**
 * @file
 * KxCommon — big-number arithmetic on byte strings.
 *
 * Operands are unsigned big-endian byte strings (pointer, length); leading
 * zero bytes do not change the value. Each operand may be at most 512 bytes
 * (4096 bits); a longer one is refused with KX_ERR_INVALID_PARAMETER. Every
 * result is written at the fixed width named in its comment, left-padded
 * with zeros; only addition, subtraction and XOR can produce a value wider
 * than that, and then the low-order bytes are kept. L = max(aLen, bLen).
 *
 * A null pointer or a zero length is KX_ERR_INVALID_PARAMETER everywhere
 * (KxBnCmp and KxBnIsZero report absent operands through their result), as
 * is a divisor or modulus made only of zero bytes. The Num variants take a
 * 32-bit word as the second operand, as four big-endian bytes.
 */
#ifndef KXCOMMON_BN_H
#define KXCOMMON_BN_H

#include "types.h"

KX_BEGIN_DECLS

/** -1, 0 or 1 as a < b, a == b, a > b. An absent operand (null or length 0)
 * is below every present one; two absent operands are equal. */
KX_API int32_t KxBnCmp(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen);
/** out (L bytes) = a + b; *carry = 1 when the sum needs more than L bytes. */
KX_API uint32_t KxBnAdd(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* carry,
                        uint8_t* out);
/** out (L bytes) = a - b, or 256^L + a - b with *borrow = 1 when a < b. */
KX_API uint32_t KxBnSub(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* borrow,
                        uint8_t* out);
/** out (aLen + bLen bytes) = a * b. */
KX_API uint32_t KxBnMul(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* out);
/** quotient (aLen bytes) = a / b rounded down, remainder (bLen bytes) = a mod b. */
KX_API uint32_t KxBnDiv(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* quotient,
                        uint8_t* remainder);
/** out (mLen bytes) = a mod m. */
KX_API uint32_t KxBnMod(const uint8_t* a, uint32_t aLen, const uint8_t* m, uint32_t mLen, uint8_t* out);
/** out (mLen bytes) = (a + b) mod m. */
KX_API uint32_t KxBnAddMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out);
/** out (mLen bytes) = (a - b) mod m, always in [0, m). */
KX_API uint32_t KxBnSubMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out);
/** out (mLen bytes) = (a * b) mod m. */
KX_API uint32_t KxBnMulMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out);
/** out (mLen bytes) = a^e mod m; a zero exponent gives 1 mod m, a zero base is refused. */
KX_API uint32_t KxBnExpMod(const uint8_t* a, uint32_t aLen, const uint8_t* e, uint32_t eLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out);
/** out (mLen bytes) = a^-1 mod m; KX_ERR_INVALID_DATA (out untouched) when gcd(a, m) != 1. */
KX_API uint32_t KxBnInvMod(const uint8_t* a, uint32_t aLen, const uint8_t* m, uint32_t mLen, uint8_t* out);
/** Returns 1 when a is absent, empty or all zero bytes, else 0. */
KX_API uint32_t KxBnIsZero(const uint8_t* a, uint32_t aLen);
/** out (L bytes) = a XOR b, the numbers aligned at their low-order end. */
KX_API uint32_t KxBnXor(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* out);
/** KxBnAdd with b = w; out is max(aLen, 4) bytes. */
KX_API uint32_t KxBnAddNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* carry, uint8_t* out);
/** KxBnSub with b = w; out is max(aLen, 4) bytes. */
KX_API uint32_t KxBnSubNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* borrow, uint8_t* out);
/** KxBnMul with b = w; out is aLen + 4 bytes. */
KX_API uint32_t KxBnMulNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* out);
/** KxBnDiv with b = w; quotient aLen bytes, remainder 4 bytes; w = 0 is refused. */
KX_API uint32_t KxBnDivNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* quotient,
                           uint8_t* remainder);

KX_END_DECLS

#endif /* KXCOMMON_BN_H */
