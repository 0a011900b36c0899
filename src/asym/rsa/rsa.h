// The RSA operations behind KxRsa* and the dispatcher's RSA branches. The
// caller has checked the length (valid_len) and the pointers; what comes
// from the record itself (the exponent length, the modulus, the primes) is
// checked here. They run under the barrier of the exported body that calls
// them (asym/field/bn.h).
#pragma once

#include <kxcommon/asym.h>

#include <cstddef>
#include <cstdint>

namespace kx::rsa {

// out = in^e mod n for public values of len bytes; in is not compared with
// n. KX_ERR_INVALID_PARAMETER for an exponent length outside 1 to 4 or a
// zero modulus, KX_ERR_INVALID_DATA for an even one.
uint32_t public_op(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* in,
                   uint8_t* out);

// The block of a signature: em = sig^e mod n as public_op, except that a
// signature not below n is KX_ERR_VERIFY_FAILED before any exponentiation
// (s + n would verify as well as s).
uint32_t recover(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* sig,
                 uint8_t* em);

// out = in^d mod n by the CRT from p, q, dP, dQ, qInv (len / 2 bytes each),
// in constant time (rsa/private.h); e, the public exponent when the caller
// has it (0 when not), blinds the input. A zero or even prime fails as a
// modulus does in public_op.
uint32_t private_op(uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP, const uint8_t* dQ,
                    const uint8_t* qInv, const uint8_t* in, uint8_t* out, uint32_t e = 0);
// The same on a record's fields, with its exponent when its length is 1 to 4.
uint32_t private_op(const KX_RSA_KEY_FIELDS& k, uint32_t len, const uint8_t* in, uint8_t* out);

// T = the DigestInfo prefix of hashId || the digest (as long as the prefix's
// last byte says) into t (KX_HASH_MAX_OID + KX_HASH_MAX_DIGEST bytes): its
// length, or 0 when hashId has no prefix.
size_t digest_info(uint32_t hashId, const uint8_t* digest, uint8_t* t);

// The PKCS#1 v1.5 signature over digest by the RSA record key: keyLen bytes
// (the private operation on the type-1 block of digest_info). An identifier
// without a prefix is KX_ERR_INVALID_PARAMETER.
uint32_t sign(const KX_ASYM_KEY& key, uint32_t hashId, const uint8_t* digest, uint8_t* out);

}  // namespace kx::rsa
