// Big-number arithmetic on big-endian byte strings (KxBn*). Every call works
// in its own BN_CTX, so the family is safe from any number of threads.
#include <kxcommon/bn.h>

#include <algorithm>

#include "asym/field/bn.h"
#include "internal/endian.h"

namespace {

using kx::asym::kMaxBytes;
using kx::asym::Scratch;

// An empty operand is refused rather than read as zero, and the 512-byte cap keeps the later casts
// of lengths and bit counts to int in range.
bool operand(const uint8_t* p, uint32_t len) { return p != nullptr && len > 0 && len <= kMaxBytes; }

// A modulus or divisor: a present operand with at least one non-zero byte.
bool divisor(const uint8_t* p, uint32_t len) { return operand(p, len) && !kx::asym::all_zero(p, len); }

// (a op b) mod m for the three modular forms that start from the full result.
enum class ModOp { Add, Sub, Mul };

// The operands may have different lengths and need not be below m, since the full result is formed
// first and reduced once. For example, 3 - 5 modulo 7 gives full = -2 and then r = 5. The guarded
// barrier is held here, so the exported callers only forward their arguments.
uint32_t mod_op(ModOp op, const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                uint32_t mLen, uint8_t* out) {
    if (!operand(a, aLen) || !operand(b, bLen) || !divisor(m, mLen) || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* x = s.num(a, aLen);
        BIGNUM* y = s.num(b, bLen);
        BIGNUM* mod = s.num(m, mLen);
        BIGNUM* full = s.tmp();
        BIGNUM* r = s.tmp();
        switch (op) {
            case ModOp::Add:
                kx::asym::need(BN_add(full, x, y));
                break;
            case ModOp::Sub:
                kx::asym::need(BN_sub(full, x, y));
                break;
            case ModOp::Mul:
                kx::asym::need(BN_mul(full, x, y, s.ctx()));
                break;
        }
        // BN_nnmod gives the non-negative remainder, so a negative difference
        // lands in [0, m) as well.
        kx::asym::need(BN_nnmod(r, full, mod, s.ctx()));
        // The remainder is below m, so it fits in mLen bytes whatever the operand lengths. The
        // inputs were copied into BIGNUMs before this first write, so out may overlap them.
        kx::asym::store(r, out, mLen);
        return KX_OK;
    });
}

}  // namespace

// Returns an ordering (1, 0 or -1), not a status code. It works on the bytes directly, with no
// length cap, and its running time depends on the values.
KX_API int32_t KxBnCmp(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) {
    const bool hasA = a != nullptr && aLen > 0;
    const bool hasB = b != nullptr && bLen > 0;
    // A missing operand (null or empty) ranks below any present one, even a present zero; two
    // missing operands are equal.
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    // Compare the significant bytes: skip leading zeros, then the longer
    // number is larger, else the first differing byte decides.
    while (aLen > 0 && *a == 0) ++a, --aLen;
    while (bLen > 0 && *b == 0) ++b, --bLen;
    // With the zeros stripped, length alone can decide: 00 01 00 against FF compares 2 bytes with
    // 1 and returns 1.
    if (aLen != bLen) return aLen > bLen ? 1 : -1;
    for (uint32_t i = 0; i < aLen; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    // Two zeros of any lengths also end here, both stripped to length 0.
    return 0;
}

// out takes as many bytes as the longer operand; the bit beyond them goes to carry.
KX_API uint32_t KxBnAdd(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* carry,
                        uint8_t* out) {
    if (!operand(a, aLen) || !operand(b, bLen) || carry == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        const uint32_t width = std::max(aLen, bLen);
        Scratch s;
        BIGNUM* sum = s.tmp();
        kx::asym::need(BN_add(sum, s.num(a, aLen), s.num(b, bLen)));
        // Two numbers below 256^width sum to less than 2 * 256^width, so the excess is at most 1.
        // FF + 01 at width 1 gives 0x100, two bytes long: carry 1 and out 00.
        const bool over = static_cast<uint32_t>(BN_num_bytes(sum)) > width;
        // Plain store would fail on a sum one byte wider than out.
        kx::asym::store_low(sum, out, width);
        *carry = over ? 1 : 0;
        return KX_OK;
    });
}

