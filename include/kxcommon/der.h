/*
 * KxCommon — DER primitives, key and signature encodings.
 *
 * An element is tag (one byte, or two when the low five bits of the first
 * are all set: read as first * 256 + second), length and content. Lengths
 * are definite: 00-7F, or 81-84 followed by one to four big-endian bytes;
 * the indefinite form (80) is refused everywhere. Nothing here keeps state
 * or allocates memory that outlives a call.
 */
#ifndef KXCOMMON_DER_H
#define KXCOMMON_DER_H

#include "asym.h"
#include "types.h"

KX_BEGIN_DECLS

/* ---- Elements ----------------------------------------------------------- */

/* Writes one element of the low byte of tag and returns its total size (0 on
 * failure). Tag 2 applies the INTEGER rule (leading zeros dropped, 00 put in
 * front of a top bit), tag 3 puts the unused-bits byte 00 in front, tag 6
 * takes NUL-terminated dotted text (contentLen ignored); NULL content with
 * length 0 gives empty content (03 01 00 for tag 3). Content may overlap
 * out; out needs contentLen + 5 bytes; content above 65535 bytes is refused. */
KX_API uint32_t KxDerEncode(uint32_t tag, const void* content, uint32_t contentLen, uint8_t* out);

/* Reads the tag, content length and header length (each pointer may be NULL)
 * of the element at data, which must fit in len bytes. KX_ERR_INVALID_DATA
 * for the 80 or 85-FF length forms and elements that overrun len. */
KX_API uint32_t KxDerGetTagAndLen(const uint8_t* data, uint32_t len, uint16_t* tag, uint32_t* contentLen,
                                  uint32_t* headerLen);

/* Total size of the trusted one-byte-tag element at data (no bounds check:
 * it reads at most 6 bytes); *lenFieldSize gets the number of length bytes.
 * 0 for a NULL pointer, the forms 80 and 85-FF, or a size beyond 32 bits. */
KX_API uint32_t KxDerGetElementLen(const uint8_t* data, uint32_t* lenFieldSize);

/* Steps over the element at *cursor, which must carry expectedTag and fit in
 * *remaining bytes; on success both are advanced, on failure left alone. */
KX_API uint32_t KxDerSkipTlv(const uint8_t** cursor, uint32_t* remaining, uint16_t expectedTag);

/* ---- Keys (KX_ASYM_KEY of asym.h) -------------------------------------
 * RSA public: SEQUENCE { INTEGER n, INTEGER e } (PKCS#1 RSAPublicKey);
 * RSA private: PKCS#1 RSAPrivateKey, version 0; SM2 and ECC public: the
 * uncompressed point 04 || X || Y (keyLen bytes per coordinate, no DER
 * wrapping); SM2 private: a bare INTEGER. Values that do not fit their slot
 * in the record are KX_ERR_INVALID_DATA. */

/* The public key in the form of its type (length query); other types give
 * an empty result and KX_OK. */
KX_API uint32_t KxDerEncodePubKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen);
/* Clears *key and reads an RSA key or (65 bytes 04 || X || Y) an SM2 point;
 * on failure the record is left cleared. */
KX_API uint32_t KxDerDecodePubKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key);
/* The same for the named type: KX_ASYM_RSA, KX_ASYM_SM2 or an ECC curve id. */
KX_API uint32_t KxDerDecodePubKeyEx(const uint8_t* data, uint32_t len, uint32_t keyType, KX_ASYM_KEY* key);
/* RSAPrivateKey of an RSA key (length query); other types KX_ERR_INVALID_DATA. */
KX_API uint32_t KxDerEncodePriKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen);
/* RSA (SEQUENCE: the record is cleared and rebuilt; d, p, q, dP, dQ, qInv
 * right-aligned to keyLen or keyLen/2 bytes) or SM2 (INTEGER: d only, the
 * point stays). An INTEGER beyond its slot is KX_ERR_BUFFER_TOO_SMALL, a
 * value beyond its width KX_ERR_INVALID_PARAMETER; a failed RSA read leaves
 * the record cleared. */
KX_API uint32_t KxDerDecodePriKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key);

/* ---- ECC and SM2 signatures: raw r || s <-> SEQUENCE { INTEGER r, INTEGER s } */

/* DER form of r || s (sigLen even and non-zero, else KX_ERR_INVALID_DATA); length query. */
KX_API uint32_t KxDerEncodeEccSignature(const uint8_t* sig, uint32_t sigLen, uint8_t* out, uint32_t* outLen);
/* r || s from DER, both halves left-padded to the longer one; length query. */
KX_API uint32_t KxDerDecodeEccSignature(const uint8_t* der, uint32_t derLen, uint8_t* out, uint32_t* outLen);
/* r || s from DER, each exactly halfLen bytes (a longer value is
 * KX_ERR_INVALID_DATA); length query. */
KX_API uint32_t KxDerDecodeEccSignatureEx(const uint8_t* der, uint32_t derLen, uint32_t halfLen, uint8_t* out,
                                          uint32_t* outLen);
/* The same as KxDerEncodeEccSignature. */
KX_API uint32_t KxDerEncodeSm2Signature(const uint8_t* sig, uint32_t sigLen, uint8_t* out, uint32_t* outLen);
/* KxDerDecodeEccSignatureEx with halfLen 32: always 64 bytes. */
KX_API uint32_t KxDerDecodeSm2Signature(const uint8_t* der, uint32_t derLen, uint8_t* out, uint32_t* outLen);

