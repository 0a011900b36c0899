/**
 * @file
 * KxCommon — X.509 certificates: parsing, names, validity, key usage and
 * issuance.
 *
 * Certificates are DER (lengths 00-7F and 81-83 inside a certificate read
 * with KxCertParse, as the ASN.1 tree reads them). Distinguished names as
 * text are "CN=Alice,O=Org": components joined with "," without blanks,
 * types CN C L S O OU T G, anything else "OID.<dotted>=value"; values are
 * written as UTF8String and read back as their bytes (BMPString and
 * UniversalString as UTF-8). Issued certificates are v3 with exactly two
 * extensions, key usage and subject key identifier, and are valid for five
 * years from the moment of issue.
 */
#ifndef KXCOMMON_X509_H
#define KXCOMMON_X509_H

#include "asym.h"
#include "types.h"

KX_BEGIN_DECLS

/** What KxCertParse found, as positions in the caller's certificate bytes:
 * every pointer names the whole element (tag, length and content) inside
 * the buffer passed, so the record is valid only as long as those bytes
 * are. 2912 bytes, natural alignment; the reserved fields are not written,
 * nor are extensions and extensionsLen unless wantExtensions is set. */
typedef struct KX_CERT_INFO {
    uint32_t wantExtensions;   /**<    0  in: non-zero asks for the extensions element */
    uint32_t reserved0;        /**<    4 */
    const uint8_t* issuer;     /**<    8  issuer Name */
    uint32_t issuerLen;        /**<   16 */
    uint32_t reserved1;        /**<   20 */
    const uint8_t* subject;    /**<   24  subject Name */
    uint32_t subjectLen;       /**<   32 */
    uint32_t reserved2;        /**<   36 */
    const uint8_t* serial;     /**<   40  serialNumber INTEGER */
    uint32_t serialLen;        /**<   48 */
    uint32_t reserved3;        /**<   52 */
    const uint8_t* validity;   /**<   56  Validity SEQUENCE */
    uint32_t validityLen;      /**<   64 */
    KX_ASYM_KEY publicKey;     /**<   68  the subject public key (public half only) */
    const uint8_t* extensions; /**< 2896  the [3] element holding the extensions, or NULL */
    uint32_t extensionsLen;    /**< 2904  its length, or 0 */
    uint32_t reserved4;        /**< 2908 */
} KX_CERT_INFO;

/** @name KxCertGetParam ids
 * @{ */
#define KX_CERT_PARAM_NOT_BEFORE 0 /**< notBefore in UTC+8, "YYMMDDhhmmss" */
#define KX_CERT_PARAM_NOT_AFTER  1 /**< notAfter in UTC+8, "YYMMDDhhmmss" */
#define KX_CERT_PARAM_KEY_ALG    2 /**< uint32_t: 1 rsaEncryption, 2 anything else */
/** @} */

/** @name Key-usage types of the issuing functions
 * Any other value gives all four usages of both types.
 * @{ */
#define KX_CERT_USAGE_ENCIPHER 1u /**< keyEncipherment, dataEncipherment */
#define KX_CERT_USAGE_SIGN     2u /**< digitalSignature, nonRepudiation */
/** @} */

/** @name Key-usage bits of KxCertParseKeyUsage
 * Bit i is the named bit i of the KeyUsage BIT STRING.
 * @{ */
#define KX_KEY_USAGE_DIGITAL_SIGNATURE 0x001u /**< digitalSignature */
#define KX_KEY_USAGE_NON_REPUDIATION   0x002u /**< nonRepudiation (contentCommitment) */
#define KX_KEY_USAGE_KEY_ENCIPHERMENT  0x004u /**< keyEncipherment */
#define KX_KEY_USAGE_DATA_ENCIPHERMENT 0x008u /**< dataEncipherment */
#define KX_KEY_USAGE_KEY_AGREEMENT     0x010u /**< keyAgreement */
#define KX_KEY_USAGE_KEY_CERT_SIGN     0x020u /**< keyCertSign */
#define KX_KEY_USAGE_CRL_SIGN          0x040u /**< cRLSign */
#define KX_KEY_USAGE_ENCIPHER_ONLY     0x080u /**< encipherOnly */
#define KX_KEY_USAGE_DECIPHER_ONLY     0x100u /**< decipherOnly */
/** @} */

/* ---- Parsing ------------------------------------------------------------ */

/** Locates the fields of a v3 (or v2) certificate and decodes its public key
 * (RSA of 1024 bits and up, SM2, or a table curve) into info->publicKey;
 * with info->wantExtensions set, info->extensions names the [3] element
 * that follows subjectPublicKeyInfo (NULL when there is none, and also when
 * issuerUniqueID or subjectUniqueID stand before it). With issuerKey, the
 * signature over tbsCertificate is verified (withZ 1: SM2 over Z || message
 * with the default identity): a signature that does not verify with that
 * key, a key of another type included, is KX_ERR_VERIFY_FAILED. A
 * certificate without the [0] version, of another version, or malformed in
 * any of the elements read is KX_ERR_INVALID_DATA. The record is filled
 * only on success. */
KX_API uint32_t KxCertParse(const uint8_t* cert, uint32_t certLen, const KX_ASYM_KEY* issuerKey,
                            uint32_t withZ, KX_CERT_INFO* info);

