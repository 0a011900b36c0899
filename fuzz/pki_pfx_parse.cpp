// The PKCS#12 parser on bytes, opened with the seeds' password, twice: as
// the input stands, and with its MAC recomputed over the authenticated safe
// it carries, so that changed contents get past the MAC check to the walk,
// the decryptions and the key readers.
// The result must be one of the documented codes; on success the
// certificate is not empty and the key record is one the library can
// describe (RSA within its slots, SM2 of 32 bytes, a table curve at its
// field length, d not zero); on failure nothing is handed out.
// Iteration counts above a small bound are refused, so that an input costs
// microseconds, not minutes.
#include <kxcommon/ecc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hash/engine.h"
#include "hash/hmac.h"
#include "hash/pbkdf.h"
#include "internal/guard.h"
#include "internal/ossl.h"
#include "internal/secure.h"
#include "pki/der/reader.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"
#include "pki/pkcs12/pfx.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;

constexpr const char* kPassword = "kx-fuzz";  // the password of the seeds
constexpr uint32_t kMaxIterations = 64;       // the seeds use 16
constexpr size_t kMaxInput = 16384;

bool any(const uint8_t* p, size_t n) {
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= p[i];
    return acc != 0;
}

bool sound(const KX_ASYM_KEY& k) {
    if (k.type == KX_ASYM_RSA)
        return k.keyLen > 0 && k.keyLen <= sizeof k.rsa.n && k.rsa.eLen > 0 && k.rsa.eLen <= sizeof k.rsa.e;
    if (k.type == KX_ASYM_SM2) return k.keyLen == 32 && any(k.sm2.d, 32);
    return KxEccGetModLen(k.type) == k.keyLen && k.keyLen != 0 && any(k.ecc.d, k.keyLen);
}

void check(const uint8_t* data, size_t size) {
    KX_ASYM_KEY key{};
    std::vector<uint8_t> cert;
    kx::pkcs12::Options options;
    options.maxIterations = kMaxIterations;
    const uint32_t rc = kx::guarded<kx::ossl::Engine>([&] {
        return kx::pkcs12::parse({data, size}, kPassword, key, cert, options);
    });
    switch (rc) {
        case KX_OK:
            if (cert.empty() || !sound(key)) std::abort();
            break;
        case KX_ERR_INVALID_DATA:
        case KX_ERR_NOT_SUPPORTED:
        case KX_ERR_NOT_FOUND:
        case KX_ERR_INVALID_LENGTH:
            if (!cert.empty() || key.type != 0 || key.keyLen != 0) std::abort();
            break;
        default:
            std::abort();
    }
}

// Writes into pfx the MAC that the password gives over its authenticated
// safe; false when the input has no MAC of a known digest to rewrite.
bool fix_mac(std::vector<uint8_t>& pfx) {
    Reader in(pfx.data(), pfx.size(), kx::der::kTreeLengthBytes), root, ci, x, mac, info, alg;
    Element authSafe;
    Bytes type, safe, algorithm, digest, salt;
    if (!in.sequence(root) || !root.skip(Tag::kInteger) || !root.read(Tag::kSequence, authSafe)) return false;
    ci = root.inside(authSafe);
    if (!ci.oid(type) || !ci.enter(Tag::context(0), x) || !x.octet_string(safe) || !root.sequence(mac) ||
        !mac.sequence(info) || !info.sequence(alg) || !alg.oid(algorithm) || !info.octet_string(digest) ||
        !mac.octet_string(salt))
        return false;
    int32_t iterations = 1;
    if (mac.at(Tag::kInteger) && !mac.small_integer(iterations)) return false;
    iterations = iterations < 1 ? 1 : iterations;
    const kx::oid::Entry* e = kx::oid::find(algorithm);
    const kx::hash::Info* h =
        e != nullptr && e->kind == kx::oid::Kind::kDigest ? kx::hash::find_info(e->hash) : nullptr;
    if (h == nullptr || !kx::hash::has_engine(*h) || digest.size() != h->digest ||
        static_cast<uint32_t>(iterations) > kMaxIterations)
        return false;
    const kx::SecureBytes p = kx::pbe::pkcs12_password(kPassword, kx::pbe::EmptyPassword::kTerminator);
    uint8_t k[64], value[64];
    if (KxPkcs12Kdf(p.data(), static_cast<uint32_t>(p.size()), salt.data(),
                    static_cast<uint32_t>(salt.size()), KX_PKCS12_KDF_MAC, static_cast<uint32_t>(iterations),
                    h->id, k, h->digest) != KX_OK)
        return false;
    kx::hash::HmacPair pair;
    kx::hash::hmac_start(*h, pair, nullptr, k, h->digest);
    kx::hash::update(*h, pair.inner, safe.data(), safe.size());
    kx::hash::hmac_finish(*h, pair, value);
    const size_t at = static_cast<size_t>(digest.data() - pfx.data());
    if (std::memcmp(pfx.data() + at, value, h->digest) == 0) return false;  // already right
    std::memcpy(pfx.data() + at, value, h->digest);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    check(data, size);
    std::vector<uint8_t> fixed(data, data + size);
    if (fix_mac(fixed)) check(fixed.data(), fixed.size());
    return 0;
}
