// PKCS#12 files: the MAC check, the walk of the authenticated safe and its
// bags (pfx.h), and KxPfxParse, which reads the file and runs them
// (kxcommon/pfx.h).
//
// The file is read with the DER cursor after kx::der::well_formed, which
// accepts what the ASN.1 tree accepts; the OCTET STRINGs that carry the
// authenticated safe and each SafeContents are checked the same way before
// they are walked. Bags and keys are views into the file or into the
// decrypted SafeContents, which live until the walk is over.
#include "pki/pkcs12/pfx.h"

#include <kxcommon/file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "hash/engine.h"
#include "hash/hmac.h"
#include "hash/pbkdf.h"
#include "internal/guard.h"
#include "internal/ossl.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "os/fd.h"
#include "pki/der/pkcs8.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"
#include "pki/pkcs7/content.h"

namespace kx::pkcs12 {
namespace {

using der::Bytes;
using der::Element;
using der::Reader;
using der::Tag;
using oid::Id;

// ContentInfos of the authenticated safe that are looked at; the rest are ignored.
constexpr unsigned kMaxContentInfos = 8;
// Longest MAC compared (SHA-512).
constexpr size_t kMaxMac = 64;

Reader tree_reader(Bytes der) noexcept { return Reader(der, der::kTreeLengthBytes); }

// ---- the MAC ------------------------------------------------------------------

struct MacData {
    const hash::Info* hash = nullptr;
    Bytes digest;
    Bytes salt;
    uint32_t iterations = 1;
};

// MacData SEQUENCE { DigestInfo SEQUENCE { AlgorithmIdentifier, OCTET
// STRING digest }, OCTET STRING macSalt, INTEGER iterations DEFAULT 1 }.
uint32_t read_mac_data(Reader& pfx, MacData& m, uint32_t maxIterations) noexcept {
    Reader mac, info, alg;
    Bytes algorithm;
    if (!pfx.sequence(mac) || !mac.sequence(info) || !info.sequence(alg) || !alg.oid(algorithm))
        return KX_ERR_INVALID_DATA;
    (void)alg.null();
    int32_t iterations = 1;
    if (!alg.end() || !info.octet_string(m.digest) || !info.end() || !mac.octet_string(m.salt) ||
        (mac.at(Tag::kInteger) && !mac.small_integer(iterations)) || !mac.end())
        return KX_ERR_INVALID_DATA;
    m.iterations = iterations < 1 ? 1 : static_cast<uint32_t>(iterations);
    const oid::Entry* e = oid::find(algorithm);
    m.hash = e != nullptr && e->kind == oid::Kind::kDigest ? hash::find_info(e->hash) : nullptr;
    if (m.hash == nullptr || !hash::has_engine(*m.hash)) return KX_ERR_NOT_SUPPORTED;
    if (m.digest.size() != m.hash->digest || m.digest.size() > kMaxMac) return KX_ERR_INVALID_DATA;
    return m.iterations > maxIterations ? KX_ERR_NOT_SUPPORTED : KX_OK;
}

// KX_OK when the MAC over data under the key that the PKCS#12 password P
// derives is the stored one, KX_ERR_INVALID_DATA when it is not.
uint32_t check_mac(const MacData& m, Bytes p, Bytes data) noexcept {
    const hash::Info& info = *m.hash;
    Wiped<uint8_t[kMaxMac]> key;
    Wiped<uint8_t[kMaxMac]> mac;
    const uint32_t rc = KxPkcs12Kdf(p.data(), static_cast<uint32_t>(p.size()), m.salt.data(),
                                    static_cast<uint32_t>(m.salt.size()), KX_PKCS12_KDF_MAC, m.iterations,
                                    info.id, *key, info.digest);
    if (rc != KX_OK) return rc;
    Wiped<hash::HmacPair> pair;
    hash::hmac_start(info, *pair, nullptr, *key, info.digest);
    hash::update(info, pair->inner, data.data(), data.size());
    hash::hmac_finish(info, *pair, *mac);
    return ct_equal(*mac, m.digest.data(), info.digest) ? KX_OK : KX_ERR_INVALID_DATA;
}

// Checks the MAC with the password. An empty password is tried in both of
// its PKCS#12 forms, and form tells the decryption the one that verified.
uint32_t verify_mac(const MacData& m, const char* password, Bytes data, pbe::EmptyPassword& form) {
    constexpr pbe::EmptyPassword kForms[] = {pbe::EmptyPassword::kTerminator, pbe::EmptyPassword::kNoBytes};
    const size_t forms = *password == 0 ? 2 : 1;
    for (size_t i = 0; i < forms; ++i) {
        const SecureBytes p = pbe::pkcs12_password(password, kForms[i]);
        const uint32_t rc = check_mac(m, p, data);
        if (rc != KX_ERR_INVALID_DATA) {
            form = kForms[i];
            return rc;
        }
    }
    return KX_ERR_INVALID_DATA;
}

// ---- the bags -----------------------------------------------------------------

// The bags of the SafeContents met so far: the key, and the certificates
// that may be its own.
class Walk {
public:
    Walk(const char* password, const pbe::Options& options, KX_ASYM_KEY& key) noexcept
        : password_(password), options_(options), key_(key) {}

