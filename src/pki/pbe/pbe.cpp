// Password-based decryption: the scheme table, the parameters of each
// scheme family, the key derivation and the ciphers (see pbe.h).
#include "pki/pbe/pbe.h"

#include <kxcommon/hash.h>
#include <kxcommon/symm.h>

#include <cstring>
#include <vector>

#include "hash/pbkdf.h"
#include "internal/guard.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/handout.h"
#include "symm/engines.h"

namespace kx::pbe {
namespace {

using der::Bytes;
using der::Reader;
using oid::Id;

// Each row gives the cipher id, the key bytes and the block bytes. derive asks for exactly that
// many key bytes, decrypt measures the ciphertext against the block, and a block of 1 marks a
// stream cipher, which skips the derived IV and the unpadding. A new row must fit Keys: at most 32
// key bytes and 16 block bytes.
constexpr Cipher kCiphers[] = {
    {KX_SYMM_DES, 8, 8},      {KX_SYMM_3DES_2KEY, 16, 8}, {KX_SYMM_3DES_3KEY, 24, 8},
    {KX_SYMM_AES128, 16, 16}, {KX_SYMM_AES192, 24, 16},   {KX_SYMM_AES256, 32, 16},
    {KX_SYMM_RC2_128, 16, 8}, {KX_SYMM_RC2_64, 8, 8},     {KX_SYMM_RC2_40, 5, 8},
    {KX_SYMM_RC4, 16, 1},     {KX_SYMM_RC4_40, 5, 1},
};

constexpr const Cipher* cipher_of(uint32_t symm) noexcept {
    for (const Cipher& c : kCiphers)
        if (c.symm == symm) return &c;
    return nullptr;
}

// The encryption schemes PBES2 may name (the other cipher rows of the
// registry are the CFCA envelope's).
constexpr bool pbes2_cipher(Id id) noexcept {
    // A case added here also needs a row in kCiphers, or the static_assert on ciphers_known stops
    // the build.
    switch (id) {
        case Id::kAes128Ecb:
        case Id::kAes128Cbc:
        case Id::kAes192Ecb:
        case Id::kAes192Cbc:
        case Id::kAes256Ecb:
        case Id::kAes256Cbc:
        case Id::kDesEcb:
        case Id::kDesCbc:
        case Id::kDesEde3Cbc:
            return true;
        default:
            return false;
    }
}

// Every cipher a scheme of the registry can name is in the table above.
constexpr bool ciphers_known() noexcept {
    for (const oid::Entry& e : oid::kRegistry) {
        // The PBES2 entry is left out because its cipher comes from the encryptionScheme in its
        // parameters; those candidates are covered by pbes2_cipher instead.
        const bool named = (e.kind == oid::Kind::kPbeScheme && e.id != Id::kPbes2) || pbes2_cipher(e.id);
        if (named && cipher_of(e.cipher) == nullptr) return false;
    }
    return true;
}
// This is what lets read_pbes2, decrypt and derive use the result of cipher_of without a null
// check.
static_assert(ciphers_known(), "a password-based scheme names a cipher the scheme table lacks");

// An iteration count as the schemes read it: 0 or less counts as 1.
bool read_iterations(Reader& r, uint32_t& iterations) noexcept {
    int32_t v = 0;
    if (!r.small_integer(v)) return false;
    // The clamp comes before the cast, so -1 becomes 1 and not 4294967295; 2048 stays 2048.
    iterations = v < 1 ? 1 : static_cast<uint32_t>(v);
    return true;
}

const oid::Entry* read_oid(Reader& r) noexcept {
    Bytes content;
    // A malformed OID and an unknown one both give null, which is enough inside PBES2, where
    // either is invalid data. read_scheme has to tell the two apart and so reads its OID itself.
    return r.oid(content) ? oid::find(content) : nullptr;
}

// PKCS#12 and PBES1: SEQUENCE { OCTET STRING salt, INTEGER iterations }.
uint32_t read_salted(const oid::Entry& e, Reader& params, Scheme& s) noexcept {
    // read_scheme has already turned away other kinds and PBES2, so whatever is not listed here is
    // taken as PKCS#12. A new PBES1 entry in the registry must be added to this list.
    const bool pbes1 = e.id == Id::kPbeMd5Des || e.id == Id::kPbeMd5Rc2 || e.id == Id::kPbeSha1Des ||
                       e.id == Id::kPbeSha1Rc2;
    s.kdf = pbes1 ? Kdf::kPbkdf1 : Kdf::kPkcs12;
    s.hash = e.hash;
    s.cipher = cipher_of(e.cipher);
    s.cbc = e.mode == oid::Mode::kCbc;
    Reader p;
    if (!params.sequence(p) || !params.end() || !p.octet_string(s.salt) || s.salt.empty() ||
        !read_iterations(p, s.iterations) || !p.end())
        return KX_ERR_INVALID_DATA;
    return KX_OK;
}

// PBES2: SEQUENCE { keyDerivationFunc AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier }.
uint32_t read_pbes2(Reader& params, Scheme& s) noexcept {
    Reader p, kdf, kdfParams, enc;
    if (!params.sequence(p) || !params.end() || !p.sequence(kdf) || !p.sequence(enc) || !p.end())
        return KX_ERR_INVALID_DATA;

    // PBKDF2-params: salt, iterationCount, keyLength OPTIONAL, prf DEFAULT hmacWithSHA1.
    if (read_oid(kdf) != &oid::get(Id::kPbkdf2) || !kdf.sequence(kdfParams) || !kdf.end())
        return KX_ERR_INVALID_DATA;
    s.kdf = Kdf::kPbkdf2;
    if (!kdfParams.octet_string(s.salt) || s.salt.empty() || !read_iterations(kdfParams, s.iterations))
        return KX_ERR_INVALID_DATA;
    int32_t keyLength = 0;
    // The optional INTEGER is recognised by its tag, so when it is absent the reader still stands
    // at the prf. Its value can only be judged at the end, once the cipher is known.
    const bool hasKeyLength = kdfParams.at(der::Tag::kInteger);
    if (hasKeyLength && !kdfParams.small_integer(keyLength)) return KX_ERR_INVALID_DATA;
    // This default stands when the parameters end here; a prf that follows replaces it.
    s.hash = KX_HASH_SHA1;
    if (!kdfParams.end()) {
        Reader prf;
        if (!kdfParams.sequence(prf) || !kdfParams.end()) return KX_ERR_INVALID_DATA;
        const oid::Entry* e = read_oid(prf);
        if (e == nullptr || e->kind != oid::Kind::kPrf) return KX_ERR_INVALID_DATA;
        (void)prf.null();  // parameters NULL or absent
        if (!prf.end()) return KX_ERR_INVALID_DATA;
        s.hash = e->hash;
    }

    // The encryption scheme and its IV.
    const oid::Entry* e = read_oid(enc);
    if (e == nullptr || !pbes2_cipher(e->id)) return KX_ERR_INVALID_DATA;
    s.cipher = cipher_of(e->cipher);
    s.cbc = e->mode == oid::Mode::kCbc;
    if (s.cbc) {
        // The length must be checked here, because derive copies all of s.iv into the 16-byte k.iv
        // without looking at its size again.
        if (!enc.octet_string(s.iv) || s.iv.size() != s.cipher->block) return KX_ERR_INVALID_DATA;
    } else if (!enc.null()) {
        Bytes ignored;  // ECB: OpenSSL writes an empty OCTET STRING
        (void)enc.octet_string(ignored);
    }
    // In ECB this also refuses parameters that were neither NULL nor an OCTET STRING, since both
    // optional reads above leave them unread.
    if (!enc.end()) return KX_ERR_INVALID_DATA;
    // For example, a keyLength of 16 with AES-256, whose row says 32, is refused.
    if (hasKeyLength && keyLength != s.cipher->key) return KX_ERR_INVALID_DATA;
    return KX_OK;
}

// Decrypts data in place with the scheme's cipher and the derived keys.
void decipher(const Scheme& s, const Keys& k, uint8_t* data, size_t n) noexcept {
    using namespace kx::symm;
    const Cipher& c = *s.cipher;
    // For PBES2 in ECB derive leaves k.iv unwritten, so it must not be passed on.
    const uint8_t* iv = s.cbc ? k.iv : nullptr;
    switch (c.symm) {
        case KX_SYMM_DES:
        case KX_SYMM_3DES_2KEY:
        case KX_SYMM_3DES_3KEY:
            des_crypt(k.key, c.key, s.cbc, false, iv, data, data, n);
            break;
        case KX_SYMM_AES128:
        case KX_SYMM_AES192:
        case KX_SYMM_AES256:
            aes_crypt(k.key, c.key, s.cbc, false, iv, data, data, n);
            break;
        case KX_SYMM_RC2_128:
        case KX_SYMM_RC2_64:
        case KX_SYMM_RC2_40:
            // The effective key bits follow the key length: 16 bytes give 128, 8 give 64 and 5
            // give 40.
            rc2_crypt(k.key, c.key, 8u * c.key, s.cbc, false, iv, data, data, n);
            break;
        default:  // RC4, 128 or 40 bits
            rc4_crypt(k.key, c.key, data, data, n);
            break;
    }
}

// One attempt with one password form: KX_OK with the plaintext, or the
// code of the failure.
uint32_t open(const Scheme& s, Bytes password, Bytes encrypted, SecureBytes& plain) {
    Wiped<Keys> keys;
    const uint32_t rc = derive(s, password, *keys);
    if (rc != KX_OK) return rc;
    // The cipher runs in place on a copy, so encrypted stays intact and decrypt can make a second
    // attempt from the same bytes.
    plain.assign(encrypted.begin(), encrypted.end());
    decipher(s, *keys, plain.data(), plain.size());
    // Without padding there is nothing to check, so a wrong password also ends in KX_OK here, with
    // meaningless bytes in plain.
    if (s.cipher->block == 1) return KX_OK;
    uint32_t good = 0;
    const uint32_t len = unpad(plain.data(), static_cast<uint32_t>(plain.size()), s.cipher->block, good);
    if (good == 0) return KX_ERR_INVALID_DATA;
    plain.resize(len);  // the wiping allocator clears the whole block when it is freed
    return KX_OK;
}

Bytes text_bytes(const char* text) noexcept {
    return text != nullptr ? Bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text)) : Bytes();
}

}  // namespace

