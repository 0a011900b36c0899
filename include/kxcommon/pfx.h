/**
 * @file
 * KxCommon — PKCS#12 (PFX) files.
 *
 * KxPfxParse opens a password-protected PKCS#12 file (RFC 7292) and hands
 * back its end-entity certificate and that certificate's private key, so
 * that a host can move both onto a token. The file is read by the
 * library's own parser:
 *   - the MAC (macData, HMAC under a key from the PKCS#12 derivation, with
 *     the digest its DigestInfo names) must verify, compared in constant
 *     time; a file without macData is refused;
 *   - the first 8 ContentInfos of the authenticated safe are walked: data
 *     as it stands, encryptedData decrypted with the password, any other
 *     type (and content that does not decrypt) passed over;
 *   - the SafeContents' bags, nested safeContentsBags included: the first
 *     keyBag or pkcs8ShroudedKeyBag carrying a localKeyId attribute is the
 *     key, and the certificate is the x509Certificate bag whose localKeyId
 *     equals the key's, wherever it stands (CA certificates, which carry
 *     none, are passed over); CRL and secret bags are ignored, another bag
 *     type is KX_ERR_NOT_SUPPORTED;
 *   - keys: RSA (the full CRT key), and elliptic-curve keys on a curve of
 *     the table (ecc.h), named (the SM2 curve included) or given by
 *     explicit parameters equal to a table curve's, with the public point
 *     recomputed from d.
 * Password-based schemes: those of PKCS#12 (triple DES, RC2, RC4 with
 * SHA-1), PBES1 and PBES2 (PBKDF2 with HMAC-MD5/SHA-1/SHA-2; AES, DES,
 * triple DES). Passwords are 8-bit text; the PKCS#12 schemes and the MAC
 * take each byte c as the character 00 c. An empty password derives either
 * from the two zero bytes of the empty BMPString (as `openssl pkcs12
 * -passout pass:` writes it) or from no bytes at all (as other tools do):
 * the MAC tells which, and the decryption follows it.
 *
 * Every iteration count the file asks for (MAC, contents, keys) above
 * KX_PFX_MAX_ITERATIONS is refused with KX_ERR_NOT_SUPPORTED before any
 * work, so that a hostile file cannot hold the caller for long (the MAC's
 * count is checked before anything is derived; a content whose count is
 * too high is passed over like one that does not decrypt).
 *
 * Derived keys, the encoded password and decrypted key material are wiped
 * before their memory is released; so are the file's bytes.
 */
#ifndef KXCOMMON_PFX_H
#define KXCOMMON_PFX_H

#include "asym.h"
#include "types.h"

KX_BEGIN_DECLS

/** Highest iteration count KxPfxParse derives with (the bound Java's
 * PKCS#12 key store sets; writers use 2048 to a few hundred thousand). */
#define KX_PFX_MAX_ITERATIONS 5000000u

/** Reads the PKCS#12 file at path (8-bit text) with the NUL-terminated
 * password (may be empty) into *key and the certificate's DER (length
 * query; cert may be NULL to ask for the length). The key record is
 * cleared first and filled only on success; it is already filled when the
 * certificate buffer is too small (KX_ERR_BUFFER_TOO_SMALL, length stored).
 * Results: KX_OK; KX_ERR_INVALID_PARAMETER for a NULL path, password, key
 * or certLen; the errno of a file that cannot be opened (ENOENT 2, EACCES
 * 13, EISDIR 21 for a directory), KX_FILE_SHORT_READ (file.h) for one that
 * shrank while read; KX_ERR_INVALID_DATA for an empty file, one that is not
 * a regular file or larger than 16 MiB, malformed contents, a MAC that does
 * not verify (a wrong password), and a file without both a key and its
 * certificate; KX_ERR_NOT_FOUND for an authenticated safe without any
 * ContentInfo; KX_ERR_NOT_SUPPORTED for an unknown MAC digest, bag type,
 * key algorithm or curve, and for an iteration count above
 * KX_PFX_MAX_ITERATIONS. */
KX_API uint32_t KxPfxParse(const char* path, const char* password, KX_ASYM_KEY* key, uint8_t* cert,
                           uint32_t* certLen);

KX_END_DECLS

#endif /* KXCOMMON_PFX_H */
