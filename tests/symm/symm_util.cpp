/*
 * Runs the same ECB or CBC operation two ways, through the KxSymm calls and through OpenSSL EVP,
 * so that tests can compare the results byte for byte. One cipher table supplies identifiers,
 * names and sizes; the EVP side turns an identifier into an algorithm name and loads its providers
 * on first use. Neither path pads, so block cipher callers must bring whole blocks. A failed
 * KxSymm call is recorded as a test expectation, while a failed OpenSSL call throws.
 */
#include "symm_util.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace symmt {

const std::vector<Cipher>& software_ciphers() {
    // Block size comes before key size in each row, both in bytes. RC4 is a stream cipher and gets
    // a block size of 1, so data of any length counts as whole blocks.
    static const std::vector<Cipher> list = {
        {KX_SYMM_DES, "DES", 8, 8},
        {KX_SYMM_3DES_2KEY, "3DES_2KEY", 8, 16},
        {KX_SYMM_3DES_3KEY, "3DES_3KEY", 8, 24},
        {KX_SYMM_AES128, "AES128", 16, 16},
        {KX_SYMM_AES192, "AES192", 16, 24},
        {KX_SYMM_AES256, "AES256", 16, 32},
        {KX_SYMM_SM4, "SM4", 16, 16},
        {KX_SYMM_RC4, "RC4", 1, 16},
        {KX_SYMM_RC2_128, "RC2_128", 8, 16},
        {KX_SYMM_RC2_64, "RC2_64", 8, 8},
        {KX_SYMM_RC2_40, "RC2_40", 8, 5},
    };
    return list;
}

uint32_t id_by_name(const std::string& name) {
    for (const Cipher& c : software_ciphers())
        if (name == c.name) return c.id;
    throw std::invalid_argument("unknown cipher " + name);
}

Bytes kx_crypt(uint32_t id, bool cbc, bool encrypt, const Bytes& key, const Bytes* iv, const Bytes& data) {
    Bytes out(data.size());
    uint32_t len = static_cast<uint32_t>(out.size());
    const void* ivp = iv != nullptr ? iv->data() : nullptr;
    const auto n = static_cast<uint32_t>(data.size());
    uint32_t rc;
    if (cbc)
        rc = encrypt ? KxSymmEncCbc(id, key.data(), ivp, data.data(), n, out.data(), &len)
                     : KxSymmDecCbc(id, key.data(), ivp, data.data(), n, out.data(), &len);
    else
        rc = encrypt ? KxSymmEncEcb(id, key.data(), data.data(), n, out.data(), &len)
                     : KxSymmDecEcb(id, key.data(), data.data(), n, out.data(), &len);
    EXPECT_EQ(KX_OK, rc);
    EXPECT_EQ(data.size(), len);
    return out;
}

namespace {

// Loads the default and legacy providers once for the whole test binary and
// unloads them at exit.
struct Providers {
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ~Providers() {
        if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
        if (base != nullptr) OSSL_PROVIDER_unload(base);
    }
};

void load_providers() {
    // The static local loads the providers once, on the first call, but the check below runs on
    // each call, so a failed load is reported every time.
    static const Providers providers;
    if (providers.base == nullptr || providers.legacy == nullptr)
        throw std::runtime_error("cannot load the OpenSSL legacy provider");
}

std::string evp_name(uint32_t id, bool cbc) {
    const char* mode = cbc ? "CBC" : "ECB";
    switch (id) {
        case KX_SYMM_DES:
            return std::string("DES-") + mode;
        case KX_SYMM_3DES_2KEY:
            return cbc ? "DES-EDE-CBC" : "DES-EDE-ECB";
        case KX_SYMM_3DES_3KEY:
            return cbc ? "DES-EDE3-CBC" : "DES-EDE3-ECB";
        case KX_SYMM_AES128:
            return std::string("AES-128-") + mode;
        case KX_SYMM_AES192:
            return std::string("AES-192-") + mode;
        case KX_SYMM_AES256:
            return std::string("AES-256-") + mode;
        case KX_SYMM_SM4:
            return std::string("SM4-") + mode;
        case KX_SYMM_RC4:
            return "RC4";
        // The three RC2 variants share one algorithm name; ossl_crypt tells them apart by key
        // length and key bits.
        case KX_SYMM_RC2_128:
        case KX_SYMM_RC2_64:
        case KX_SYMM_RC2_40:
            return std::string("RC2-") + mode;
    }
    throw std::invalid_argument("no OpenSSL cipher for this identifier");
}

}  // namespace

Bytes ossl_crypt(uint32_t id, bool cbc, bool encrypt, const Bytes& key, const Bytes* iv, const Bytes& data) {
    load_providers();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, evp_name(id, cbc).c_str(), nullptr);
    if (cipher == nullptr) throw std::runtime_error("EVP_CIPHER_fetch failed");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes zeros(16, 0);
    const bool rc2 = id == KX_SYMM_RC2_128 || id == KX_SYMM_RC2_64 || id == KX_SYMM_RC2_40;
    size_t keyLen = key.size(), keyBits = 8 * key.size();
    OSSL_PARAM params[3] = {OSSL_PARAM_END, OSSL_PARAM_END, OSSL_PARAM_END};
    // RC2 has an effective key size separate from its key length, so both are set: a 5-byte key
    // gives a length of 5 and 40 key bits.
    if (rc2) {
        params[0] = OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLen);
        params[1] = OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &keyBits);
    }
    const uint8_t* ivp = cbc ? (iv != nullptr ? iv->data() : zeros.data()) : nullptr;
    Bytes out(data.size() + 32);
    int n1 = 0, n2 = 0;
    // The first init sets the cipher and its parameters without a key, because the RC2 sizes must
    // be in place before the second init expands the key. The chain stops at the first failure,
    // and both objects are freed before the throw.
    bool ok = EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt ? 1 : 0, params) == 1 &&
              EVP_CipherInit_ex2(ctx, nullptr, key.data(), ivp, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok) throw std::runtime_error("OpenSSL " + evp_name(id, cbc) + " failed");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// The 0x80 marker is added even to data that already fills its last unit. With a unit of 8, 7
// bytes become 8, while 8 bytes become 16.
Bytes pad_method2(const Bytes& data, size_t unit) {
    Bytes p = data;
    p.push_back(0x80);
    while (p.size() % unit != 0) p.push_back(0);
    return p;
}

}  // namespace symmt