    // Handles the bags of one SafeContents (SEQUENCE OF SafeBag, all of der).
    uint32_t safe_contents(Bytes der) {
        return der::well_formed(der) ? bags(tree_reader(der)) : KX_ERR_INVALID_DATA;
    }
    // The key has been read and its certificate found.
    bool done() const noexcept { return match_ < certs_.size(); }
    Bytes certificate() const noexcept { return certs_[match_].der; }

private:
    struct Cert {
        Bytes localKeyId;
        Bytes der;
    };

    uint32_t bags(Reader in) {
        Reader list;
        if (!in.sequence(list) || !in.end()) return KX_ERR_INVALID_DATA;
        while (!list.empty() && !done()) {
            Reader bag;
            if (!list.sequence(bag)) return KX_ERR_INVALID_DATA;
            if (const uint32_t rc = read_bag(bag); rc != KX_OK) return rc;
        }
        return KX_OK;
    }

    // SafeBag SEQUENCE { OID bagId, [0] bagValue, SET bagAttributes OPTIONAL }.
    // Key and certificate bags without a localKeyId are passed over.
    uint32_t read_bag(Reader& bag) {
        Bytes type;
        Reader value, attributes;
        if (!bag.oid(type) || !bag.enter(Tag::context(0), value)) return KX_ERR_INVALID_DATA;
        Bytes localKeyId;
        bool identified = false;
        if (bag.set(attributes) && !read_local_key_id(attributes, localKeyId, identified))
            return KX_ERR_INVALID_DATA;
        if (!bag.end()) return KX_ERR_INVALID_DATA;
        const oid::Entry* e = oid::find(type);
        if (e == nullptr || e->kind != oid::Kind::kBagType) return KX_ERR_NOT_SUPPORTED;
        switch (e->id) {
            case Id::kKeyBag:
            case Id::kPkcs8ShroudedKeyBag:
                if (!identified || haveKey_) return KX_OK;  // only the first key is read
                return key_bag(value, e->id == Id::kPkcs8ShroudedKeyBag, localKeyId);
            case Id::kCertBag:
                return identified ? cert_bag(value, localKeyId) : KX_OK;
            case Id::kSafeContentsBag:
                // Each level of nesting is three levels of the well-formed
                // element, whose depth is bounded.
                return bags(value);
            default:  // CRL and secret bags
                return KX_OK;
        }
    }

    // The value of the first localKeyId attribute (SEQUENCE { OID, SET { OCTET STRING } }).
    static bool read_local_key_id(Reader& attributes, Bytes& id, bool& found) noexcept {
        while (!attributes.empty()) {
            Reader attribute, values;
            Bytes type;
            if (!attributes.sequence(attribute) || !attribute.oid(type) || !attribute.set(values) ||
                !attribute.end())
                return false;
            if (!found && oid::find(type) == &oid::get(Id::kLocalKeyId)) {
                if (!values.octet_string(id)) return false;
                found = true;
            }
        }
        return true;
    }

    // keyBag: [0] { PrivateKeyInfo }; pkcs8ShroudedKeyBag: [0] {
    // EncryptedPrivateKeyInfo SEQUENCE { AlgorithmIdentifier, OCTET STRING } }.
    uint32_t key_bag(Reader& value, bool shrouded, Bytes localKeyId) {
        Element info;
        SecureBytes plain;
        Bytes pkcs8;
        if (!shrouded) {
            if (!value.read(Tag::kSequence, info) || !value.end()) return KX_ERR_INVALID_DATA;
            pkcs8 = info.raw;
        } else {
            Reader encrypted;
            Element alg;
            Bytes data;
            if (!value.sequence(encrypted) || !value.end() || !encrypted.read(Tag::kSequence, alg) ||
                !encrypted.octet_string(data) || !encrypted.end())
                return KX_ERR_INVALID_DATA;
            if (const uint32_t rc = pbe::decrypt(alg.raw, data, password_, plain, options_); rc != KX_OK)
                return rc;
            pkcs8 = plain;
        }
        if (const uint32_t rc = der::read_private_key_info(pkcs8, key_); rc != KX_OK) return rc;
        haveKey_ = true;
        keyId_ = localKeyId;
        for (size_t i = 0; i < certs_.size() && !done(); ++i) consider(i);
        return KX_OK;
    }

    // certBag: [0] { SEQUENCE { OID certId, [0] { certValue } } }; an
    // x509Certificate's value is an OCTET STRING holding its DER. Other
    // certificate types are passed over.
    uint32_t cert_bag(Reader& value, Bytes localKeyId) {
        Reader bag, inner;
        Bytes type, der;
        if (!value.sequence(bag) || !value.end() || !bag.oid(type)) return KX_ERR_INVALID_DATA;
        if (oid::find(type) != &oid::get(Id::kX509Certificate)) return KX_OK;
        if (!bag.enter(Tag::context(0), inner) || !inner.octet_string(der) || der.empty() || !inner.end() ||
            !bag.end())
            return KX_ERR_INVALID_DATA;
        certs_.push_back({localKeyId, der});
        consider(certs_.size() - 1);
        return KX_OK;
    }