KX_API uint32_t KxBnSub(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* borrow,
                        uint8_t* out) {
    if (!operand(a, aLen) || !operand(b, bLen) || borrow == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        const uint32_t width = std::max(aLen, bLen);
        Scratch s;
        BIGNUM* diff = s.tmp();
        kx::asym::need(BN_sub(diff, s.num(a, aLen), s.num(b, bLen)));
        // The sign is saved before the wrap below makes diff positive. At width 1, 01 - 02 gives
        // -1, which becomes 255: out FF with borrow 1.
        const bool under = BN_is_negative(diff);
        if (under) {
            // 256^width + a - b, which fits in width bytes.
            BIGNUM* wrap = s.tmp();
            kx::asym::need(BN_lshift(wrap, BN_value_one(), static_cast<int>(8 * width)));
            kx::asym::need(BN_add(diff, diff, wrap));
        }
        kx::asym::store(diff, out, width);
        *borrow = under ? 1 : 0;
        return KX_OK;
    });
}

// out must hold aLen + bLen bytes, which any product fits: FF * FF = FE 01. High zero bytes are
// kept.
KX_API uint32_t KxBnMul(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* out) {
    if (!operand(a, aLen) || !operand(b, bLen) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* product = s.tmp();
        kx::asym::need(BN_mul(product, s.num(a, aLen), s.num(b, bLen), s.ctx()));
        kx::asym::store(product, out, static_cast<size_t>(aLen) + bLen);
        return KX_OK;
    });
}

// The quotient fills aLen bytes, as it cannot exceed a, and the remainder bLen bytes, as it is
// below b. 01 00 divided by 03 gives 00 55 and 01. The two output buffers must not overlap.
KX_API uint32_t KxBnDiv(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* quotient,
                        uint8_t* remainder) {
    if (!operand(a, aLen) || !divisor(b, bLen) || quotient == nullptr || remainder == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* q = s.tmp();
        BIGNUM* r = s.tmp();
        kx::asym::need(BN_div(q, r, s.num(a, aLen), s.num(b, bLen), s.ctx()));
        kx::asym::store(q, quotient, aLen);
        kx::asym::store(r, remainder, bLen);
        return KX_OK;
    });
}

// The length of out follows the modulus, not a.
KX_API uint32_t KxBnMod(const uint8_t* a, uint32_t aLen, const uint8_t* m, uint32_t mLen, uint8_t* out) {
    if (!operand(a, aLen) || !divisor(m, mLen) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* r = s.tmp();
        kx::asym::need(BN_nnmod(r, s.num(a, aLen), s.num(m, mLen), s.ctx()));
        kx::asym::store(r, out, mLen);
        return KX_OK;
    });
}

KX_API uint32_t KxBnAddMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out) {
    return mod_op(ModOp::Add, a, aLen, b, bLen, m, mLen, out);
}

KX_API uint32_t KxBnSubMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out) {
    return mod_op(ModOp::Sub, a, aLen, b, bLen, m, mLen, out);
}

KX_API uint32_t KxBnMulMod(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out) {
    return mod_op(ModOp::Mul, a, aLen, b, bLen, m, mLen, out);
}

// A zero base is refused, while a zero exponent is accepted. The base may exceed m. The
// even-modulus path loads its numbers unflagged because BN_mod_exp rejects constant-time numbers
// there.
KX_API uint32_t KxBnExpMod(const uint8_t* a, uint32_t aLen, const uint8_t* e, uint32_t eLen, const uint8_t* m,
                           uint32_t mLen, uint8_t* out) {
    if (!divisor(a, aLen) || !operand(e, eLen) || !divisor(m, mLen) || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* mod = s.num(m, mLen);
        BIGNUM* r = s.tmp();
        // The exponent may be a secret: an odd modulus takes the constant-time
        // ladder; an even one has no Montgomery form and uses the plain path.
        if (BN_is_odd(mod))
            kx::asym::need(
                BN_mod_exp_mont_consttime(r, s.secret(a, aLen), s.secret(e, eLen), mod, s.ctx(), nullptr));
        else
            kx::asym::need(BN_mod_exp(r, s.num(a, aLen), s.num(e, eLen), mod, s.ctx()));
        kx::asym::store(r, out, mLen);
        return KX_OK;
    });
}

