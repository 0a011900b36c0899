// SM2 internals shared by the key, signature, encryption and key-agreement
// sources and the dispatcher: the curve-2 context of a call, Z values, the
// KDF key stream, and the deterministic cores of the schemes. SM3 and its
// KDF come from the digest area (hash/sm3.h, hash/kdf.h). They run under the
// barrier of the exported body that calls them (internal/guard.h).
//
// Each scheme that needs a random value (the nonce k, the ephemeral rA or
// rB) has a core taking that value as a parameter: the exported function
// passes null and the core draws it from the random generator of the curve
// code (drawing again where the scheme says so); the known-answer tests pass
// the published values.
#pragma once

#include <kxcommon/sm2.h>

#include <cstddef>
#include <cstdint>

#include "asym/ecc/context.h"
#include "asym/field/bn.h"
#include "hash/kdf.h"
#include "internal/secure.h"

namespace kx::sm2 {

constexpr size_t kLen = 32;         // scalars, coordinates, digests
constexpr size_t kPoint = 64;       // x || y, also C1
constexpr size_t kOverhead = 96;    // C1 and C3
constexpr size_t kMaxIdLen = 8191;  // ENTL counts the identity's bits in 16 bits

// A context for the SM2 curve, opened for one call and released with it.
inline ecc::Owned curve() { return ecc::open(KX_ECC_CURVE_SM2); }

// SM3 on a local, wiped state.
using Sm3 = hash::Sm3Hasher;

// Decodes x || y and checks it as a public key (on the curve, not at
// infinity). False when it is not one.
bool public_point(ecc::Ctx& c, const uint8_t* xy, EC_POINT* pt);

// A private scalar in [1, n - 1] as a secret number; KX_ERR_INVALID_DATA
// (thrown) for any other value.
ossl::Bn private_scalar(ecc::Ctx& c, const uint8_t* d);

// Z = SM3(ENTL || id || a || b || Gx || Gy || x || y) of a NUL-terminated
// identity (null or empty: the default one). KX_ERR_INVALID_PARAMETER for an
// identity longer than kMaxIdLen bytes, KX_ERR_INVALID_DATA when (x, y) is
// not a valid public key.
uint32_t z_value(ecc::Ctx& c, const char* id, const uint8_t* x, const uint8_t* y, uint8_t z[kLen]);

// e = SM3(Z || data) with Z of the default identity and the public key
// (x, y); KX_ERR_INVALID_DATA when that is not a valid public key.
uint32_t digest_with_z(ecc::Ctx& c, const uint8_t* x, const uint8_t* y, const uint8_t* data, size_t len,
                       uint8_t e[kLen]);

// An SM2 key record the schemes accept: type 2 with keyLen 32.
inline bool usable_record(const KX_ASYM_KEY& key) { return key.type == KX_ASYM_SM2 && key.keyLen == kLen; }

// The KDF key stream of x2 || y2 from the counter ct0 (hash::sm3_kdf), len
// bytes into t. True when t is all zero.
bool kdf(const uint8_t z[kPoint], uint32_t ct0, uint8_t* t, size_t len);

// x̄ = 2^127 + (x mod 2^127) of a coordinate, as a 32-byte number.
void x_bar(const uint8_t x[kLen], uint8_t out[kLen]);

// ---- the cores of the schemes ---------------------------------------------

// A fresh key pair: d, x and y, 32 bytes each.
uint32_t generate(uint8_t* d, uint8_t* x, uint8_t* y);

// r || s of the prepared value e under d; k null: a fresh nonce for every
// attempt, else k alone (KX_ERR_INVALID_DATA when it cannot sign).
uint32_t sign(ecc::Ctx& c, const uint8_t* d, const uint8_t* e, const uint8_t* k, uint8_t sig[2 * kLen]);

// KxSm2Verify of r || s over e under (x, y) on an open context.
uint32_t verify(ecc::Ctx& c, const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* sig);

// One-shot encryption of len (> 0) bytes to the public key x || y in
// `layout` (KX_SM2_C1C2C3 or KX_SM2_C1C3C2) into out (len + 96 bytes). k null:
// drawn, and drawn again while the key stream is all zero; a given k whose
// key stream is all zero is KX_ERR_INVALID_DATA.
uint32_t encrypt(const uint8_t* xy, const uint8_t* msg, size_t len, uint32_t layout, const uint8_t* k,
                 uint8_t* out);

// KX_OK when a streaming call may go on from st with a chunk of len bytes:
// the state is one this code leaves behind (or all zero), and the chunk's
// KDF counters do not wrap. KX_ERR_INVALID_PARAMETER otherwise.
uint32_t stream_check(const KX_SM2_ENC_STATE& st, size_t len);

// One streaming call from a checked state into out: chunkLen bytes, plus 64
// when the state has not started, plus 32 when final. k, as for encrypt, is
// used when the state has not started. The caller's state changes only on
// success.
uint32_t encrypt_stream(const uint8_t* xy, bool final, KX_SM2_ENC_STATE& st, const uint8_t* chunk, size_t len,
                        const uint8_t* k, uint8_t* out);

// Decrypts len (> 96) bytes with the private key d into out (len - 96
// bytes), trying the layout given, or layout 2 then layout 1 when layout is
// 0. Nothing is written unless it succeeds.
uint32_t decrypt(const uint8_t* d, const uint8_t* cipher, size_t len, uint32_t layout, uint8_t* out);

// KxSm2EncWithMode and KxSm2DecWithMode (layout 0: either, as KxSm2Dec),
// with their argument checks and length queries: what the dispatcher runs
// for SM2 records. A decryption that fails leaves *outLen as it was.
uint32_t encrypt_call(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen, uint8_t* out,
                      uint32_t* outLen, uint32_t layout);
uint32_t decrypt_call(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                      uint32_t* outLen, uint32_t layout);

// Key agreement, sponsor step 1 with the ephemeral scalar rA (null: a fresh
// one).
uint32_t sponsor_init(const char* idA, const KX_ASYM_KEY& keyA, const uint8_t* rA, KX_ASYM_KEY& tmpOut,
                      KX_SM2_AGT_CTX** ctxOut);

// Key agreement, the responder's step with the ephemeral scalar rB (null: a
// fresh one).
uint32_t responder(const char* idA, const KX_ASYM_KEY& pubA, const KX_ASYM_KEY& tmpA, const char* idB,
                   const KX_ASYM_KEY& keyB, const uint8_t* rB, KX_ASYM_KEY& tmpBOut, uint8_t key[kLen]);

}  // namespace kx::sm2
