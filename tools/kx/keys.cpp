// Keys, passwords, digests and signatures shared by every command of the kx
// tool that takes or writes a key: one reader for the forms other tools
// write (PKCS#8 plain and encrypted, SubjectPublicKeyInfo, PKCS#1, SEC1, a
// certificate's key, in PEM or DER) and the library's key record, one
// writer (PKCS#8 or SubjectPublicKeyInfo, PEM or DER, or the record).
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>

#include "tool.h"

namespace kxtool {
namespace {

// PBKDF2 iterations of a key encrypted with -passout.
constexpr uint32_t kKeyIterations = 100000;

// find_digest and digest_name search this table in opposite directions. Names match exactly, so
// "SHA256" is not found.
constexpr Digest kDigests[] = {
    {"md5", KX_HASH_MD5},       {"sha1", KX_HASH_SHA1},     {"sha256", KX_HASH_SHA256},
    {"sha384", KX_HASH_SHA384}, {"sha512", KX_HASH_SHA512}, {"sm3", KX_HASH_SM3},
};

// ---- reading -------------------------------------------------------------------

// The forms a key file can take.
enum class Form {
    kPkcs8,           // PrivateKeyInfo
    kEncryptedPkcs8,  // EncryptedPrivateKeyInfo
    kSpki,            // SubjectPublicKeyInfo
    kRsaPrivate,      // PKCS#1 RSAPrivateKey
    kRsaPublic,       // PKCS#1 RSAPublicKey
    kEcPrivate,       // SEC1 ECPrivateKey
    kCertificate,     // an X.509 certificate: its public key
};

// Ties the label of a PEM block to the form its DER content must have. parse_key trusts the label
// here and does not run der_form on the block.
struct Label {
    const char* text;
    Form form;
};
constexpr Label kLabels[] = {
    {"PRIVATE KEY", Form::kPkcs8},        {"ENCRYPTED PRIVATE KEY", Form::kEncryptedPkcs8},
    {"PUBLIC KEY", Form::kSpki},          {"RSA PRIVATE KEY", Form::kRsaPrivate},
    {"RSA PUBLIC KEY", Form::kRsaPublic}, {"EC PRIVATE KEY", Form::kEcPrivate},
    {"CERTIFICATE", Form::kCertificate},  {"X509 CERTIFICATE", Form::kCertificate},
};

// The form of DER from the tags of its outer SEQUENCE's first two elements.
std::optional<Form> der_form(const uint8_t* p, uint32_t n) {
    Walk top(p, n);
    Element outer, first, second, rest;
    // The outer SEQUENCE must span the whole input, so trailing bytes make it no DER key.
    if (!top.next(outer, 0x30) || !top.empty()) return std::nullopt;
    Walk w = inside(outer);
    if (!w.next(first) || !w.next(second)) return std::nullopt;
    // Some forms share their first two tags or have exactly two elements, so the presence of a
    // third decides.
    const bool more = w.next(rest);
    // The tags are 0x02 INTEGER, 0x03 BIT STRING, 0x04 OCTET STRING and 0x30 SEQUENCE. PKCS#8
    // starts with a version and an algorithm, hence INTEGER then SEQUENCE.
    if (first.tag == 0x02 && second.tag == 0x30) return Form::kPkcs8;
    if (first.tag == 0x30 && second.tag == 0x04 && !more) return Form::kEncryptedPkcs8;
    if (first.tag == 0x30 && second.tag == 0x03 && !more) return Form::kSpki;
    if (first.tag == 0x30 && second.tag == 0x30) return Form::kCertificate;
    if (first.tag == 0x02 && second.tag == 0x04) return Form::kEcPrivate;
    // Both PKCS#1 forms start with two INTEGERs. A public key ends after modulus and exponent,
    // while a private key has its version and modulus first and goes on with the other values.
    if (first.tag == 0x02 && second.tag == 0x02) return more ? Form::kRsaPrivate : Form::kRsaPublic;
    return std::nullopt;
}

// Whether the record holds a private part (its d is not all zero).
bool has_private(const KX_ASYM_KEY& k) {
    // The private value lies in a different member for each key type, so the type must be set
    // before this is called.
    const uint8_t* d = k.type == KX_ASYM_RSA ? k.rsa.d : k.type == KX_ASYM_SM2 ? k.sm2.d : k.ecc.d;
    const size_t n = k.type == KX_ASYM_SM2 ? 32 : std::min<size_t>(k.keyLen, 256);
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= d[i];
    return any != 0;
}

// A record of a type this tool knows, with a key length that fits it.
bool plausible_record(const KX_ASYM_KEY& k) {
    // Lengths are in bytes, so RSA moduli from 512 to 4096 bits pass, with an exponent of 1 to 4
    // bytes.
    if (k.type == KX_ASYM_RSA) return k.keyLen >= 64 && k.keyLen <= 512 && k.rsa.eLen >= 1 && k.rsa.eLen <= 4;
    if (k.type == KX_ASYM_SM2) return k.keyLen == 32;
    if ((k.type & KX_ASYM_ECC) == 0) return false;
    const uint32_t bits = KxEccGetModBitLen(k.type);
    // The byte length is rounded up: a 521-bit modulus needs (521 + 7) / 8 = 66 bytes. A bit
    // length of 0 is refused, so it cannot match a record whose keyLen is 0.
    return bits != 0 && k.keyLen == (bits + 7) / 8;
}

// An RSAPrivateKey, or the RSA key of an RSAPublicKey.
uint32_t rsa_key(const uint8_t* p, uint32_t n, bool priv, KX_ASYM_KEY& key) {
    std::memset(&key, 0, sizeof key);
    key.type = KX_ASYM_RSA;
    const uint32_t rc = priv ? KxDerDecodePriKey(p, n, &key) : KxDerDecodePubKeyEx(p, n, KX_ASYM_RSA, &key);
    // Success is not enough: the record must still say RSA afterwards, or the input was some other
    // key under an RSA label.
    if (rc == KX_OK && key.type != KX_ASYM_RSA) return KX_ERR_INVALID_DATA;
    return rc;
}

// Sends each form to its decoder. The password reaches only the encrypted form; plain PKCS#8 is
// decoded with none, even if the user gave one.
uint32_t decode(Form form, const uint8_t* p, uint32_t n, const char* password, KX_ASYM_KEY& key) {
    switch (form) {
        case Form::kPkcs8:
            return KxDerDecodePkcs8(p, n, nullptr, &key);
        case Form::kEncryptedPkcs8:
            return KxDerDecodePkcs8(p, n, password, &key);
        case Form::kSpki:
            return KxDerDecodeSpki(p, n, &key);
        case Form::kRsaPrivate:
            return rsa_key(p, n, true, key);
        case Form::kRsaPublic:
            return rsa_key(p, n, false, key);
        case Form::kEcPrivate:
            return KxDerDecodeEcPriKey(p, n, &key);
        case Form::kCertificate:
            return certificate_key(p, n, key);
    }
    // Reached only by a value outside the enumeration, as each form returns above.
    return KX_ERR_INVALID_DATA;
}

const char* form_name(Form form) {
    switch (form) {
        case Form::kPkcs8:
            return "PKCS#8 private key";
        case Form::kEncryptedPkcs8:
            return "encrypted PKCS#8 private key";
        case Form::kSpki:
            return "SubjectPublicKeyInfo";
        case Form::kRsaPrivate:
            return "PKCS#1 RSA private key";
        case Form::kRsaPublic:
            return "PKCS#1 RSA public key";
        case Form::kEcPrivate:
            return "SEC1 EC private key";
        case Form::kCertificate:
            return "certificate";
    }
    return "key";
}

// The SM2 key of hex fields "x:", "y:", "d:" (as `kx sm2 keygen` prints
// them; d alone is enough).
bool parse_sm2_fields(std::string_view text, KX_ASYM_KEY& key) {
    // Fields that do not appear stay zero, and that is how has_private later sees that d was
    // missing. On failure the record may be partly filled, and the caller clears it.
    std::memset(&key, 0, sizeof key);
    KX_SM2_KEY_FIELDS& f = key.sm2;
    bool hasX = false, hasY = false, hasD = false;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        const size_t colon = line.find(':');
        // Lines without a colon, and below them fields of other names, are skipped, so the keys
        // may stand among other text. If a name comes twice, the later value wins.
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        // The slot is both the destination and the mark of which field was read, as the flags
        // below compare it with each array.
        uint8_t* slot = name == "x" ? f.x : name == "y" ? f.y : name == "d" ? f.d : nullptr;
        if (slot == nullptr) continue;
        auto value = from_hex(line.substr(colon + 1));
        if (!value) return false;
        const SecretBytes bytes(std::move(*value));
        // A field must be full length, 64 hex digits, and is not padded. One bad value rejects the
        // whole text.
        if (bytes.size() != 32) return false;
        std::memcpy(slot, bytes.data(), 32);
        hasX |= slot == f.x;
        hasY |= slot == f.y;
        hasD |= slot == f.d;
    }
    key.type = KX_ASYM_SM2;
    key.keyLen = 32;
    // Half a public point is useless, so x and y come together or not at all.
    if (hasX != hasY) return false;
    // A point that is given is taken as it stands. With d alone the point is computed into x and
    // y, and text with none of the three fields is no key.
    return hasX || (hasD && KxSm2ExportPubKey(f.d, f.x, f.y) == KX_OK);
}

// What a failed decode means to the user.
std::string decode_failure(Form form, uint32_t rc, bool withPassword) {
    std::string why = std::string("not a ") + form_name(form) + " this tool reads";
    // Invalid data from a decryption with a password is put down to the password. The same code
    // for another form keeps the general wording.
    if (form == Form::kEncryptedPkcs8 && withPassword && rc == KX_ERR_INVALID_DATA)
        why = "the key does not decrypt (wrong password?)";
    else if (rc == KX_ERR_NOT_SUPPORTED)
        why = std::string("a ") + form_name(form) + " of an algorithm, curve or scheme that is not supported";
    return why + " (" + code_text(rc) + ")";
}

}  // namespace

