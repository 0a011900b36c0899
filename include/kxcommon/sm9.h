/**
 * @file
 * KxCommon — SM9 identity-based cryptography (GM/T 0044-2016, GB/T 38635):
 * master and user keys, signatures, encryption, key encapsulation and the
 * three-pass key exchange on the standard's 256-bit BN curve.
 *
 * Result codes: unlike the rest of the library, these functions return the
 * small numbers KX_SM9_* below (0 on success).
 *
 * Byte forms (numbers are 32-byte big-endian):
 *
 *     scalar (master key, random r)  32   big-endian integer
 *     G1 point                       64   x || y
 *     G2 point                      128   x1 || x0 || y1 || y0 for x = x0 + x1*u
 *     GT element                    384   the twelve Fq coefficients from the
 *                                         highest down (w^2, w, 1 parts; in each
 *                                         the v part first; in each Fq2 value the
 *                                         u coefficient first)
 *     signature                  32 + 64  h and S, in two buffers
 *     ciphertext                 96 + L   C1 (64) || C3 (32) || C2 (L)
 *
 * Identities are NUL-terminated byte strings, used without the terminator.
 * hid: only its low byte is used, appended to the identity. Lengths are
 * signed 32-bit; output buffers have the sizes stated (no length query).
 *
 * The curve and its constants are built into the library: every function
 * works without KxSm9Init, which remains as the check of the parameters.
 * All functions are stateless and may run concurrently. Secret values
 * (master keys, user keys, randoms, shared values) go through constant-time
 * arithmetic; the randoms, scalars, pairing values and derived keys the
 * functions hold are wiped before they return.
 */