// For a = 3 and m = 7 the result is 5, since 15 = 2 * 7 + 1. For a = 2 and m = 4 the gcd is 2, so
// KX_ERR_INVALID_DATA comes back with out untouched.
KX_API uint32_t KxBnInvMod(const uint8_t* a, uint32_t aLen, const uint8_t* m, uint32_t mLen, uint8_t* out) {
    if (!divisor(a, aLen) || !divisor(m, mLen) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        Scratch s;
        BIGNUM* x = s.secret(a, aLen);
        BIGNUM* mod = s.num(m, mLen);
        BIGNUM* r = s.tmp();
        // Testing the gcd first separates a missing inverse, which is the caller's data, from a
        // null BN_mod_inverse, which is then reported as lack of memory.
        kx::asym::need(BN_gcd(r, x, mod, s.ctx()));
        if (!BN_is_one(r)) return KX_ERR_INVALID_DATA;
        // Modulus 1 passes the gcd test for every a, so it is answered before BN_mod_inverse is
        // reached.
        if (BN_is_one(mod))
            BN_zero(r);  // everything is congruent modulo 1
        else if (BN_mod_inverse(r, x, mod, s.ctx()) == nullptr)
            throw std::bad_alloc();
        kx::asym::store(r, out, mLen);
        return KX_OK;
    });
}

// Returns a truth value, not a status code. Null and empty inputs count as zero.
KX_API uint32_t KxBnIsZero(const uint8_t* a, uint32_t aLen) {
    return a == nullptr || kx::asym::all_zero(a, aLen) ? 1 : 0;
}

// Writes out while still reading, so out may be an operand of full width but must not overlap a
// shorter one, whose bytes would be overwritten before use.
KX_API uint32_t KxBnXor(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, uint8_t* out) {
    if (!operand(a, aLen) || !operand(b, bLen) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    // Aligned at the low-order end: the shorter operand reads as if padded
    // with leading zeros.
    const uint32_t width = std::max(aLen, bLen);
    for (uint32_t i = 0; i < width; ++i) {
        // For 12 34 and 56, i = 0 has back = 1, past the end of b, and gives 12; i = 1 has back =
        // 0 and gives 34 ^ 56 = 62.
        const uint32_t back = width - 1 - i;  // byte position counted from the low end
        const uint8_t x = back < aLen ? a[aLen - 1 - back] : 0;
        const uint8_t y = back < bLen ? b[bLen - 1 - back] : 0;
        out[i] = static_cast<uint8_t>(x ^ y);
    }
    return KX_OK;
}

// w counts as a 4-byte operand, so out needs max(aLen, 4) bytes: FF plus 1 gives 00 00 01 00 with
// carry 0.
KX_API uint32_t KxBnAddNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* carry, uint8_t* out) {
    uint8_t b[4];
    kx::store_be32(b, w);
    return KxBnAdd(a, aLen, b, 4, carry, out);
}

// The width is again at least 4 bytes: 05 minus 7 gives FF FF FF FE with borrow 1.
KX_API uint32_t KxBnSubNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* borrow, uint8_t* out) {
    uint8_t b[4];
    kx::store_be32(b, w);
    return KxBnSub(a, aLen, b, 4, borrow, out);
}

// out takes aLen + 4 bytes, however small w is.
KX_API uint32_t KxBnMulNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* out) {
    uint8_t b[4];
    kx::store_be32(b, w);
    return KxBnMul(a, aLen, b, 4, out);
}

// The remainder always takes 4 bytes and the quotient aLen. A zero w fails the divisor test in
// KxBnDiv and returns KX_ERR_INVALID_PARAMETER.
KX_API uint32_t KxBnDivNum(const uint8_t* a, uint32_t aLen, uint32_t w, uint8_t* quotient,
                           uint8_t* remainder) {
    uint8_t b[4];
    kx::store_be32(b, w);
    return KxBnDiv(a, aLen, b, 4, quotient, remainder);
}