uint32_t certificate_key(const uint8_t* p, uint32_t n, KX_ASYM_KEY& key) {
    KX_CERT_INFO info{};
    const uint32_t rc = KxCertParse(p, n, nullptr, 0, &info);
    // The caller's record is touched only when the certificate parses.
    if (rc == KX_OK) key = info.publicKey;
    return rc;
}

// ---- digests -----------------------------------------------------------------------

const Digest* find_digest(std::string_view name) {
    for (const Digest& d : kDigests)
        if (name == d.name) return &d;
    return nullptr;
}

const char* digest_name(uint32_t id) {
    for (const Digest& d : kDigests)
        if (d.id == id) return d.name;
    return nullptr;
}

// ---- passwords -----------------------------------------------------------------------

void SecretText::wipe(std::string& s) {
    // Overwrites the characters in place and leaves the length as it was. An empty string has
    // nothing to clear.
    if (!s.empty()) KxMemSafeClear(s.data(), static_cast<uint32_t>(s.size()));
}

bool read_password(const Options& o, const char* option, SecretText& password) {
    const auto spec = o.get(option);
    // An absent option is no error: the call returns true and given stays as it was. Callers need
    // given to tell no password from an empty one, as in "pass:".
    if (!spec) return true;
    password.given = true;
    auto take = [&](const char* p, size_t n) {
        password.text.reserve(n + 1);  // one allocation: no unwiped copy left behind
        password.text.assign(p, n);
    };
    if (spec->rfind("pass:", 0) == 0) {
        // Only the prefix of 5 characters is cut off, so "pass:a:b" gives the password "a:b".
        take(spec->data() + 5, spec->size() - 5);
        return true;
    }
    if (spec->rfind("env:", 0) == 0) {
        const char* value = std::getenv(spec->c_str() + 4);
        if (value == nullptr)
            return refuse(std::string(option) + " env:" + spec->substr(4) + ": the variable is not set");
        take(value, std::strlen(value));
        return true;
    }
    if (spec->rfind("file:", 0) == 0) {
        // The path goes through read_all, so "file:-" takes the password from standard input.
        auto data = read_secret(spec->substr(5));
        if (!data) return false;
        // Only the first line counts. Stopping at a carriage return too gives a file with CRLF
        // line ends the same password as one with LF.
        size_t n = 0;
        while (n < data->size() && (*data)[n] != '\n' && (*data)[n] != '\r') ++n;
        take(reinterpret_cast<const char*>(data->data()), n);
        return true;
    }
    return refuse(std::string(option) + " takes pass:TEXT, env:VARIABLE or file:PATH");
}

