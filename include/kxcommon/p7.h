/**
 * @file
 * KxCommon — PKCS#7 messages and the CFCA key envelope.
 *
 * Messages are DER ContentInfos (lengths 00-7F and 81-83, as the library's
 * ASN.1 reader takes them; at most 64 levels deep):
 *
 *     data           SEQUENCE { 1.2.840.113549.1.7.1, [0] { OCTET STRING } }
 *     signed data    SEQUENCE { 1.2.840.113549.1.7.2, [0] { SignedData } }, or
 *                    the GM/T 0010 types 1.2.156.10197.6.1.4.2.2 (signed data)
 *                    and .1 (data) when the digest is SM3
 *     encrypted data SEQUENCE { 1.2.840.113549.1.7.6, [0] { EncryptedData } }
 *                    under a password-based scheme (PKCS#5 PBES1 and PBES2,
 *                    the PKCS#12 schemes)
 *
 * Signed data is made from a signature computed elsewhere (usually by the
 * token) over the content with the hash named: the library writes no
 * authenticated attributes and hashes or signs nothing itself.
 *
 * The CFCA envelope carries a private key encrypted for a recipient:
 *
 *     RSA recipient: SEQUENCE { INTEGER 1, OID 1.2.840.113549.1.1.1,
 *                    OID 1.3.6.1.4.1.4929.1.7, OCTET STRING encryptedKey,
 *                    OCTET STRING encryptedPrivateKey }
 *                    encryptedKey: a fresh three-key triple-DES session key
 *                    in a PKCS#1 v1.5 type-2 block under the recipient's
 *                    public key; encryptedPrivateKey: the transported key's
 *                    PKCS#1 RSAPrivateKey, PKCS#5-padded, in 3DES-ECB under
 *                    the session key.
 *     SM2 recipient: OCTET STRING { SM2 ciphertext (C1 || C3 || C2) of the
 *                    transported SM2 key's x || y || d }
 *
 * Results of unknown length are handed out in blocks from KxMemAlloc
 * (release with KxMemFree; *out is NULL on failure), except those of
 * KxP7DecodeSignedData, which go by the length query. Decrypted content
 * and transported keys are secrets: wipe them (KxMemSafeClear) before
 * freeing.
 */
#ifndef KXCOMMON_P7_H
#define KXCOMMON_P7_H

#include "asym.h"
#include "types.h"

KX_BEGIN_DECLS

/** @name Content types: the last arc of 1.2.840.113549.1.7.n
 * @{ */
#define KX_P7_DATA                 1u /**< data */
#define KX_P7_SIGNED_DATA          2u /**< signedData */
#define KX_P7_ENVELOPED_DATA       3u /**< envelopedData */
#define KX_P7_SIGNED_AND_ENVELOPED 4u /**< signedAndEnvelopedData */
#define KX_P7_DIGESTED_DATA        5u /**< digestedData */
#define KX_P7_ENCRYPTED_DATA       6u /**< encryptedData */
/** @} */

/** The certificates KxP7DecodeSignedData hands out fill at most this many
 * bytes: give it a certificate buffer of this size. */
#define KX_P7_MAX_CERTIFICATES 32768u

/** @name Signature algorithm codes
 * KxP7DecodeSignedData's signature algorithm codes, and its code for an
 * algorithm or hash the message ends before.
 * @{ */
#define KX_P7_ALG_RSA   1u          /**< RSA */
#define KX_P7_ALG_SM2   2u          /**< SM2 */
#define KX_P7_ALG_ECDSA 3u          /**< ECDSA */
#define KX_P7_NOT_READ  0xFFFFFFFFu /**< the message ends before the algorithm or hash */
/** @} */

/** @name Codes of KxCfcaEnvelopDataDecode's symmetric output
 * @{ */
#define KX_CFCA_SYMM_NONE 0u    /**< the SM2 form */
#define KX_CFCA_SYMM_3DES 4u    /**< 1.3.6.1.4.1.4929.1.7: three-key triple DES in ECB */
#define KX_CFCA_SYMM_SM4  1024u /**< 1.2.156.10197.1.301.3: SM4 */
/** @} */

