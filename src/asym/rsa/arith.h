// The modular arithmetic the private RSA operation runs on: one or two
// moduli ("lanes": p and q of the Chinese remainder theorem, or n alone) of
// L limbs each, computed side by side. Each implementation holds numbers in
// its own layout and its own Montgomery radix R = 2^(64 L + extra_bits());
// the private operation (rsa/private.cpp) is written once over this
// interface.
//
// A modulus is odd and below 2^(64 L); its top bit need not be set. Numbers
// are almost reduced, below a bound of the implementation's (at least
// 2^(64 L)), and congruent to what they stand for. Every function runs in
// time independent of the values: secrets pass through all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "asym/rsa/mont.h"

namespace kx::rsa {

constexpr int kMaxLanes = 2;

class Arith {
public:
    Arith(int lanes, size_t L) : lanes_(lanes), L_(L) {}
    virtual ~Arith() = default;
    Arith(const Arith&) = delete;
    Arith& operator=(const Arith&) = delete;

    int lanes() const { return lanes_; }
    size_t limbs() const { return L_; }
    // uint64_t words of one number (all lanes), a multiple of 8; numbers are
    // 64-byte aligned.
    virtual size_t words() const = 0;
    // R = 2^(64 L + extra_bits()).
    virtual unsigned extra_bits() const = 0;

    // x := v[l] in lane l (L limbs each, any value below 2^(64 L)).
    virtual void load(uint64_t* x, const Limb* const* v) const = 0;
    // out[l] := lane l of x, L + 1 limbs; x below 2^(64 L + 1) in each lane.
    virtual void store(Limb* const* out, const uint64_t* x) const = 0;
    // r := a b / R, r := a^2 / R, r := a + b, lane by lane; r may be an input.
    virtual void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const = 0;
    virtual void sqr(uint64_t* r, const uint64_t* a) const = 0;
    virtual void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const = 0;
    // Lane l of r := lane l of table[idx[l]], reading all `count` entries.
    virtual void select(uint64_t* r, const uint64_t* table, size_t count, const uint32_t* idx) const = 0;

private:
    int lanes_;
    size_t L_;
};

// Lane moduli for the implementations: m[l] and a multiple of it with the
// top bit set, mTop[l] (m shifted up), L limbs each; they stay alive as long
// as the arithmetic.
struct Moduli {
    int lanes;
    size_t L;
    const Limb* m[kMaxLanes];
    const Limb* mTop[kMaxLanes];
};

// Portable or mulx/adcx/adox rows: one Montgomery core per lane. `scratch`
// holds 2 L limbs per lane and is the caller's to wipe.
std::unique_ptr<Arith> limb_arith(const Moduli& m, RowFn row, Limb* scratch);

// AVX-512 IFMA: 52-bit digits, both lanes interleaved in the same registers.
// Null when the processor lacks it or the size is not one it serves.
std::unique_ptr<Arith> ifma_arith(const Moduli& m);

}  // namespace kx::rsa
