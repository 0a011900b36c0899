// Password-based decryption for the PKI formats (internal): the schemes
// that PKCS#7 EncryptedData, PKCS#8 EncryptedPrivateKeyInfo and PKCS#12
// bags name in an AlgorithmIdentifier, turned with a password into the
// plaintext they protect.
//
// Schemes (OIDs and their rows in pki/oid_registry.h):
// - PKCS#12 (1.2.840.113549.1.12.1.1 to .6): key and IV from the PKCS#12
//   function with SHA-1; RC4 with 128- or 40-bit keys (a stream: no IV, no
//   padding), three- and two-key triple DES, RC2 with 128 or 40 bits.
// - PBES1 of PKCS#5 v1.5 (1.2.840.113549.1.5.3, .6, .10, .11): PBKDF1 with
//   MD5 or SHA-1 gives 16 bytes, the 8-byte key and the 8-byte IV of DES or
//   of RC2 with 64 effective bits.
// - PBES2 (1.2.840.113549.1.5.13): PBKDF2 with HMAC over MD5, SHA-1 (the
//   default when the prf is absent), SHA-256, SHA-384 or SHA-512, giving as
//   many bytes as the cipher's key (a keyLength, when present, must say so);
//   AES-128/192/256 in ECB or CBC, DES in ECB or CBC, triple DES in CBC,
//   the IV (CBC: one block) in the encryption scheme's parameters.
// The block ciphers run in CBC (ECB where PBES2 says so) and their PKCS#5
// padding is checked and removed in constant time.
//
// Passwords arrive as 8-bit text, NUL-terminated (null: empty). PBES1 and
// PBES2 derive from its bytes as they are. The PKCS#12 schemes take every
// byte c as the character 00 c, whatever the code page (the BMPString of
// ASCII text, as every PKCS#12 tool writes it), followed by 00 00.
//
// Results: KX_OK; KX_ERR_NOT_SUPPORTED for a scheme OID that is none of
// the above; KX_ERR_INVALID_DATA for malformed parameters, an unknown
// PBES2 cipher, prf or key-derivation function, empty ciphertext or bad
// padding (which is how a wrong password shows); KX_ERR_INVALID_LENGTH for
// block-cipher ciphertext that is not whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/reader.h"

namespace kx::pbe {

// What an empty (or absent) password gives the PKCS#12 key derivation.
// Writers disagree (OpenSSL derives from the two zero bytes of the empty
// BMPString, other tools from nothing at all); a PKCS#12 file's MAC tells
// which one it used.
enum class EmptyPassword : uint8_t {
    kEither,      // try the two zero bytes, then nothing
    kTerminator,  // 00 00
    kNoBytes,     // no bytes
};

// The PKCS#12 password P of text: 00 c for each byte c, then 00 00. Empty
// or null text gives no bytes for kNoBytes, else 00 00. Throws
// std::bad_alloc.
SecureBytes pkcs12_password(const char* text, EmptyPassword form);

struct Options {
    EmptyPassword empty = EmptyPassword::kEither;
    // Parameters asking for more iterations are refused with
    // KX_ERR_NOT_SUPPORTED, before any work: the bound of a caller that
    // must not spend unbounded time on a file it was handed.
    uint32_t maxIterations = UINT32_MAX;
};

// Decrypts `encrypted` (the content bytes of the element after the
// AlgorithmIdentifier) under the scheme of algId (one whole DER element)
// into plain. With EmptyPassword::kEither and an empty password, the
// second form is tried when the first gives bad padding; a stream cipher,
// which has no padding to check, takes the first. plain is empty on
// failure. Throws std::bad_alloc.
uint32_t decrypt(der::Bytes algId, der::Bytes encrypted, const char* password, SecureBytes& plain,
                 const Options& options = {});

// ---- The steps of decrypt, apart for the constant-time checks ------------

enum class Kdf : uint8_t { kPkcs12, kPbkdf1, kPbkdf2 };

struct Cipher {
    uint32_t symm;  // KX_SYMM_ id
    uint8_t key;    // key bytes
    uint8_t block;  // block bytes; 1 for a stream cipher
};

// What an AlgorithmIdentifier asks for; salt and iv point into it.
struct Scheme {
    Kdf kdf = Kdf::kPkcs12;
    uint32_t hash = 0;  // of the key derivation (PBES2: of the HMAC)
    const Cipher* cipher = nullptr;
    bool cbc = false;
    der::Bytes salt;
    uint32_t iterations = 1;
    der::Bytes iv;  // PBES2 in CBC: one block
};

uint32_t read_scheme(der::Bytes algId, Scheme& scheme);

struct Keys {
    uint8_t key[32];
    uint8_t iv[16];
};

// The key and IV of the scheme from the password P (for the PKCS#12
// function already encoded: pkcs12_password).
uint32_t derive(const Scheme& scheme, der::Bytes password, Keys& keys);

// The length of n bytes (a non-zero multiple of the block b, b < 256)
// without their PKCS#5 padding, with good all-ones when the padding is
// sound and 0 when not (the length is then 0). Looks at the whole last
// block whatever its bytes hold and branches on none of them.
uint32_t unpad(const uint8_t* data, uint32_t n, uint32_t b, uint32_t& good) noexcept;

}  // namespace kx::pbe

// decrypt through KX_ codes, with the plaintext in a new block from
// KxMemAlloc (release with KxMemFree; it holds what was protected: wipe it
// first). A null algId or output pointer, or algIdLen 0, is
// KX_ERR_INVALID_PARAMETER; *out is null on failure.
uint32_t KxPbeDecrypt(const uint8_t* algId, uint32_t algIdLen, const uint8_t* encrypted,
                      uint32_t encryptedLen, const char* password, uint8_t** out, uint32_t* outLen);

// The same on a tree: the AlgorithmIdentifier node followed by the
// primitive node whose content is the ciphertext (an OCTET STRING, or the
// [0] IMPLICIT encryptedContent of PKCS#7); a missing or constructed
// second node is KX_ERR_INVALID_DATA.
uint32_t KxPbeDecrypt(const KxAsn1Node* algId, const char* password, uint8_t** out, uint32_t* outLen);
