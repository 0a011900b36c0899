// OpenSSL as the peer of the PKI tests (key containers above all): a
// scratch directory where the openssl command makes keys, certificates and
// files, a PEM private key read by libcrypto and the key record it stands
// for, and records compared field by field.
#pragma once

#include <gtest/gtest.h>
#include <kxcommon/asym.h>
#include <kxcommon/ecc.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/ossl.h"
#include "testutil.h"

namespace kxt {

// A temporary directory, removed with everything in it when the object goes.
class OpensslDir {
public:
    explicit OpensslDir(const char* prefix) {
        std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    }
    ~OpensslDir() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    OpensslDir(const OpensslDir&) = delete;
    OpensslDir& operator=(const OpensslDir&) = delete;

    bool ok() const { return !dir_.empty(); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Runs a shell command in the directory; true when it exits with 0.
    bool run(const std::string& cmd) const {
        const std::string full = "cd '" + dir_ + "' && " + cmd + " >/dev/null 2>&1";
        return !dir_.empty() && std::system(full.c_str()) == 0;
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const Bytes& data) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

private:
    std::string dir_;
};

// The private key of the PEM file at path; null when it cannot be read.
inline kx::ossl::Pkey pem_private_key(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return nullptr;
    kx::ossl::Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return key;
}

// The key record of the PEM private key at path, by libcrypto: RSA with its
// CRT values, or a curve key of type `type` (KX_ASYM_SM2 or an ECC curve id).
inline KX_ASYM_KEY reference_key(const std::string& path, uint32_t type) {
    KX_ASYM_KEY k{};
    const kx::ossl::Pkey key = pem_private_key(path);
    EXPECT_TRUE(key) << path;
    if (!key) return k;
    auto number = [&](const char* name, uint8_t* out, size_t width) {
        BIGNUM* v = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(key.get(), name, &v)) << name;
        kx::ossl::Bn owned(v);
        if (v != nullptr) {
            EXPECT_GT(BN_bn2binpad(v, out, static_cast<int>(width)), 0) << name;
        }
    };
    k.type = type;
    if (type == KX_ASYM_RSA) {
        const auto n = static_cast<uint32_t>(EVP_PKEY_get_size(key.get()));
        k.keyLen = n;
        BIGNUM* e = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e));
        kx::ossl::Bn owned(e);
        k.rsa.eLen = static_cast<uint32_t>(BN_num_bytes(e));
        BN_bn2bin(e, k.rsa.e);
        number(OSSL_PKEY_PARAM_RSA_N, k.rsa.n, n);
        number(OSSL_PKEY_PARAM_RSA_D, k.rsa.d, n);
        number(OSSL_PKEY_PARAM_RSA_FACTOR1, k.rsa.p, n / 2);
        number(OSSL_PKEY_PARAM_RSA_FACTOR2, k.rsa.q, n / 2);
        number(OSSL_PKEY_PARAM_RSA_EXPONENT1, k.rsa.dP, n / 2);
        number(OSSL_PKEY_PARAM_RSA_EXPONENT2, k.rsa.dQ, n / 2);
        number(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.rsa.qInv, n / 2);
        return k;
    }
    const uint32_t len = KxEccGetModLen(type);
    k.keyLen = len;
    const bool sm2 = type == KX_ASYM_SM2;
    number(OSSL_PKEY_PARAM_PRIV_KEY, sm2 ? k.sm2.d : k.ecc.d, len);
    uint8_t pub[1 + 2 * 256] = {};
    size_t pubLen = 0;
    EXPECT_EQ(1,
              EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &pubLen));
    EXPECT_EQ(1 + 2 * size_t{len}, pubLen);
    std::memcpy(sm2 ? k.sm2.x : k.ecc.x, pub + 1, len);
    std::memcpy(sm2 ? k.sm2.y : k.ecc.y, pub + 1 + len, len);
    return k;
}

// The record as comparable text: type, length and the significant bytes of
// each field.
inline std::string key_text(const KX_ASYM_KEY& k) {
    const size_t n = k.keyLen;
    auto field = [](const char* name, const uint8_t* p, size_t len) {
        return std::string(name) + "=" + hex(p, len) + " ";
    };
    std::string s = "type=" + std::to_string(k.type) + " keyLen=" + std::to_string(k.keyLen) + " ";
    if (k.type == KX_ASYM_RSA && n <= sizeof k.rsa.n && k.rsa.eLen <= sizeof k.rsa.e)
        return s + field("e", k.rsa.e, k.rsa.eLen) + field("n", k.rsa.n, n) + field("d", k.rsa.d, n) +
               field("p", k.rsa.p, n / 2) + field("q", k.rsa.q, n / 2) + field("dP", k.rsa.dP, n / 2) +
               field("dQ", k.rsa.dQ, n / 2) + field("qInv", k.rsa.qInv, n / 2);
    if (k.type == KX_ASYM_SM2)
        return s + field("x", k.sm2.x, 32) + field("y", k.sm2.y, 32) + field("d", k.sm2.d, 32);
    if (n <= sizeof k.ecc.x)
        return s + field("x", k.ecc.x, n) + field("y", k.ecc.y, n) + field("d", k.ecc.d, n);
    return s;
}

// Records equal: the significant fields (as key_text, so that a failure
// names them) and then every byte, padding and unused tails included.
inline void expect_same_key(const KX_ASYM_KEY& want, const KX_ASYM_KEY& got, const std::string& what) {
    EXPECT_EQ(key_text(want), key_text(got)) << what;
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << what << ": bytes beyond the significant ones";
}

}  // namespace kxt