    // Takes certificate i when it carries the key's localKeyId.
    void consider(size_t i) noexcept {
        const Bytes id = certs_[i].localKeyId;
        if (haveKey_ && !done() && std::equal(id.begin(), id.end(), keyId_.begin(), keyId_.end())) match_ = i;
    }

    const char* password_;
    const pbe::Options& options_;
    KX_ASYM_KEY& key_;
    bool haveKey_ = false;
    Bytes keyId_;
    std::vector<Cert> certs_;
    size_t match_ = SIZE_MAX;
};

// ---- the file -------------------------------------------------------------------

// The largest file a PFX can be: one element of the tree's longest length form.
constexpr size_t kMaxFile = 2 + 3 + 0xFFFFFF;

// Reads a whole regular file into data, with plain POSIX reads into memory
// that is wiped when released (stdio would keep a copy in its own buffer).
// The open does not wait for a FIFO's writer; only a regular file is read.
uint32_t read_file(const char* path, SecureBytes& data) {
    const os::Fd f(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.get() < 0) return static_cast<uint32_t>(errno);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return static_cast<uint32_t>(errno);
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxFile)
        return KX_ERR_INVALID_DATA;
    data.assign(static_cast<size_t>(st.st_size), 0);
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::read(f.get(), data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            return KX_FILE_SHORT_READ;
        else if (errno != EINTR)
            return static_cast<uint32_t>(errno);
    }
    return KX_OK;
}

}  // namespace

uint32_t parse(Bytes der, const char* password, KX_ASYM_KEY& out, std::vector<uint8_t>& cert,
               const Options& options) {
    cert.clear();
    // PFX SEQUENCE { INTEGER version, ContentInfo authSafe, MacData macData }.
    Reader in = tree_reader(der), pfx;
    Element authSafe;
    Bytes safe;
    if (!der::well_formed(der) || !in.sequence(pfx) || !pfx.skip(Tag::kInteger) ||
        !pfx.read(Tag::kSequence, authSafe) || pkcs7::read_data(authSafe.raw, safe) != KX_OK)
        return KX_ERR_INVALID_DATA;
    MacData mac;
    pbe::Options decryption;
    decryption.maxIterations = options.maxIterations;
    uint32_t rc = read_mac_data(pfx, mac, options.maxIterations);
    if (rc == KX_OK) rc = verify_mac(mac, password, safe, decryption.empty);
    if (rc != KX_OK) return rc;

    // AuthenticatedSafe SEQUENCE OF ContentInfo.
    Reader top = tree_reader(safe), infos;
    if (!der::well_formed(safe) || !top.sequence(infos) || !top.end()) return KX_ERR_INVALID_DATA;
    if (infos.empty()) return KX_ERR_NOT_FOUND;
    Wiped<KX_ASYM_KEY> key;
    Walk walk(password, decryption, *key);
    std::vector<SecureBytes> decrypted;  // SafeContents the walk points into
    for (unsigned i = 0; i < kMaxContentInfos && !infos.empty() && !walk.done(); ++i) {
        Element info;
        if (!infos.next(info)) return KX_ERR_INVALID_DATA;
        pkcs7::ContentInfo ci;
        Bytes contents;
        if (pkcs7::read_content_info(info.raw, ci) != KX_OK) continue;
        const uint8_t type = pkcs7::type_number(ci.type);
        if (type == 1) {
            if (pkcs7::read_data(info.raw, contents) != KX_OK) continue;
        } else if (type == 6) {
            SecureBytes plain;
            if (pkcs7::read_encrypted_data(info.raw, password, plain, decryption) != KX_OK) continue;
            decrypted.push_back(std::move(plain));
            contents = decrypted.back();
        } else {
            continue;  // enveloped and other content: not for a password
        }
        if ((rc = walk.safe_contents(contents)) != KX_OK) return rc;
    }
    if (!walk.done()) return KX_ERR_INVALID_DATA;
    const Bytes c = walk.certificate();
    cert.assign(c.begin(), c.end());
    out = *key;
    return KX_OK;
}

}  // namespace kx::pkcs12

KX_API uint32_t KxPfxParse(const char* path, const char* password, KX_ASYM_KEY* key, uint8_t* cert,
                           uint32_t* certLen) {
    if (path == nullptr || password == nullptr || key == nullptr || certLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(*key);
    return kx::guarded<kx::ossl::Engine>([&]() -> uint32_t {
        kx::SecureBytes file;
        std::vector<uint8_t> der;
        uint32_t rc = kx::pkcs12::read_file(path, file);
        if (rc == KX_OK) rc = kx::pkcs12::parse(file, password, *key, der);
        return rc == KX_OK ? kx::out::bytes(der, cert, certLen) : rc;
    });
}
