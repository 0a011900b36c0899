// Montgomery arithmetic on numbers of 64-bit limbs, shared by the public RSA
// operation (rsa/public.cpp) and the constant-time private one
// (rsa/private.cpp).
//
// Numbers are arrays of L limbs, the lowest first; R = 2^(64 L). The modulus
// is odd and below R; its top bit need not be set. Values are kept almost
// reduced: below R, not necessarily below the modulus. The product of two
// such values, reduced, is below R + n; the carry out of its top limb takes
// n off once, as a mask. Nothing here branches on or indexes by a value:
// the time depends on L only, so secrets may pass through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asym/field/fp256.h"

namespace kx::rsa {

using Limb = uint64_t;

// Widest number: 4096 bits.
constexpr size_t kMaxLimbs = 64;

// One row of the multiplications: r[0..n) += a[0..n) * v; returns the carry
// limb. `addmul_row` is portable; `addmul_row_adx` runs the two carry chains
// of mulx/adcx/adox (BMI2 and ADX) and is used only when the processor has
// them.
using RowFn = uint64_t (*)(uint64_t* r, const uint64_t* a, size_t n, uint64_t v);
uint64_t addmul_row(uint64_t* r, const uint64_t* a, size_t n, uint64_t v);
#if defined(__x86_64__)
uint64_t addmul_row_adx(uint64_t* r, const uint64_t* a, size_t n, uint64_t v);
#endif

// The row this processor runs best.
inline RowFn best_row() {
#if defined(__x86_64__)
    if (fp256::has_adx()) return addmul_row_adx;
#endif
    return addmul_row;
}

// x, hidden from the optimiser: a mask built from it stays arithmetic and is
// not turned back into a branch or a conditional move.
inline Limb opaque(Limb x) {
    __asm__("" : "+r"(x));
    return x;
}
// All-ones when bit is 1, zero when it is 0.
inline Limb mask_of(Limb bit) { return opaque(0 - bit); }

// r = a + b, r = a - b over n limbs; the carry (borrow) out, 0 or 1.
Limb add_n(Limb* r, const Limb* a, const Limb* b, size_t n);
Limb sub_n(Limb* r, const Limb* a, const Limb* b, size_t n);
// r = mask ? a : b over n limbs (mask all-ones or zero); r may be a or b.
void select_n(Limb* r, Limb mask, const Limb* a, const Limb* b, size_t n);
// r -= m when mask is all-ones; the borrow out (0 when mask is zero).
Limb sub_masked(Limb* r, const Limb* m, Limb mask, size_t n);

// Big-endian bytes (8 L of them) to L limbs, and back.
void load_be(Limb* x, const uint8_t* in, size_t L);
void store_be(uint8_t* out, const Limb* x, size_t L);

class Mont {
public:
    // n: L limbs, odd. scratch: 2 L limbs the products are formed in (secret
    // values pass through it: the caller wipes it when they do).
    Mont(const Limb* n, size_t L, RowFn rowFn, Limb* scratch)
        : n_(n), L_(L), n0_(fp256::neg_inv64(n[0])), row_(rowFn), t_(scratch) {}

    // r = a b / R mod n, almost reduced, for a, b below R; r may be a or b.
    void mul(Limb* r, const Limb* a, const Limb* b) const;
    // r = a^2 / R mod n, almost reduced, for a below R.
    void sqr(Limb* r, const Limb* a) const;
    // r = a / R mod n for a below R: below n + 1 (n itself only for a ≡ 0).
    void reduce(Limb* r, const Limb* a) const;

    const Limb* modulus() const { return n_; }
    size_t limbs() const { return L_; }
    RowFn row() const { return row_; }

private:
    void redc(Limb* r) const;
#if defined(__x86_64__)
    void mul_fused(Limb* r, const Limb* a, const Limb* b) const;
#endif

    const Limb* n_;
    size_t L_;
    Limb n0_;  // -n^-1 mod 2^64
    RowFn row_;
    Limb* t_;
};

}  // namespace kx::rsa
