// The public RSA operation m = s^e mod n on this library's own Montgomery
// arithmetic, for the public values of a verification or a public-key
// encryption. A caller holds n as bytes for one call, so nothing can be
// prepared ahead: the Montgomery constant comes from a Newton iteration and
// s R mod n from one long division, without the inversion and the division
// of a generic set-up. Nothing here is constant time: every input is public.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asym/rsa/mont.h"

namespace kx::rsa {

// out := in^e mod n, each `len` bytes big-endian with len a multiple of 8 up
// to 512; `in` may be any value (it is reduced modulo n). Serves an odd n
// whose top bit is set (a modulus of the full length); returns false for
// any other n or length, writing nothing. `row` picks the row routine.
bool public_power(const uint8_t* n, const uint8_t* in, size_t len, uint32_t e, uint8_t* out,
                  RowFn row = best_row());

}  // namespace kx::rsa