SecureBytes pkcs12_password(const char* text, EmptyPassword form) {
    const Bytes t = text_bytes(text);
    SecureBytes p;
    if (t.empty() && form == EmptyPassword::kNoBytes) return p;
    // The zero fill supplies both the high bytes and the terminator, so the loop writes only the
    // odd positions: "ab" becomes 00 61 00 62 00 00, and empty text 00 00.
    p.assign(2 * t.size() + 2, 0);
    for (size_t i = 0; i < t.size(); ++i) p[2 * i + 1] = t[i];
    return p;
}

uint32_t read_scheme(Bytes algId, Scheme& s) {
    // Starting afresh keeps a reused Scheme from carrying over fields that not every family sets,
    // such as iv.
    s = Scheme{};
    Reader top(algId), alg;
    if (!top.sequence(alg) || !top.end()) return KX_ERR_INVALID_DATA;
    Bytes content;
    if (!alg.oid(content)) return KX_ERR_INVALID_DATA;
    const oid::Entry* e = oid::find(content);
    if (e == nullptr || e->kind != oid::Kind::kPbeScheme) return KX_ERR_NOT_SUPPORTED;
    return e->id == Id::kPbes2 ? read_pbes2(alg, s) : read_salted(*e, alg, s);
}

// The scheme must come from a successful read_scheme, since its cipher is dereferenced at once.
uint32_t derive(const Scheme& s, Bytes password, Keys& k) {
    const Cipher& c = *s.cipher;
    const auto* p = password.data();
    const auto pLen = static_cast<uint32_t>(password.size());
    const auto* salt = s.salt.data();
    const auto saltLen = static_cast<uint32_t>(s.salt.size());
    switch (s.kdf) {
        case Kdf::kPkcs12: {
            uint32_t rc =
                KxPkcs12Kdf(p, pLen, salt, saltLen, KX_PKCS12_KDF_KEY, s.iterations, s.hash, k.key, c.key);
            // The IV is a second run of the same function with another purpose id. RC4, with a
            // block of 1, needs none and k.iv stays unwritten.
            if (rc == KX_OK && c.block > 1)
                rc = KxPkcs12Kdf(p, pLen, salt, saltLen, KX_PKCS12_KDF_IV, s.iterations, s.hash, k.iv,
                                 c.block);
            return rc;
        }
        case Kdf::kPbkdf1: {
            // The 16 bytes of PBKDF1 are the key and the IV.
            Wiped<uint8_t[16]> dk;
            static_assert(sizeof dk.value == 8 + 8);
            const uint32_t rc = KxPbkdf1(p, pLen, salt, saltLen, s.iterations, s.hash, *dk, sizeof dk.value);
            if (rc != KX_OK) return rc;
            // The fixed split relies on PBES1 naming only ciphers with an 8-byte key and an 8-byte
            // block, DES and 64-bit RC2; a longer key would be left partly unset.
            std::memcpy(k.key, *dk, 8);
            std::memcpy(k.iv, *dk + 8, 8);
            return KX_OK;
        }
        case Kdf::kPbkdf2:
            if (s.cbc) std::memcpy(k.iv, s.iv.data(), s.iv.size());
            return KxPbkdf2(p, pLen, salt, saltLen, s.iterations, s.hash, k.key, c.key);
    }
    return KX_ERR_INVALID_DATA;
}

