// Constant-time exponentiation with a fixed window, shared by the scalar
// multiplication of the curve points and the powers in GT.
#pragma once

#include <cstdint>

#include "asym/field/fp256.h"
#include "internal/secure.h"

namespace kx::sm9 {

// x^e (written multiplicatively) for any 256-bit e: four bits at a time from
// the top, each window costing four squarings, a scan of the whole table
// (every entry read, the wanted one kept by a mask) and one multiplication.
// T provides T::select(mask, a, b). The table (multiples of x, secret when x
// is a key) is wiped before returning.
template <class T, class Mul, class Sqr>
T window_pow(const T& x, const T& one, const Limbs256& e, Mul mul, Sqr sqr) {
    T table[16];
    table[0] = one;
    table[1] = x;
    for (int i = 2; i < 16; ++i) table[i] = mul(table[i - 1], x);
    T r = one, pick;
    for (int i = 63; i >= 0; --i) {
        if (i != 63) r = sqr(sqr(sqr(sqr(r))));
        uint64_t digit = (e[i / 16] >> (4 * (i % 16))) & 15;
        pick = table[0];
        for (uint64_t j = 1; j < 16; ++j) {
            uint64_t diff = j ^ digit;
            uint64_t mask = ((diff | (0 - diff)) >> 63) - 1;  // all-ones when j == digit
            pick = T::select(mask, table[j], pick);
        }
        r = mul(r, pick);
    }
    wipe_object(pick);
    wipe(table, sizeof table);
    return r;
}

}  // namespace kx::sm9