/** The content type of a ContentInfo into *type (KX_P7_DATA to
 * KX_P7_ENCRYPTED_DATA). A NULL or empty input or a NULL type is
 * KX_ERR_INVALID_PARAMETER, as is one element that is not SEQUENCE { OID,
 * [0] ... }; input that is not exactly one such element, or another type
 * (the GM/T ones included), is KX_ERR_INVALID_DATA. */
KX_API uint32_t KxP7GetDataType(const uint8_t* der, uint32_t len, uint32_t* type);

/** The data message of len (> 0) content bytes, into a new block. NULL or
 * empty content, or a NULL out or outLen, is KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxP7EncodeData(const uint8_t* content, uint32_t len, uint8_t** out, uint32_t* outLen);

/** The content of a data message, into a new block. A NULL or empty input
 * or NULL out or outLen is KX_ERR_INVALID_PARAMETER; malformed input and
 * any type but data KX_ERR_INVALID_DATA; a root that is not SEQUENCE { OID,
 * [0] ... }, or a [0] that does not start with an OCTET STRING,
 * KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxP7DecodeData(const uint8_t* der, uint32_t len, uint8_t** out, uint32_t* outLen);

/** The same as KxP7DecodeData. */
KX_API uint32_t KxP7Decode(const uint8_t* der, uint32_t len, uint8_t** out, uint32_t* outLen);

/** The signed message of a signature made elsewhere, into a new block:
 * SignedData { version 1, digestAlgorithms, contentInfo, [0] { cert },
 * signerInfos } with no CRLs and no attributes. cert is the signer's DER
 * certificate, whose length is its own header's (at most 65536 bytes in
 * all); it is copied as it is, and its issuer and serialNumber name the
 * signer. With a signature (sig not NULL, sigLen > 0) the message carries
 * one SignerInfo: the digest OID of hashId (MD5, SHA-1, SHA-256, SHA-384,
 * SHA-512, SM3), the signature OID of keyType (KX_ASYM_RSA rsaEncryption,
 * KX_ASYM_SM2 1.2.156.10197.1.301, a curve id ecdsa-with-Specified
 * 1.2.840.10045.4.3) and the signature: for SM2 the 64-byte r || s,
 * written DER-encoded; for the others the bytes as given (ECDSA: DER).
 * Without a signature, digestAlgorithms and signerInfos are empty. content
 * NULL or contentLen 0 gives a detached message. hashId KX_HASH_SM3 writes
 * the GM/T content types. A NULL cert, out or outLen, or a cert that does
 * not start with 30, is KX_ERR_INVALID_PARAMETER; a cert that does not
 * parse KX_ERR_INVALID_DATA; with a signature, a hashId or keyType not
 * listed KX_ERR_NOT_FOUND. */
KX_API uint32_t KxP7EncodeSignedData(uint32_t keyType, uint32_t hashId, const uint8_t* content,
                                     uint32_t contentLen, const uint8_t* cert, const uint8_t* sig,
                                     uint32_t sigLen, uint8_t** out, uint32_t* outLen);