uint32_t unpad(const uint8_t* d, uint32_t n, uint32_t b, uint32_t& good) noexcept {
    // n must be at least b, or this read and those in the loop fall before the buffer. decrypt
    // ensures it by refusing empty input and partial blocks.
    const uint32_t k = d[n - 1];
    // 1 <= k <= b; (x - y) >> 31 is 1 exactly when x < y, for x, y below 2^31.
    uint32_t bad = ct_is_zero_mask(k) | (0u - ((b - k) >> 31));
    for (uint32_t i = 0; i < b; ++i) {
        // With k = 3, i = 2 wraps to 0xFFFFFFFF, whose top bit makes the mask all ones, so that
        // byte must equal 3; i = 3 gives 0 and the byte is ignored.
        const uint32_t inPad = 0u - ((i - k) >> 31);
        bad |= inPad & ~ct_is_zero_mask(d[n - 1 - i] ^ k);
    }
    good = ~bad;
    // For n = 16 and k = 3 the length is 13. A full block of padding with n = b = 8 gives length 0
    // and is still sound, so callers must test good and not the length.
    return ct_select(good, n - k, 0);
}

uint32_t decrypt(Bytes algId, Bytes encrypted, const char* password, SecureBytes& plain,
                 const Options& options) {
    Scheme s;
    uint32_t rc = read_scheme(algId, s);
    if (rc != KX_OK) return rc;
    if (s.iterations > options.maxIterations) return KX_ERR_NOT_SUPPORTED;
    // Zero is a multiple of every block size, so the next check would let empty input through to
    // unpad, which reads d[n - 1].
    if (encrypted.empty()) return KX_ERR_INVALID_DATA;
    if (encrypted.size() % s.cipher->block != 0) return KX_ERR_INVALID_LENGTH;
    if (s.kdf != Kdf::kPkcs12) {
        rc = open(s, text_bytes(password), encrypted, plain);
    } else {
        const bool either = options.empty == EmptyPassword::kEither && text_bytes(password).empty();
        rc = open(s, pkcs12_password(password, options.empty), encrypted, plain);
        // The retry depends on the code for bad padding; any other failure of the first attempt is
        // returned as it is.
        if (rc == KX_ERR_INVALID_DATA && either) rc = open(s, Bytes(), encrypted, plain);
    }
    if (rc != KX_OK) {
        // The wipe comes before clear, which only sets the size to 0 and would leave the decrypted
        // bytes in the buffer.
        wipe(plain.data(), plain.size());
        plain.clear();
    }
    return rc;
}

}  // namespace kx::pbe

