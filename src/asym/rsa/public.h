// The public RSA operation m = s^e mod n on this library's own Montgomery
// arithmetic, for the public values of a verification or a public-key
// encryption. A caller holds n as bytes for one call, so nothing can be
// prepared ahead: the Montgomery constant comes from a Newton iteration and
// s R mod n from one long division, without the inversion and the division
// of a generic set-up. Nothing here is constant time: every input is public.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asym/field/fp256.h"

namespace kx::rsa {

// Widest modulus: 4096 bits.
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

// out := in^e mod n, each `len` bytes big-endian with len a multiple of 8 up
// to 512; `in` may be any value (it is reduced modulo n). Serves an odd n
// whose top bit is set (a modulus of the full length); returns false for
// any other n or length, writing nothing. `row` picks the row routine.
bool public_power(const uint8_t* n, const uint8_t* in, size_t len, uint32_t e, uint8_t* out,
                  RowFn row = best_row());

}  // namespace kx::rsa