// ---- keys ------------------------------------------------------------------------------

std::string parse_key(const Bytes& in, const SecretText& password, Key& k) {
    // Returns an empty string on success and otherwise the reason, for load_key_file to print
    // after the path. The forms are tried in a fixed order: DER, a record recognised by its size,
    // PEM, then SM2 hex fields. hasPrivate is set only on success.
    KX_ASYM_KEY& key = k.rec.key;
    std::memset(&key, 0, sizeof key);
    // The size is capped for the 32-bit lengths of the library. If the cap changed it, the input
    // is refused below before anything reads it with the shortened length.
    const auto size = static_cast<uint32_t>(std::min<size_t>(in.size(), UINT32_MAX));
    std::optional<Form> form;
    const uint8_t* der = in.data();
    uint32_t derLen = size;
    // Declared out here because der may come to point into one of these blocks, which must live
    // until decode has run.
    std::optional<std::vector<PemBlock>> blocks;
    if (in.size() != size) return "too large for a key";
    if (auto f = der_form(der, derLen)) {
        form = f;
    } else if (in.size() == sizeof key) {
        std::memcpy(&key, in.data(), sizeof key);
        // The fields come straight from the file, so type and keyLen are checked before
        // has_private uses them to choose and scan d.
        if (!plausible_record(key)) {
            KxMemSafeClear(&key, sizeof key);
            return "a 2828-byte file that is no key record of RSA, SM2 or a curve of this tool";
        }
        k.hasPrivate = has_private(key);
        return {};
    } else if (blocks = pem_blocks(in); !blocks) {
        return "the PEM text does not decode";
    } else if (!blocks->empty()) {
        // The first block other than EC PARAMETERS decides and the rest are ignored, so a key
        // followed by certificates loads as the key.
        for (const PemBlock& b : *blocks) {
            if (b.label == "EC PARAMETERS") continue;  // `openssl ecparam -genkey` writes it first
            for (const Label& l : kLabels)
                if (b.label == l.text) form = l.form;
            if (!form) return "a PEM block \"" + b.label + "\", which holds no key this tool reads";
            // Headers are tolerated on a certificate only, as on a key they mark the older PEM
            // encryption.
            if (b.headers && form != Form::kCertificate)
                return "a PEM key encrypted the traditional way (Proc-Type); convert it with "
                       "`openssl pkcs8 -topk8` first";
            der = b.der.data();
            derLen = static_cast<uint32_t>(b.der.size());
            break;
        }
        // Reached when EC PARAMETERS blocks were all the text held.
        if (!form) return "no key in the PEM text";
    } else if (parse_sm2_fields(text_of(in), key)) {
        k.hasPrivate = has_private(key);
        return {};
    } else {
        // parse_sm2_fields may have stored a private d before it met a bad line.
        KxMemSafeClear(&key, sizeof key);
        return "not a key in PEM or DER (PKCS#8, SubjectPublicKeyInfo, PKCS#1, SEC1), a certificate, a key "
               "record or SM2 hex fields";
    }
    // Checked before decoding, so a missing password is not reported as a wrong one.
    if (*form == Form::kEncryptedPkcs8 && !password.given)
        return "an encrypted key: give its password with -pass";
    const uint32_t rc = decode(*form, der, derLen, password.text.c_str(), key);
    if (rc != KX_OK) {
        KxMemSafeClear(&key, sizeof key);
        return decode_failure(*form, rc, password.given);
    }
    // The record itself tells, not the form, so the same test serves every path above.
    k.hasPrivate = has_private(key);
    return {};
}