uint32_t KxPbeDecrypt(const uint8_t* algId, uint32_t algIdLen, const uint8_t* encrypted,
                      uint32_t encryptedLen, const char* password, uint8_t** out, uint32_t* outLen) {
    if (out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    // A null encrypted with length 0 passes here and is answered by decrypt as empty ciphertext,
    // with KX_ERR_INVALID_DATA.
    if (algId == nullptr || algIdLen == 0 || (encrypted == nullptr && encryptedLen > 0))
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        kx::SecureBytes plain;
        // The default Options apply: an empty password is tried in both PKCS#12 forms, and no
        // iteration count is refused.
        const uint32_t rc = kx::pbe::decrypt({algId, algIdLen}, {encrypted, encryptedLen}, password, plain);
        return rc != KX_OK ? rc : kx::pkcs7::hand_out(plain, out, outLen);
    });
}

uint32_t KxPbeDecrypt(const KxAsn1Node* algId, const char* password, uint8_t** out, uint32_t* outLen) {
    if (out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    if (algId == nullptr) return KX_ERR_INVALID_PARAMETER;
    const KxAsn1Node* encrypted = algId->next;
    if (encrypted == nullptr || encrypted->constructed != 0) return KX_ERR_INVALID_DATA;
    return kx::guarded([&]() -> uint32_t {
        uint32_t len = 0;
        // The first call, without a buffer, asks for the size; the second writes the encoding into
        // a vector of that size.
        uint32_t rc = KxAsn1Encode(algId, nullptr, &len);
        if (rc != KX_OK) return rc;
        std::vector<uint8_t> der(len);
        rc = KxAsn1Encode(algId, der.data(), &len);
        if (rc != KX_OK) return rc;
        const kx::der::Bytes content = kx::asn1::content(encrypted);
        // The scheme's salt and IV point into der, which therefore has to live until this call
        // returns.
        return KxPbeDecrypt(der.data(), len, content.data(), static_cast<uint32_t>(content.size()), password,
                            out, outLen);
    });
}
