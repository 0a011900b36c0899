/**
 * @file
 * KxCommon — RSA.
 *
 * Raw RSA for 1024-, 2048- and 4096-bit keys. len is the modulus length in
 * bytes and must be 128, 256 or 512 (KX_ERR_INVALID_PARAMETER otherwise).
 * n, d, cipher blocks and signatures are len bytes; p, q, dP, dQ, qInv are
 * len/2 bytes; the public exponent e is 1 to 4 bytes. All numbers are
 * unsigned big-endian; results are written right-justified at full width.
 * No padding is added or removed by the raw operations.
 */
#ifndef KXCOMMON_RSA_H
#define KXCOMMON_RSA_H

#include "asym.h"

KX_BEGIN_DECLS

/** New key of bits (1024, 2048 or 4096) bits with e = 65537: n and d at bits/8
 * bytes, p, q, dP, dQ, qInv at bits/16 bytes, eOut the 4 bytes 00 01 00 01. */
KX_API uint32_t KxRsaGen(uint32_t bits, uint8_t* nOut, void* eOut, uint8_t* dOut, uint8_t* pOut,
                         uint8_t* qOut, uint8_t* dPOut, uint8_t* dQOut, uint8_t* qInvOut);
/** out = in^e mod n (the public operation, for encryption). */
KX_API uint32_t KxRsaEnc(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* in,
                         uint8_t* out);
/** The same operation as KxRsaEnc, to recover a signature block. */
KX_API uint32_t KxRsaPubKeyDec(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                               const uint8_t* in, uint8_t* out);
/** out = in^d mod n by the Chinese remainder theorem from p, q, dP, dQ, qInv. */
KX_API uint32_t KxRsaDec(uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP,
                         const uint8_t* dQ, const uint8_t* qInv, const uint8_t* in, uint8_t* out);
/** out = in^d mod n with the plain private exponent. */
KX_API uint32_t KxRsaDecD(uint32_t len, const uint8_t* n, const uint8_t* d, const uint8_t* in, uint8_t* out);
/** PKCS#1 v1.5 signature of a digest with an RSA key record (the CRT private
 * operation): 00 01 FF..FF 00 DigestInfo(hashId) digest, keyLen bytes into
 * out (no length query; *outLen = keyLen when outLen is given). An id without
 * a DigestInfo prefix (MD5, SHA-1 and SHA-2 have one) is KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxRsaSign(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest, uint8_t* out,
                          uint32_t* outLen);
/** KX_OK when sig^e mod n is 00 01, at least eight FF, 00, then exactly the
 * expectedLen bytes of expected; KX_ERR_VERIFY_FAILED otherwise (also for a
 * signature not below n). sigLen must equal len. */
KX_API uint32_t KxRsaVerify(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                            const uint8_t* expected, uint32_t expectedLen, const uint8_t* sig,
                            uint32_t sigLen);
/** Completes a key record from e and the primes p, q (len/2 bytes each). The
 * record is cleared first; unsuitable primes or exponent give
 * KX_ERR_INVALID_DATA and leave it all zero. */
KX_API uint32_t KxRsaPQGetKey(uint32_t e, const uint8_t* p, const uint8_t* q, uint32_t len,
                              KX_ASYM_KEY* keyOut);

KX_END_DECLS

#endif /* KXCOMMON_RSA_H */
