// Password-based key derivation for the PKI formats (internal: C-style
// signatures and KX_ codes, C++ linkage, hidden): PBKDF1 and PBKDF2 of
// RFC 8018 and the PKCS#12 function of RFC 7292 appendix B.2.
//
// Every function takes the hash by its KX_HASH_ identifier: the
// Merkle–Damgård engines (MD5, SHA-1, SHA-256/384/512, SM3, RIPEMD-160)
// key them; an unknown identifier is KX_ERR_INVALID_PARAMETER, and the
// sponges (whose registry block is not their rate), MD5-SHA1 and RAW are
// KX_ERR_NOT_SUPPORTED. An iteration count of 0 counts as 1. A null pointer
// with a non-zero length, a null out or an outLen of 0 is
// KX_ERR_INVALID_PARAMETER. Intermediate values are wiped.
#pragma once

#include <cstdint>

// PBKDF1 (RFC 8018 section 5.1): T_1 = H(password || salt), T_i = H(T_(i-1)),
// the first outLen bytes of T_iterations. outLen above the digest length is
// KX_ERR_INVALID_PARAMETER.
uint32_t KxPbkdf1(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                  uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen);

// PBKDF2 (RFC 8018 section 5.2) with HMAC over the hash as PRF: blocks
// T_i = U_1 xor ... xor U_iterations, U_1 = HMAC(password, salt || INT(i)),
// concatenated and cut to outLen bytes.
uint32_t KxPbkdf2(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                  uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen);

// Diversifiers of the PKCS#12 function.
constexpr uint32_t KX_PKCS12_KDF_KEY = 1;
constexpr uint32_t KX_PKCS12_KDF_IV = 2;
constexpr uint32_t KX_PKCS12_KDF_MAC = 3;

// The PKCS#12 key derivation (RFC 7292 appendix B.2) for id 1 (key), 2 (IV)
// or 3 (MAC key); another id is KX_ERR_INVALID_PARAMETER. password is the
// encoded P, as it stands (a BMPString with its two terminating zero bytes,
// or nothing for the empty password: see kx::pbe::pkcs12_password); the
// salt and P are each repeated to whole hash blocks.
uint32_t KxPkcs12Kdf(const uint8_t* password, uint32_t passwordLen, const uint8_t* salt, uint32_t saltLen,
                     uint32_t id, uint32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLen);
