// The SM2 curve (curve 2) on the library's own arithmetic: the 256-bit
// Montgomery field of its prime (asym/field/sm2p.h), the SM2 signature
// equations and the point operations of the SM2 schemes and of curve-2
// contexts, on bytes.
//
//   k·G              a table of multiples of G made once, read by masked
//                    scans (signed windows of 6 bits, mixed additions)
//   k·P, k secret    signed windows of 5 bits over 16 multiples of P,
//                    masked scans, Jacobian doubling and addition
//   u·G + v·Q        interleaved wNAF, variable time (verification, public)
//
// The constant-time multiplications cannot meet an exceptional case of the
// Jacobian formulas except at their last addition (the partial sums stay
// below the order until then), which runs on the complete formulas of
// Renes, Costello and Batina; the point at infinity (leading zero digits,
// digit 0) is tracked by masks. Decisions taken on secret values go through
// kx::declassify (internal/verdict.h).
//
// Points are x || y, 64 bytes; scalars 32 bytes, big-endian. Point
// arguments are on the curve (the caller has checked them with on_curve)
// unless a function says otherwise. The implementation argument picks the
// field multiplication (Auto: what the CPU has); tests run each one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asym/field/fp256.h"

namespace kx::ecc::sm2curve {

using fp256::Impl;

constexpr size_t kLen = 32;
constexpr size_t kPoint = 64;

// The group order n and its field: the scalars of the signature equations
// and of the key agreement.
struct Order {
    static constexpr Limbs256 p =
        fp256::from_hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
};
using Scalar = Fp256<Order>;

// Auto resolved to the implementation this CPU runs.
Impl resolve(Impl impl);

// a || b || Gx || Gy, 32 bytes each (the curve's part of Z).
void parameters(uint8_t out[4 * kLen]);

// Both coordinates below p and on the curve (every such point is a valid
// public key: the group has prime order and no point with a zero
// coordinate pair).
bool on_curve(const uint8_t xy[kPoint]);

// A uniform scalar in [1, n - 1 - excluded] from the kernel's source
// (KX_ERR_OPERATION_FAILED thrown when it fails).
void random_scalar(uint8_t out[kLen], unsigned excluded = 0);

// k lies in [1, n - 1] (a decision on a secret, published).
bool valid_scalar(const uint8_t k[kLen]);

// k·G for a secret k of any value (taken modulo n). False, with out all
// zero, when k is 0 modulo n.
bool mul_base(const uint8_t k[kLen], uint8_t out[kPoint], Impl impl = Impl::Auto);

// k·P for a secret k of any value. False, with out all zero, at infinity.
bool mul(const uint8_t k[kLen], const uint8_t p[kPoint], uint8_t out[kPoint], Impl impl = Impl::Auto);

// p1 + p2. False, with out all zero, at infinity.
bool add(const uint8_t p1[kPoint], const uint8_t p2[kPoint], uint8_t out[kPoint], Impl impl = Impl::Auto);

// The two products of an encryption: k·G and k·P for a secret k in
// [1, n - 1], converted together.
void mul_base_and(const uint8_t k[kLen], const uint8_t p[kPoint], uint8_t kg[kPoint], uint8_t kp[kPoint],
                  Impl impl = Impl::Auto);

// t·(P + x̄·R) of the key agreement for a secret t (any value) and public
// P, R and x̄. False, with out all zero, at infinity.
bool agreement_point(const uint8_t t[kLen], const uint8_t p[kPoint], const uint8_t r[kPoint],
                     const uint8_t xbar[kLen], uint8_t out[kPoint], Impl impl = Impl::Auto);

// The SM2 signature of the prepared value e (taken modulo n) under d:
// r = (e + x1) mod n, s = (1 + d)^-1 (k - r d) mod n, drawing k again while
// r = 0, r + k = n or s = 0. KX_ERR_INVALID_DATA unless d lies in
// [1, n - 2]; with a given nonce k only that one is tried, and
// KX_ERR_INVALID_DATA when it is not in [1, n - 1] or cannot sign.
uint32_t sign(const uint8_t d[kLen], const uint8_t e[kLen], const uint8_t* k, uint8_t sig[2 * kLen],
              Impl impl = Impl::Auto);

// KX_OK when r || s is an SM2 signature of e under p, else
// KX_ERR_VERIFY_FAILED (r or s outside [1, n - 1] included).
uint32_t verify(const uint8_t p[kPoint], const uint8_t e[kLen], const uint8_t sig[2 * kLen],
                Impl impl = Impl::Auto);

// A fresh key pair: d uniform in [1, n - 2] and d·G.
void generate(uint8_t d[kLen], uint8_t p[kPoint], Impl impl = Impl::Auto);

}  // namespace kx::ecc::sm2curve