// Returns 0 or an exit status whose message has been printed. A missing option is a usage error,
// while trouble with the file is a failed operation.
int load_key(const Options& o, const char* option, KeyUse use, Key& k) {
    const auto path = o.get(option);
    if (!path) return fail(kExitUsage, std::string("a key (") + option + " FILE) is needed");
    return load_key_file(o, *path, use, k);
}

int load_key_file(const Options& o, const std::string& path, KeyUse use, Key& k) {
    SecretText password;
    if (!read_password(o, "-pass", password)) return kExitFailed;
    auto data = read_secret(path);
    if (!data) return kExitFailed;
    const std::string why = parse_key(*data, password, k);
    if (!why.empty()) return fail(kExitFailed, path + ": " + why);
    // The check works one way only: a private key is accepted where a public one would do, as its
    // record is handed on whole.
    if (use == KeyUse::kPrivate && !k.hasPrivate)
        return fail(kExitFailed, path + ": a public key; this needs the private key");
    return 0;
}

std::optional<KeyFormat> key_format(const Options& o) {
    // PEM is the default. All lower or all upper case is accepted for pem and der, but "Pem" is
    // not, and record must be in lower case.
    const std::string name = o.get("-outform").value_or("pem");
    if (name == "pem" || name == "PEM") return KeyFormat::kPem;
    if (name == "der" || name == "DER") return KeyFormat::kDer;
    if (name == "record") return KeyFormat::kRecord;
    fail(kExitUsage, "-outform must be pem, der or record");
    return std::nullopt;
}