/* ---- Key containers: PKCS#8, SEC 1, SubjectPublicKeyInfo ------------------
 * Interchange forms of the key record, as OpenSSL writes and reads them.
 * Key types: RSA (rsaEncryption), SM2 and the ECC curves of ecc.h
 * (id-ecPublicKey with the curve's OID; SM2's is 1.2.156.10197.1.301).
 * The decoders clear *key first, fill it as KxDerDecodePriKey does (RSA with
 * its CRT values; curve keys with keyLen = the field length, d right-aligned,
 * the point recomputed as d G) and leave it cleared on failure. Each takes
 * exactly one element: bytes after it are KX_ERR_INVALID_DATA. Results:
 * KX_ERR_NOT_SUPPORTED for another key algorithm or a curve outside the
 * table, KX_ERR_INVALID_DATA for malformed input. Encoders follow the length
 * query; a record that is not a complete key of these types, or whose d is
 * 0 or not below the curve order, is KX_ERR_INVALID_PARAMETER. */

/** PKCS#8 PrivateKeyInfo (version 0) of an RSA, SM2 or ECC private key. The
 *  curve keys carry an ECPrivateKey with the public point [1] but without
 *  [0] parameters; the point written is d G. Length query. */
KX_API uint32_t KxDerEncodePkcs8(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen);
/** Reads a PKCS#8 PrivateKeyInfo (also version 1 with a public key) or, with
 *  a password (NUL-terminated; "" is the empty one), an EncryptedPrivateKeyInfo
 *  under PBES2, PBES1 or a PKCS#12 scheme. An encrypted key with a NULL
 *  password is KX_ERR_INVALID_PARAMETER; a wrong password shows as
 *  KX_ERR_INVALID_DATA, another scheme as KX_ERR_NOT_SUPPORTED. A password
 *  given with a plain key is not used. */
KX_API uint32_t KxDerDecodePkcs8(const uint8_t* data, uint32_t len, const char* password, KX_ASYM_KEY* key);
/** EncryptedPrivateKeyInfo of the PrivateKeyInfo KxDerEncodePkcs8 writes:
 *  PBES2 with PBKDF2-HMAC-SHA256 (iterations >= 1, a fresh 16-byte salt)
 *  and AES-256-CBC (a fresh IV), the password's bytes as they are; what
 *  `openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA256` writes. A
 *  NULL password is KX_ERR_INVALID_PARAMETER ("" is the empty one). Length
 *  query (a query draws no salt and derives no key). */
KX_API uint32_t KxDerEncryptPkcs8(const KX_ASYM_KEY* key, const char* password, uint32_t iterations,
                                  uint8_t* out, uint32_t* outLen);
/** SEC 1 ECPrivateKey of an SM2 or ECC key: version 1, d at the order's
 *  length, [0] namedCurve and [1] the public point d G, as `openssl ec`
 *  writes it. Length query. */
KX_API uint32_t KxDerEncodeEcPriKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen);
/** Reads a SEC 1 ECPrivateKey whose [0] names a table curve (by OID or by
 *  explicit parameters equal to one); [1] is not used. */
KX_API uint32_t KxDerDecodeEcPriKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key);
/** SubjectPublicKeyInfo of an RSA, SM2 or ECC public key (RSAPublicKey in the
 *  BIT STRING, or the uncompressed point 04 || X || Y). Length query. */
KX_API uint32_t KxDerEncodeSpki(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen);
/** Reads a SubjectPublicKeyInfo of RSA (n and e in their shortest form) or of
 *  SM2 or an ECC curve with an uncompressed point; the record gets the
 *  public half only. */
KX_API uint32_t KxDerDecodeSpki(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key);

/* ---- SM2 ciphertext: raw <-> SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3,
 * OCTET STRING C2 } (GM/T 0009, what OpenSSL's SM2 encryption reads and
 * writes). The raw form is that of sm2.h: C1 = x || y (64 bytes, no 04 in
 * front), C3 the 32-byte SM3 digest, C2 as long as the message, in the
 * layout KX_SM2_C1C3C2 or KX_SM2_C1C2C3 (another layout is
 * KX_ERR_INVALID_PARAMETER). Output buffers must not overlap the input. */

/** DER form of a raw ciphertext (more than 96 bytes, else
 *  KX_ERR_INVALID_DATA) of the given layout. Length query. */
KX_API uint32_t KxDerEncodeSm2Cipher(const uint8_t* cipher, uint32_t cipherLen, uint32_t layout, uint8_t* out,
                                     uint32_t* outLen);
/** Raw ciphertext of the given layout from the DER form: x and y left-padded
 *  to 32 bytes (a longer or negative value, a C3 that is not 32 bytes, an
 *  empty C2 or bytes after the SEQUENCE are KX_ERR_INVALID_DATA); 96 + C2
 *  bytes by the length query. */
KX_API uint32_t KxDerDecodeSm2Cipher(const uint8_t* der, uint32_t derLen, uint32_t layout, uint8_t* out,
                                     uint32_t* outLen);

KX_END_DECLS

#endif /* KXCOMMON_DER_H */
