/**
 * @file
 * KxCommon — the asymmetric key record and the public-key dispatch.
 *
 * KX_ASYM_KEY carries an RSA, SM2 or elliptic-curve key pair (or only its
 * public half) through the library. It is a flat 2828-byte record without
 * pointers: the caller owns it and may copy it with a plain memory copy.
 * Every number in it is an unsigned big-endian byte string, left-aligned in
 * its slot (the first keyLen, keyLen/2 or eLen bytes are significant, the
 * rest of the slot is zero). A public-only key has its private slots zero.
 *
 * Signature and ciphertext formats exchanged through the record:
 *   RSA signature / cipher block: keyLen bytes, big-endian, zero-padded;
 *   SM2 signature: r || s, 32 bytes each; ECC signature: r || s, keyLen each.
 */
#ifndef KXCOMMON_ASYM_H
#define KXCOMMON_ASYM_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Key types (the `type` field)
 * An ECC key's type is KX_ASYM_ECC ORed with the curve number, which is the
 * curve id of ecc.h (0x101-0x105, 0x111-0x113).
 * @{ */
#define KX_ASYM_RSA 0x001u /**< RSA */
#define KX_ASYM_SM2 0x002u /**< SM2 */
#define KX_ASYM_ECC 0x100u /**< ECC, ORed with the curve number */
/** @} */

/** RSA view (type 1): keyLen is the modulus length in bytes (128, 256, 512). */
typedef struct KX_RSA_KEY_FIELDS {
    uint32_t eLen;     /**< public exponent length in bytes, 1 to 4 */
    uint8_t e[512];    /**< public exponent, first eLen bytes */
    uint8_t n[512];    /**< modulus, first keyLen bytes */
    uint8_t d[512];    /**< private exponent, first keyLen bytes */
    uint8_t p[256];    /**< first prime, first keyLen/2 bytes */
    uint8_t q[256];    /**< second prime, first keyLen/2 bytes */
    uint8_t dP[256];   /**< d mod (p-1), first keyLen/2 bytes */
    uint8_t dQ[256];   /**< d mod (q-1), first keyLen/2 bytes */
    uint8_t qInv[256]; /**< q^-1 mod p, first keyLen/2 bytes */
} KX_RSA_KEY_FIELDS;

/** SM2 view (type 2): keyLen is 32. */
typedef struct KX_SM2_KEY_FIELDS {
    uint8_t x[32]; /**< public point x */
    uint8_t y[32]; /**< public point y */
    uint8_t d[32]; /**< private scalar */
} KX_SM2_KEY_FIELDS;

/** ECC view (type 0x100 | curve): keyLen is the curve's field length. */
typedef struct KX_ECC_KEY_FIELDS {
    uint8_t x[256]; /**< public point x, first keyLen bytes */
    uint8_t y[256]; /**< public point y, first keyLen bytes */
    uint8_t d[256]; /**< private scalar, first keyLen bytes */
} KX_ECC_KEY_FIELDS;

/** The key record: 2828 bytes; type at offset 0, keyLen at 4, the views at 8. */
typedef struct KX_ASYM_KEY {
    uint32_t type;   /**< KX_ASYM_RSA, KX_ASYM_SM2 or KX_ASYM_ECC | curve */
    uint32_t keyLen; /**< RSA: modulus bytes; SM2: 32; ECC: field bytes of the curve */
    union {
        KX_RSA_KEY_FIELDS rsa;
        KX_SM2_KEY_FIELDS sm2;
        KX_ECC_KEY_FIELDS ecc;
    };
} KX_ASYM_KEY;

/* ---- Public-key dispatch ------------------------------------------------
 * One entry per operation for every key type: RSA (type 1), SM2 (type 2)
 * and ECC (KX_ASYM_ECC | curve). Each checks the record's type and keyLen
 * (RSA: 128, 256 or 512; SM2: 32; ECC: the curve's field length) and hands
 * the work to the RSA, SM2 or curve functions. An unknown type, or an ECC
 * curve missing from the table, is KX_ERR_NOT_SUPPORTED. Results go out by
 * the length query; the record is read only (KxAsymGenKeyPair excepted). */

/** Fills a key pair of key->type: RSA of keyLen*8 bits (1024, 2048, 4096;
 * e = 65537, eLen 4); SM2 (keyLen is left as the caller set it: 32); ECC
 * (keyLen set to the field length). Everything after type and keyLen is
 * cleared first, so nothing of a key the record held before remains. */
KX_API uint32_t KxAsymGenKeyPair(KX_ASYM_KEY* key);
/** Signs a prepared value: RSA a keyLen-byte padded block (raw private
 * operation), SM2 the 32-byte e, ECC a keyLen-byte digest value. Output
 * keyLen, 64 or 2*keyLen bytes; outLen may be null when out is given (then
 * no capacity check is made and no length returned). */
KX_API uint32_t KxAsymSign(const KX_ASYM_KEY* key, const uint8_t* data, uint8_t* out, uint32_t* outLen);
/** Hashes and signs msg: RSA PKCS#1 v1.5 with the DigestInfo of hashId (SM3
 * and MD5-SHA1 refused); SM2 SM3(Z || msg) with the default identity
 * (hashId ignored); ECC as KxEccSignMsg. */
KX_API uint32_t KxAsymSignMsg(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                              uint8_t* out, uint32_t* outLen);
/** Verifies sig over a digest: RSA PKCS#1 v1.5 (DigestInfo of hashId, or a
 * bare SM3 / MD5-SHA1 digest); SM2 over the 32-byte e; ECC over a keyLen-byte
 * value. KX_OK or KX_ERR_VERIFY_FAILED; besides the argument errors, an RSA
 * signature that is not below n is KX_ERR_VERIFY_FAILED, and one whose block
 * is not type-1 padded is KX_ERR_INVALID_DATA. */
KX_API uint32_t KxAsymVerifySignature(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest,
                                      const uint8_t* sig, uint32_t sigLen);
/** Hashes msg with hashId, then verifies as KxAsymVerifySignature (ECC: as
 * KxEccVerifySignatureMsg), with the same results. With an SM2 key and SM3,
 * withZ 1 hashes Z || msg. */
KX_API uint32_t KxAsymVerifySignatureMsg(const KX_ASYM_KEY* key, uint32_t withZ, uint32_t hashId,
                                         const uint8_t* msg, uint32_t msgLen, const uint8_t* sig,
                                         uint32_t sigLen);
/** Public-key encryption: RSA the raw operation on exactly keyLen bytes (no
 * padding added); SM2 KxSm2Enc (C1 || C3 || C2, len + 96 bytes). */
KX_API uint32_t KxAsymEnc(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen);
/** Private-key decryption: RSA the raw CRT operation on exactly keyLen bytes
 * (no padding removed); SM2 KxSm2Dec (either layout, len - 96 bytes). */
KX_API uint32_t KxAsymDec(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen);

KX_END_DECLS

#endif /* KXCOMMON_ASYM_H */