#ifndef KXCOMMON_SM9_H
#define KXCOMMON_SM9_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Result codes
 * @{ */
#define KX_SM9_OK               0u  /**< success */
#define KX_SM9_ERR_MEMORY       1u  /**< memory allocation (or another resource) failed */
#define KX_SM9_ERR_H_RANGE      2u  /**< signature value h not in [1, N-1] */
#define KX_SM9_ERR_VERIFY       3u  /**< signature does not verify */
#define KX_SM9_ERR_GT_CHECK     4u  /**< pairing value fails the subgroup check */
#define KX_SM9_ERR_PAIRING      5u  /**< pairing failed (zero Miller value, point at infinity) */
#define KX_SM9_ERR_S_POINT      6u  /**< signature point S not on the curve */
#define KX_SM9_ERR_P1           7u  /**< parameters: P1 not on the curve */
#define KX_SM9_ERR_P2           8u  /**< parameters: P2 not on the twist */
#define KX_SM9_ERR_L_ZERO       9u  /**< signing: l = 0 (sign again) */
#define KX_SM9_ERR_KDF_ZERO     13u /**< derived key (K1 or K) is all zero */
#define KX_SM9_ERR_C3           14u /**< decryption: C3 does not match */
#define KX_SM9_ERR_C1_POINT     16u /**< decryption: C1 not on the curve */
#define KX_SM9_ERR_PEER_POINT   18u /**< decapsulation, key exchange: peer's point not on the curve */
#define KX_SM9_ERR_SB           22u /**< key exchange, initiator: SB does not match */
#define KX_SM9_ERR_SA           23u /**< key exchange, responder: SA does not match */
#define KX_SM9_ERR_USER_KEY     24u /**< H1(ID || hid) + master key = 0 mod N: no user key exists */
#define KX_SM9_ERR_BLOCK_LENGTH 25u /**< block cipher: length not a multiple of 16 */
#define KX_SM9_ERR_CIPHER_TYPE  26u /**< encryption: cipherType 1 (no such cipher) */
#define KX_SM9_ERR_ARGUMENT     27u /**< null pointer, negative length, zero or out-of-range key */
/** @} */

/** @name Encryption cipher types: 0 the KDF stream cipher, 1 refused, any other SM4
 * @{ */
#define KX_SM9_CIPHER_STREAM 0 /**< the KDF stream cipher */
#define KX_SM9_CIPHER_SM4    2 /**< SM4 */
/** @} */

/** The largest k1Len and k2Len that KxSM9Enc and KxSM9Dec accept (bytes);
   longer keys are refused with 27. SM4 takes 16 bytes of K1, and the SM3
   MAC gains nothing from a key beyond a few blocks. */
#define KX_SM9_MAX_KEY_LEN 1024

/** Checks the built-in system parameters: 0, 7 (P1 not on E) or 8 (P2 not on
   the twist). */
KX_API uint32_t KxSm9Init(void);

/** Ppub-s = ks*P2. An all-zero ks is replaced in place by a random key in
   [1, N-1]; a given ks is taken modulo N and must not be 0 mod N. */
KX_API uint32_t KxSM9GenMasterSignKey(uint8_t ks[32], uint8_t ppubS[128]);
/** The signing key of id: ds = (ks / (H1(id || hid) + ks))*P1; 24 when the
   denominator is 0 mod N. */
KX_API uint32_t KxSM9GenUserSignKey(uint32_t hid, const uint8_t ks[32], const char* id, uint8_t ds[64]);
/** Ppub-e = ke*P1; an all-zero ke is replaced in place by a random key. */
KX_API uint32_t KxSM9GenMasterEncKey(uint8_t ke[32], uint8_t ppubE[64]);
/** The encryption (and key-exchange) key of id: de = (ke / (H1(id || hid) + ke))*P2. */
KX_API uint32_t KxSM9GenUserEncKey(uint32_t hid, const uint8_t ke[32], const char* id, uint8_t de[128]);

/** Signs msg with the user key ds: writes h (32) and S (64). */
KX_API uint32_t KxSM9Sign(const uint8_t ppubS[128], const uint8_t ds[64], const uint8_t* msg, int32_t msgLen,
                          uint8_t h[32], uint8_t S[64]);
/** Verifies (h, S) on msg for id: KxSM9VerifyPre then KxSM9Verify2. */
KX_API uint32_t KxSM9Verify(uint32_t hid, const uint8_t ppubS[128], const char* id, const uint8_t* msg,
                            int32_t msgLen, const uint8_t h[32], const uint8_t S[64]);
/** The verification point of id, P = H1(id || hid)*P2 + Ppub-s (128 bytes),
   computed once for repeated KxSM9Verify2 calls. */
KX_API uint32_t KxSM9VerifyPre(uint32_t hid, const uint8_t ppubS[128], const char* id, uint8_t P[128]);
/** Verifies (h, S) on msg with a precomputed P: 0, 2, 3, 4, 5 or 6. */
KX_API uint32_t KxSM9Verify2(const uint8_t ppubS[128], const uint8_t P[128], const uint8_t* msg,
                             int32_t msgLen, const uint8_t h[32], const uint8_t S[64]);

/** Encrypts msg for id into cipher = C1 || C3 || C2 and stores its length in
   *cLen. cipherType 0: KDF stream cipher (k1Len unused), cipher holds
   msgLen + 96 bytes. Other types but 1: SM4 with the first 16 bytes of a
   k1Len-byte K1 (k1Len >= 16), ECB (cbc 0) or CBC (cbc not 0, iv of 16
   bytes, null for zeros); msgLen must be a multiple of 16 (pad first). The
   MAC key is k2Len bytes. k1Len and k2Len are at most KX_SM9_MAX_KEY_LEN.
   A random r whose K1 comes out all zero is replaced by a new one, so 13 is
   not returned. */
KX_API uint32_t KxSM9Enc(uint32_t hid, const uint8_t ppubE[64], const char* id, const uint8_t* msg,
                         int32_t msgLen, int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len,
                         int32_t k2Len, uint8_t* cipher, int32_t* cLen);
/** Decrypts cLen bytes of cipher with the user key de into msg (cLen - 96
   bytes; no padding is removed) and stores the length in *msgLen. The cipher
   arguments are those of KxSM9Enc (type 1 refused, SM4 needs whole blocks).
   msg is written only when the result is 0. */
KX_API uint32_t KxSM9Dec(const uint8_t de[128], const char* id, const uint8_t* cipher, int32_t cLen,
                         int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len, int32_t k2Len,
                         uint8_t* msg, int32_t* msgLen);

/** Draws a key K of kLen (> 0) bytes for id and its capsule (64 bytes); an
   all-zero K is drawn again, so 13 is not returned. */
KX_API uint32_t KxSM9KeyEncap(uint32_t hid, const uint8_t ppubE[64], const char* id, int32_t kLen,
                              uint8_t capsule[64], uint8_t* K);
/** Recovers K (kLen bytes) from a capsule with the user key de. */
KX_API uint32_t KxSM9KeyDecap(const char* id, const uint8_t de[128], const uint8_t capsule[64], int32_t kLen,
                              uint8_t* K);

/** Key exchange, initiator A, step 1: RA = rA*QB for QB = H1(idB || hid)*P1 +
   Ppub-e. An all-zero rA is replaced in place by a random value. */
KX_API uint32_t KxSM9KeyExA1(uint32_t hid, const uint8_t ppubE[64], const char* idB, uint8_t rA[32],
                             uint8_t RA[64]);
/** Responder B: RB, the confirmation SB, the values g1, g2, g3 (384 bytes
   each, kept for KxSM9KeyExB2: they are secret) and the key SKB (kLen
   bytes). An all-zero rB is replaced in place by a random value. */
KX_API uint32_t KxSM9KeyExB1(uint32_t hid, const uint8_t ppubE[64], const char* idA, const uint8_t RA[64],
                             const char* idB, const uint8_t deB[128], int32_t kLen, uint8_t rB[32],
                             uint8_t RB[64], uint8_t SB[32], uint8_t g1[384], uint8_t g2[384],
                             uint8_t g3[384], uint8_t* SKB);
/** Initiator A, step 2: checks SB (22 when it differs), derives SKA (kLen
   bytes) and the confirmation SA. */
KX_API uint32_t KxSM9KeyExA2(const uint8_t ppubE[64], const char* idA, const uint8_t deA[128],
                             const uint8_t rA[32], const uint8_t RA[64], const char* idB,
                             const uint8_t RB[64], const uint8_t SB[32], int32_t kLen, uint8_t* SKA,
                             uint8_t SA[32]);
/** Responder B, step 2: checks SA against g1, g2, g3 of step 1 (23 when it
   differs). */
KX_API uint32_t KxSM9KeyExB2(const char* idA, const char* idB, const uint8_t g1[384], const uint8_t g2[384],
                             const uint8_t g3[384], const uint8_t RA[64], const uint8_t RB[64],
                             const uint8_t SA[32]);

KX_END_DECLS

#endif /* KXCOMMON_SM9_H */