/** The text of a Name element ("C=CN,O=Org,CN=Alice"); length query, the
 * length counts the terminating zero. */
KX_API uint32_t KxCertParseDn(const uint8_t* name, uint32_t nameLen, char* text, uint32_t* textLen);

/** The Name DER of DN text (NUL-terminated). Components of an unknown type
 * are skipped, so text without a valid one gives the empty Name 30 00. A
 * NULL out stores the size; a short buffer gives KX_ERR_BUFFER_TOO_SMALL
 * and leaves *outLen as it was (size it with a NULL out first). */
KX_API uint32_t KxCertEncodeDn(const char* text, uint8_t* out, uint32_t* outLen);

/** The two times of a Validity element as text "YYYYMMDDhhmmssfff" (UTC,
 * milliseconds from a fraction, padded with zeros to three digits; a
 * two-digit UTCTime year below 50 is 20xx, from 50 on 19xx; a time without
 * seconds gets 00; other characters are carried over, control characters
 * refused). Each is converted only when its length pointer is given;
 * length query per time, the length counts the terminating zero. */
KX_API uint32_t KxCertParseValidity(const uint8_t* validity, uint32_t len, char* notBefore,
                                    uint32_t* notBeforeLen, char* notAfter, uint32_t* notAfterLen);

/** The content of a serialNumber INTEGER element as stored (a leading 00
 * included); length query. */
KX_API uint32_t KxCertParseSn(const uint8_t* serial, uint32_t len, uint8_t* out, uint32_t* outLen);

/** The KeyUsage bits (KX_KEY_USAGE_*) of the extensions element ([3] as
 * KxCertParse reports it) into *bits. Without extensions, or without a key
 * usage extension, KX_OK and *bits is left as it was. An extension of four
 * or more elements is KX_ERR_BUFFER_TOO_SMALL; any other malformed
 * extension read is KX_ERR_INVALID_DATA. */
KX_API uint32_t KxCertParseKeyUsage(const uint8_t* extensions, uint32_t len, uint32_t* bits);

/** A parameter straight from a certificate (KX_CERT_PARAM_*), which comes
 * without a length: the walk stays inside the certificate's own declared
 * length (at most 1 MiB) and refuses any element that runs past its
 * enclosing one. Ids 0 and 1 give the UTCTime (YYMMDDhhmmZ or
 * YYMMDDhhmmssZ; GeneralizedTime is KX_ERR_INVALID_DATA) moved to UTC+8:
 * 12 characters and a zero, length 13. Id 2 gives a uint32_t, length 4.
 * Length query; another id is KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxCertGetParam(const uint8_t* cert, int32_t id, void* out, uint32_t* outLen);

/* ---- Issuance ------------------------------------------------------------
 * The certificate: v3, serial number the first four bytes of MD5(subject
 * Name DER) read little-endian, validity from now (UTC, to the second) to
 * the same date and time five years later (29 February becomes 28
 * February), years 1950-2049 as UTCTime and others as GeneralizedTime;
 * extensions key usage (not critical) and subject key identifier (SHA-1 of
 * the subject public key bits). Signed by the CA key type: RSA
 * sha256WithRSAEncryption, SM2 SM2-with-SM3 (Z with the default identity),
 * a curve ecdsa-with-SHA256, each identifier with a NULL parameter. Subject
 * keys: RSA, SM2 or a table curve. A NULL out stores the most the
 * certificate can take (ECDSA and SM2 signatures vary by a few bytes);
 * after a write *outLen is the length written. */

/** Stores the process-wide CA parameters used by KxCertConstruct: a copy of
 * the CA key (the previous one is wiped) and the issuer DN text. The
 * stored length is the smaller of issuerDnLen and the text's length; above
 * 256 the call is KX_ERR_INVALID_PARAMETER and nothing changes. A text of
 * 256 characters or a length below the text's is stored, and
 * KxCertConstruct then refuses it. Not thread-safe: set the parameters
 * before any thread issues certificates, never while one does. */
KX_API uint32_t KxCaSetParam(const KX_ASYM_KEY* caKey, const char* issuerDn, uint32_t issuerDnLen);

/** Issues a certificate for subjectKey with the subject DN text (up to its
 * NUL; subjectDnLen is not used), signed with the stored CA parameters:
 * KX_ERR_NOT_INITIALIZED until a usable set has been stored. usage is a
 * KX_CERT_USAGE_* type. */
KX_API uint32_t KxCertConstruct(const KX_ASYM_KEY* subjectKey, const char* subjectDn, uint32_t subjectDnLen,
                                uint32_t usage, uint8_t* out, uint32_t* outLen);

/** Issues a certificate for subjectKey with the subject Name DER, signed
 * with caKey, whose issuer is the subject of caCert (parsed, not verified). */
KX_API uint32_t KxCertConstructEx(const KX_ASYM_KEY* caKey, const uint8_t* caCert, uint32_t caCertLen,
                                  const KX_ASYM_KEY* subjectKey, const uint8_t* subjectName,
                                  uint32_t subjectNameLen, uint32_t usage, uint8_t* out, uint32_t* outLen);

KX_END_DECLS

#endif /* KXCOMMON_X509_H */