std::optional<SecretBytes> encode_key(const KX_ASYM_KEY& key, bool publicOnly, KeyFormat format,
                                      const SecretText* password) {
    if (format == KeyFormat::kRecord) {
        SecretBytes out(sizeof key);
        std::memcpy(out.data(), &key, sizeof key);
        if (publicOnly) {  // d and, for RSA, the CRT values after it
            auto* k = reinterpret_cast<KX_ASYM_KEY*>(out.data());
            uint8_t* d = k->type == KX_ASYM_RSA ? k->rsa.d : k->type == KX_ASYM_SM2 ? k->sm2.d : k->ecc.d;
            // Clears from d to the end of the record: if d began at offset 100 of 2828 bytes, 2728
            // would go. This holds only while the public fields lie before d in each key
            // structure.
            KxMemSafeClear(d, static_cast<uint32_t>(out.size() - static_cast<size_t>(d - out.data())));
        }
        return out;
    }
    // A request for the public part wins over a password, so a public key is not encrypted.
    const bool encrypt = !publicOnly && password != nullptr;
    // One call shape for three encoders, so that the size query and the real encoding cannot pick
    // different ones.
    auto encode = [&](uint8_t* out, uint32_t* len) {
        if (publicOnly) return KxDerEncodeSpki(&key, out, len);
        if (encrypt) return KxDerEncryptPkcs8(&key, password->text.c_str(), kKeyIterations, out, len);
        return KxDerEncodePkcs8(&key, out, len);
    };
    uint32_t len = 0;
    // A null output asks for the length. If that fails, the second call is skipped and the error
    // is reported once below.
    uint32_t rc = encode(nullptr, &len);
    SecretBytes der(len);
    if (rc == KX_OK) rc = encode(der.data(), &len);
    if (rc != KX_OK) {
        fail_rc(publicOnly ? "encoding the public key" : "encoding the private key", rc);
        return std::nullopt;
    }
    // The second call may report fewer bytes than the first, and the surplus must not end up in
    // the output.
    der.resize(len);
    if (format == KeyFormat::kDer) return der;
    // These labels are also in kLabels, which lets parse_key read back what is written here.
    std::string pem = to_pem(publicOnly ? "PUBLIC KEY"
                             : encrypt  ? "ENCRYPTED PRIVATE KEY"
                                        : "PRIVATE KEY",
                             der);
    SecretBytes out(pem.begin(), pem.end());
    // The PEM text is a plain string that would not clear itself, and it may hold a private key.
    SecretText::wipe(pem);
    return out;
}

bool write_private_key(const Options& o, const std::string& path, const KX_ASYM_KEY& key) {
    const auto format = key_format(o);
    // Format, password and their combination are settled before anything is written, so a bad
    // option leaves an existing key file untouched.
    if (!format) return false;
    SecretText password;
    if (!read_password(o, "-passout", password)) return false;
    if (password.given && *format == KeyFormat::kRecord)
        return refuse("-passout encrypts PKCS#8 (-outform pem or der), not the key record");
    // A null password means plain PKCS#8, whereas an empty one that was given still encrypts.
    const auto bytes = encode_key(key, false, *format, password.given ? &password : nullptr);
    return bytes && write_key_file(path, bytes->data(), bytes->size(), o.has("-force"));
}

// ---- signatures -------------------------------------------------------------------------

std::optional<Bytes> signature_to_der(const Bytes& raw) {
    uint32_t len = 0;
    const auto n = static_cast<uint32_t>(raw.size());
    // The length of the DER depends on the values in the signature, so it is asked for first and
    // trimmed to the final figure afterwards.
    uint32_t rc = KxDerEncodeEccSignature(raw.data(), n, nullptr, &len);
    Bytes der(len);
    if (rc == KX_OK) rc = KxDerEncodeEccSignature(raw.data(), n, der.data(), &len);
    if (rc != KX_OK) {
        fail_rc("encoding the signature", rc);
        return std::nullopt;
    }
    der.resize(len);
    return der;
}

std::optional<Bytes> signature_from_der(const Bytes& der, uint32_t halfLen) {
    // The raw form is two halves of fixed length, so a halfLen of 32 gives 64 bytes.
    uint32_t len = 2 * halfLen;
    Bytes raw(len);
    if (der.size() > UINT32_MAX ||
        KxDerDecodeEccSignatureEx(der.data(), static_cast<uint32_t>(der.size()), halfLen, raw.data(), &len) !=
            KX_OK ||
        len != raw.size())
        return std::nullopt;
    return raw;
}

}  // namespace kxtool
