// OpenSSL as the reference peer of the public-key tests: keys moved between
// our byte formats and EVP_PKEY, reference digests, and the Wycheproof files.
#pragma once

#include <kxcommon.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/ossl.h"
#include "testutil.h"
#include "wycheproof.h"

namespace kxt::peer {

using kxt::cat;

inline Bytes bn_bytes(const BIGNUM* v, size_t width) {
    Bytes out(width);
    EXPECT_GT(BN_bn2binpad(v, out.data(), static_cast<int>(width)), 0);
    return out;
}

inline kx::ossl::Bn bn(const Bytes& b) {
    kx::ossl::Bn r(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
    return r;
}

// A BIGNUM parameter of an OpenSSL key at `width` bytes.
inline Bytes key_param(const EVP_PKEY* key, const char* name, size_t width) {
    BIGNUM* v = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(key, name, &v)) << name;
    kx::ossl::Bn owned(v);
    return v ? bn_bytes(v, width) : Bytes(width);
}

// The digest of msg by OpenSSL (md: "SHA256", "SHA-512", "MD5", ...).
inline Bytes digest(const char* md, const Bytes& msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), out.data(), &len, EVP_get_digestbyname(md), nullptr));
    out.resize(len);
    return out;
}

// Builds an OpenSSL key from parameters (selection: EVP_PKEY_PUBLIC_KEY or EVP_PKEY_KEYPAIR).
inline kx::ossl::Pkey from_params(const char* type, OSSL_PARAM_BLD* bld, int selection) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(1, EVP_PKEY_fromdata_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_fromdata(ctx.get(), &key, selection, params));
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return kx::ossl::Pkey(key);
}

// An OpenSSL EC key ("EC" or "SM2") on the named group nid from a point
// x || y and, when given, the private scalar.
inline kx::ossl::Pkey ec_key(const char* type, int nid, const Bytes& point, const Bytes* d = nullptr) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    Bytes pub = cat({Bytes{0x04}, point});
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(nid), 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    kx::ossl::Bn priv;
    if (d != nullptr) {
        priv = bn(*d);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
    }
    return from_params(type, bld, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// r || s (width bytes each) to DER and back.
inline Bytes der_signature(const Bytes& raw) {
    const size_t w = raw.size() / 2;
    kx::ossl::EcdsaSig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(raw.data(), static_cast<int>(w), nullptr),
                   BN_bin2bn(raw.data() + w, static_cast<int>(w), nullptr));
    unsigned char* der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

inline Bytes raw_signature(const Bytes& der, size_t width) {
    const unsigned char* p = der.data();
    kx::ossl::EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_TRUE(sig);
    if (!sig) return Bytes(2 * width);
    return cat({bn_bytes(ECDSA_SIG_get0_r(sig.get()), width), bn_bytes(ECDSA_SIG_get0_s(sig.get()), width)});
}

// OpenSSL's signature over a prepared value (no hashing; SM2 keys: the SM2
// equations over e) as raw r || s, and its verification of one.
inline Bytes openssl_sign(EVP_PKEY* key, const Bytes& e, size_t width) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
    Bytes der(EVP_PKEY_get_size(key));
    size_t len = der.size();
    EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), der.data(), &len, e.data(), e.size()));
    der.resize(len);
    return raw_signature(der, width);
}

inline bool openssl_verify(EVP_PKEY* key, const Bytes& e, const Bytes& raw) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(1, EVP_PKEY_verify_init(ctx.get()));
    const Bytes der = der_signature(raw);
    return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()) == 1;
}

// A hex field of a Wycheproof test, cut or padded on the left to `width`
// bytes when width is given (Wycheproof writes numbers with a sign byte).
inline Bytes field(const nlohmann::json& j, size_t width = 0) {
    Bytes b = unhex(j.get<std::string>());
    if (width == 0) return b;
    while (b.size() > width && b.front() == 0) b.erase(b.begin());
    if (b.size() < width) b.insert(b.begin(), width - b.size(), 0);
    return b;
}

}  // namespace kxt::peer
