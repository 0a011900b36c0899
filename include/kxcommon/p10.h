/**
 * @file
 * KxCommon — PKCS#10 certificate requests.
 *
 * A request is made in two steps, since the private key usually lives on a
 * token: KxP10GenRequestInfo builds the DER CertificationRequestInfo from a
 * subject name text and a public key, the caller has those bytes signed (by
 * the token, or with KxAsymSignMsg), and KxP10GenRequest wraps the info and
 * the signature into the CertificationRequest. KxP10ParseRequest reads a
 * request back and checks its self-signature.
 *
 * Keys are KX_ASYM_KEY records (asym.h); only their public halves are read.
 * Subject names are the DN text "CN=Alice,O=Org,C=CN": components separated
 * by "," (no escaping, quoting or trimming), types CN C L S O OU T G or a
 * dotted OID with an optional "OID." prefix, each written as one UTF8String
 * attribute per RDN; components of an unknown type are skipped.
 *
 * A request may carry a second public key, the key of an encryption
 * certificate to be issued beside the signing one, in its attributes:
 *
 *     public-key form: [0] { SEQUENCE { challengePassword (1.2.840.113549.1.9.7),
 *                            SET { SubjectPublicKeyInfo } } }
 *     SM2 form:        [0] { SEQUENCE { 1.2.840.113549.1.9.7, PrintableString
 *                            challenge password },
 *                            SEQUENCE { 1.2.840.113549.1.9.63, OCTET STRING {
 *                            SEQUENCE { INTEGER 1, OCTET STRING key block } } } }
 *
 * The SM2 form's attribute values stand without a SET, as the enrolment
 * peers that read it expect (general PKCS#10 readers, OpenSSL's among them,
 * cannot load such a request). Its key block is 136 bytes: 00 B4 00 00,
 * 00 01 00 00, x (32 bytes) and 32 zero bytes, y (32 bytes) and 32 zero
 * bytes. Without a second key the attributes are empty: A0 00.
 */
#ifndef KXCOMMON_P10_H
#define KXCOMMON_P10_H

#include "asym.h"
#include "types.h"

KX_BEGIN_DECLS

/** @name Attribute forms of KxP10GenRequestInfoWithType
 * @{ */
#define KX_P10_ATTR_PUBLIC_KEY 0u /**< a second key in the public-key form */
#define KX_P10_ATTR_SM2        1u /**< an SM2 second key in the SM2 form, any other in the public-key form */
/** @} */

/** Largest request KxP10GenRequest assembles, in bytes. */
#define KX_P10_MAX_REQUEST 4096u

/** The challenge password the SM2 form carries until
 * KxP10SetChallengePassword changes it. */
#define KX_P10_DEFAULT_CHALLENGE_PASSWORD "111111"

/** KxP10GenRequestInfoWithType with KX_P10_ATTR_PUBLIC_KEY. */
KX_API uint32_t KxP10GenRequestInfo(const KX_ASYM_KEY* key, const KX_ASYM_KEY* key2, const char* dn,
                                    uint8_t* out, uint32_t* outLen);

/** The DER CertificationRequestInfo { INTEGER 0, Name of the NUL-terminated
 * dn text, SubjectPublicKeyInfo of key, [0] attributes } (length query).
 * The subject key must be usable: RSA with keyLen 128, 256 or 512, SM2 with
 * keyLen 32, a curve key with its curve's field length; else, or for a NULL
 * key, dn or outLen or an attrForm other than 0 and 1,
 * KX_ERR_INVALID_PARAMETER. key2, when not NULL, goes into the attributes
 * in the form attrForm asks for (see above); it is not checked beyond what
 * encoding it needs (a type without an encoding: KX_ERR_INVALID_PARAMETER). */
KX_API uint32_t KxP10GenRequestInfoWithType(uint32_t attrForm, const KX_ASYM_KEY* key,
                                            const KX_ASYM_KEY* key2, const char* dn, uint8_t* out,
                                            uint32_t* outLen);

/** The DER CertificationRequest { info as given, AlgorithmIdentifier { OID,
 * NULL }, BIT STRING signature } (length query). The key type comes from the
 * info's SubjectPublicKeyInfo; sig holds the signature over the info bytes:
 * RSA keyLen bytes (written as they are), SM2 and curve keys r || s of twice
 * the field length (written DER-encoded). Signature OIDs by key and hashId:
 *   RSA: KX_HASH_MD5, SHA1, SHA256, SHA384, SHA512, SM3;
 *   SM2: KX_HASH_SM3 only (1.2.156.10197.1.501);
 *   curve keys: 0 (ecdsa-with-Specified), SHA1, SHA256, SHA384, SHA512;
 * any other pair, or a NULL info, sig or outLen or an infoLen of 0, is
 * KX_ERR_INVALID_PARAMETER. An info that is not one SEQUENCE of exactly
 * infoLen bytes holding an INTEGER, a SEQUENCE and a SubjectPublicKeyInfo is
 * KX_ERR_INVALID_DATA; a request that would exceed KX_P10_MAX_REQUEST bytes
 * KX_ERR_INVALID_LENGTH. The signature is not checked here. */
KX_API uint32_t KxP10GenRequest(const uint8_t* info, uint32_t infoLen, const uint8_t* sig, uint32_t hashId,
                                uint8_t* out, uint32_t* outLen);

/** Reads a DER request: the subject key into *key, the second key of the
 * public-key form into *key2 (when key2 is not NULL; left zero when the
 * request carries none, or carries it in the SM2 form), the subject as DN
 * text into dn (length query on *dnLen; dn NULL asks for the length only),
 * and checks the self-signature over the info bytes as they stand, with
 * the identity "1234567812345678" for SM2. Both records are cleared first.
 * Returns KX_OK, or with keys and DN text filled:
 *
 *     KX_ERR_VERIFY_FAILED  the signature does not match: signed bytes
 *                           changed, a wrong or malformed signature value, a
 *                           signature algorithm of another key type, a
 *                           public key the verification refuses;
 *     KX_ERR_NOT_SUPPORTED  a key or digest the verification does not take
 *                           (RSA moduli other than 1024, 2048 and 4096 bits,
 *                           exponents above four bytes, an algorithm without
 *                           a digest, ecdsa-with-Specified among them).
 *
 * Other failures leave both records zero: a NULL req, key or dnLen, a len
 * of 0 or key2 equal to key, KX_ERR_INVALID_PARAMETER; malformed DER, an
 * unknown algorithm or a second key that does not read,
 * KX_ERR_INVALID_DATA; a dn buffer too small,
 * KX_ERR_BUFFER_TOO_SMALL with the length in *dnLen. */
KX_API uint32_t KxP10ParseRequest(const uint8_t* req, uint32_t len, KX_ASYM_KEY* key, KX_ASYM_KEY* key2,
                                  char* dn, uint32_t* dnLen);

/** Sets the challenge password of the SM2 form: exactly six characters of
 * the PrintableString set (A-Z a-z 0-9, space and ' ( ) + , - . / : = ?),
 * else KX_ERR_INVALID_PARAMETER; NULL restores
 * KX_P10_DEFAULT_CHALLENGE_PASSWORD. A process-wide setting, read each time
 * an SM2 form is written: set it before requests are built on other
 * threads (a request built during the change carries the old or the new
 * value, never a mix). */
KX_API uint32_t KxP10SetChallengePassword(const char* password);

KX_END_DECLS

#endif /* KXCOMMON_P10_H */
