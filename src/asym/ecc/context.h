// The elliptic-curve context and the curve arithmetic built on it, shared by
// the KxEcc functions, the SM2 schemes and the dispatcher.
//
// A context runs on OpenSSL's named group for a table curve (so P-224, P-256
// and P-521 get OpenSSL's optimised constant-time code) and on an explicit
// group otherwise. It owns its BN_CTX: one thread at a time per context.
//
// The functions here run under the barrier of the exported body that calls
// them: they return the codes of their Part and throw kx::Failure or
// std::bad_alloc from deeper down.
#pragma once

#include <kxcommon/ecc.h>

#include <cstdint>
#include <memory>

#include "asym/field/bn.h"
#include "internal/handle.h"
#include "internal/ossl.h"

// The handle behind KX_ECC_CTX ("KXEC").
struct KX_ECC_CTX : kx::Tagged<0x4B584543u> {
    uint32_t id = 0;         // table id, or KX_ECC_CUSTOM_CURVE
    uint16_t bitLen = 0;     // field size in bits
    uint16_t modLen = 0;     // field size in bytes: the width of scalars and coordinates
    uint16_t fieldType = 0;  // as given (1 or 2)
    uint8_t cofactor = 0;
    char description[65] = {};
    kx::ossl::BnCtx bn;  // the context's own workspace
    kx::ossl::EcGroup group;
    kx::ossl::Bn p, a, b, gx, gy, n;
    kx::ossl::Bn nMinus2;    // exponent of the inversions modulo n
    kx::ossl::BnMont nMont;  // Montgomery arithmetic modulo n
    // Every point of the curve other than infinity has order n (table curves);
    // for explicit parameters this is checked point by point where it matters.
    bool primeOrder = false;
};

namespace kx::ecc {

using Ctx = KX_ECC_CTX;

// The SM2 signature equations run on curve 2; ECDSA everywhere else.
inline bool uses_sm2_equations(const Ctx& c) { return c.id == KX_ECC_CURVE_SM2; }

// Random draws (of a private key, or of a nonce with its signature) before
// giving up: only explicit parameters whose bit length lies far below the
// order's, or a tiny order, can use them up.
constexpr int kMaxAttempts = 1000;

// A context owned by one holder: the caller's handle, or a call that opens
// a context of its own and releases it on every path.
using Owned = std::unique_ptr<Ctx>;

// Opens a context for explicit parameters, validated as KxEccInitWithCurve
// says (thrown: KX_ERR_INVALID_PARAMETER, KX_ERR_INVALID_DATA).
Owned open(const KX_ECC_CURVE_PARAM& param);
// Opens a context for a table curve (thrown: KX_ERR_NOT_SUPPORTED when the
// id is not in the table).
Owned open(uint32_t curveId);

ossl::EcPoint new_point(const Ctx& c);

// Reads x || y (modLen bytes each). False when a coordinate is not below p
// or the point is not on the curve.
bool decode_point(Ctx& c, const uint8_t* in, EC_POINT* pt);

// Writes x || y; the point at infinity as 2 * modLen zero bytes.
void encode_point(Ctx& c, const EC_POINT* pt, uint8_t* out);

// n * pt is the point at infinity (always so on a table curve).
bool has_order_n(Ctx& c, const EC_POINT* pt);

// A public key: not at infinity, and of order n.
bool valid_public(Ctx& c, const EC_POINT* pt);

// k uniformly from [1, upper] from OpenSSL's private DRBG, flagged secret.
void random_scalar(Ctx& c, BIGNUM* k, const BIGNUM* upper);

// r = k * G by OpenSSL's constant-time path (k secret).
void mul_generator(Ctx& c, EC_POINT* r, const BIGNUM* k);

// r = a * b mod n for a and b below n, in Montgomery form (constant time
// for secret operands).
void mul_mod_n(Ctx& c, BIGNUM* r, const BIGNUM* a, const BIGNUM* b);

// Signs the number e (reduced modulo n) with the private scalar d into
// r || s (modLen bytes each): SM2 equations on curve 2, ECDSA elsewhere.
// KX_ERR_INVALID_DATA when d is not a usable private key. The nonce is
// drawn afresh for every attempt unless `nonce` is given: then it is the
// only one tried, and KX_ERR_INVALID_DATA when it cannot make a signature.
uint32_t sign(Ctx& c, const BIGNUM* d, const BIGNUM* e, uint8_t* sig, const BIGNUM* nonce = nullptr);

// Verifies r || s over e under the public point q (already decoded):
// KX_OK or KX_ERR_VERIFY_FAILED.
uint32_t verify(Ctx& c, const EC_POINT* q, const BIGNUM* e, const uint8_t* sig);

// ---- the operations of the exported functions, on bytes ---------------------
// Scalars, values and coordinates are modLen bytes; points x || y.

// KxEccGenKey: a fresh d in [1, n - 2] and its point.
uint32_t generate(Ctx& c, uint8_t* dOut, uint8_t* pointOut);

// KxEccGetPubKey: d G; KX_ERR_INVALID_DATA for d = 0 or a product that is
// not a valid public key.
uint32_t public_key(Ctx& c, const uint8_t* d, uint8_t* pointOut);

// KxEccSign and KxEccVerify over a prepared value e; a point that is not on
// the curve is KX_ERR_INVALID_PARAMETER.
uint32_t sign_value(Ctx& c, const uint8_t* d, const uint8_t* e, uint8_t* sig);
uint32_t verify_value(Ctx& c, const uint8_t* point, const uint8_t* e, const uint8_t* sig);

// KxEccSignMsg and KxEccVerifySignatureMsg: e is the digest of msg by
// hashId, cut to the leftmost bits that the order has when it is longer.
// An empty message, or an identifier the registry gives no size and engine
// for, is KX_ERR_INVALID_PARAMETER.
uint32_t sign_message(Ctx& c, const uint8_t* d, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                      uint8_t* sig);
uint32_t verify_message(Ctx& c, const uint8_t* point, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                        const uint8_t* sig);

}  // namespace kx::ecc