/** Reads a signed message (either content type) as far as it goes and
 * hands out what it found; a message that ends early or is not signed data
 * is not an error by itself:
 *
 *     content, *contentLen  the encapsulated content (length query; a NULL
 *                           contentLen is not wanted); 0 when detached;
 *     certs, *certCount     the certificates' DER one after another (no
 *                           capacity: at most KX_P7_MAX_CERTIFICATES bytes)
 *                           and their number, 0 until read;
 *     *sigAlg, *hashId      the first SignerInfo's algorithm code
 *                           (KX_P7_ALG_) and digest (KX_HASH_ id; until the
 *                           SignerInfo is read, that of the first
 *                           digestAlgorithm); KX_P7_NOT_READ until read;
 *     sig, *sigLen          its signature (length query): SM2 as the 64-byte
 *                           r || s, others as they stand (ECDSA: DER; at
 *                           most 512 bytes); 0 until read.
 *
 * certs, content, sig and the pointers for count, algorithm and hash may
 * each be NULL. Reading stops at the first element that is not what the
 * message needs there, at authenticated attributes (sigAlg stays
 * KX_P7_NOT_READ, *sigLen 0), at a SignerInfo that names the signer by key
 * identifier, and at an SM2 signature that does not decode (*sigLen 0). A
 * message without a SignerInfo and without content (certificates only)
 * gives 0 for sigAlg, hashId and *sigLen. Returns the code of the
 * signature output (KX_OK, or KX_ERR_BUFFER_TOO_SMALL with its length),
 * unless an earlier output failed: a content buffer too small
 * (KX_ERR_BUFFER_TOO_SMALL, its length stored, reading stopped there) or
 * certificates beyond KX_P7_MAX_CERTIFICATES bytes (KX_ERR_BUFFER_TOO_SMALL:
 * those that fit are handed out and counted, reading stops). A NULL or
 * empty input or a NULL sigLen is KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxP7DecodeSignedData(const uint8_t* der, uint32_t len, uint8_t* content, uint32_t* contentLen,
                                     uint8_t* certs, uint32_t* certCount, uint32_t* sigAlg, uint32_t* hashId,
                                     uint8_t* sig, uint32_t* sigLen);

/** The decrypted content of an encrypted-data message under the
 * NUL-terminated password, into a new block. A NULL or empty input or
 * password or a NULL out or outLen is KX_ERR_INVALID_PARAMETER, as is a
 * root that is not SEQUENCE { OID, [0] ... } or a [0] that does not start
 * with a SEQUENCE; malformed input, another type, encrypted content that is
 * not data, a malformed or unknown scheme, and a wrong password (bad
 * padding) KX_ERR_INVALID_DATA; a scheme that is not password-based
 * KX_ERR_NOT_SUPPORTED; block-cipher text that is not whole blocks
 * KX_ERR_INVALID_LENGTH. */
KX_API uint32_t KxP7DecodeEncryptedData(const uint8_t* der, uint32_t len, const char* password, uint8_t** out,
                                        uint32_t* outLen);

/** The CFCA envelope of the private key `key` for `recipient`, into a new
 * block. An RSA recipient (keyLen 128, 256 or 512) takes only symmId
 * KX_SYMM_3DES_3KEY (another is KX_ERR_INVALID_DATA) and an RSA key (other
 * types KX_ERR_INVALID_DATA); an SM2 recipient ignores symmId and takes an
 * SM2 key (else KX_ERR_INVALID_PARAMETER). A NULL recipient, key or outLen,
 * or a recipient of another type, is KX_ERR_INVALID_PARAMETER; the codes of
 * the key encoding and the public-key operation pass through. The session
 * key and the plaintext key are wiped. */
KX_API uint32_t KxCfcaEnvelopData(const KX_ASYM_KEY* recipient, uint32_t symmId, const KX_ASYM_KEY* key,
                                  uint8_t** out, uint32_t* outLen);

/** Splits a CFCA envelope into its parts, not decrypted, in new blocks. The
 * RSA form (a constructed root): *asymAlg the code of its algorithm OID
 * (1 RSA, 2 SM2; an elliptic-curve key also 2), *symmAlg a KX_CFCA_SYMM_
 * code, the encryptedKey and encryptedPrivateKey OCTET STRINGs. The SM2 form
 * (a primitive root): *asymAlg 2, *symmAlg KX_CFCA_SYMM_NONE, no
 * encryptedKey (NULL, length 0), the root's content as encryptedPrivateKey.
 * A NULL pointer or len 0, a missing element or one of another tag is
 * KX_ERR_INVALID_PARAMETER; input that is not one element and unknown OIDs
 * KX_ERR_INVALID_DATA. Nothing is handed out on failure. */
KX_API uint32_t KxCfcaEnvelopDataDecode(const uint8_t* der, uint32_t len, uint32_t* asymAlg,
                                        uint32_t* symmAlg, uint8_t** encryptedKey, uint32_t* encryptedKeyLen,
                                        uint8_t** encryptedPrivateKey, uint32_t* encryptedPrivateKeyLen);

KX_END_DECLS

#endif /* KXCOMMON_P7_H */
