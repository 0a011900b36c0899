// Helpers of the request tests: key pairs made once per type, and requests
// built, signed, assembled and read back through the exported functions.
#pragma once

#include <kxcommon.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace kxt::p10 {

// A key pair of the type (RSA: of keyLen bytes), generated once per run.
const KX_ASYM_KEY& key_pair(uint32_t type, uint32_t keyLen = 0);

// The record with its private half cleared, as a request carries it (the
// RSA exponent without leading zeros).
inline KX_ASYM_KEY public_half(const KX_ASYM_KEY& k) {
    KX_ASYM_KEY p;
    std::memset(&p, 0, sizeof p);
    p.type = k.type;
    p.keyLen = k.keyLen;
    if (k.type == KX_ASYM_RSA) {
        uint32_t zeros = 0;
        while (zeros + 1 < k.rsa.eLen && k.rsa.e[zeros] == 0) ++zeros;
        p.rsa.eLen = k.rsa.eLen - zeros;
        std::memcpy(p.rsa.e, k.rsa.e + zeros, p.rsa.eLen);
        std::memcpy(p.rsa.n, k.rsa.n, sizeof p.rsa.n);
    } else if (k.type == KX_ASYM_SM2) {
        std::memcpy(p.sm2.x, k.sm2.x, sizeof p.sm2.x);
        std::memcpy(p.sm2.y, k.sm2.y, sizeof p.sm2.y);
    } else {
        std::memcpy(p.ecc.x, k.ecc.x, sizeof p.ecc.x);
        std::memcpy(p.ecc.y, k.ecc.y, sizeof p.ecc.y);
    }
    return p;
}

// The header length of the DER element at der[0].
inline size_t header_len(const Bytes& der) { return der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F); }

// Records compared byte for byte.
inline bool same_key(const KX_ASYM_KEY& a, const KX_ASYM_KEY& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool is_zero(const KX_ASYM_KEY& k) {
    static const KX_ASYM_KEY kZero{};
    return same_key(k, kZero);
}

// KxP10GenRequestInfoWithType through the length query.
inline Bytes info_of(const KX_ASYM_KEY& key, const KX_ASYM_KEY* key2, const char* dn,
                     uint32_t form = KX_P10_ATTR_PUBLIC_KEY) {
    return produce([&](uint8_t* out, uint32_t* len) {
        return KxP10GenRequestInfoWithType(form, &key, key2, dn, out, len);
    });
}

// KxAsymSignMsg over msg.
inline Bytes sign(const KX_ASYM_KEY& key, uint32_t hashId, const Bytes& msg) {
    uint32_t len = 0;
    EXPECT_EQ(KX_OK,
              KxAsymSignMsg(&key, hashId, msg.data(), static_cast<uint32_t>(msg.size()), nullptr, &len));
    Bytes sig(len);
    EXPECT_EQ(KX_OK,
              KxAsymSignMsg(&key, hashId, msg.data(), static_cast<uint32_t>(msg.size()), sig.data(), &len));
    sig.resize(len);
    return sig;
}

// KxP10GenRequest through the length query.
inline Bytes request_of(const Bytes& info, const Bytes& sig, uint32_t hashId) {
    return produce([&](uint8_t* out, uint32_t* len) {
        return KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()), sig.data(), hashId, out, len);
    });
}

// A request for key, signed with it.
inline Bytes signed_request(const KX_ASYM_KEY& key, uint32_t hashId, const KX_ASYM_KEY* key2 = nullptr,
                            const char* dn = "CN=Alice,O=Org,C=CN", uint32_t form = KX_P10_ATTR_PUBLIC_KEY) {
    const Bytes info = info_of(key, key2, dn, form);
    return request_of(info, sign(key, hashId, info), hashId);
}

// What KxP10ParseRequest hands back.
struct Parsed {
    uint32_t rc = 0;
    KX_ASYM_KEY key{};
    KX_ASYM_KEY key2{};
    std::string dn;
};

inline Parsed parse(const Bytes& req) {
    Parsed p;
    const auto len = static_cast<uint32_t>(req.size());
    uint32_t dnLen = 0;
    p.rc = KxP10ParseRequest(req.data(), len, &p.key, &p.key2, nullptr, &dnLen);
    if (p.rc != KX_OK && p.rc != KX_ERR_VERIFY_FAILED && p.rc != KX_ERR_NOT_SUPPORTED)
        return p;  // no DN text
    std::string dn(dnLen, '\xEE');
    EXPECT_EQ(p.rc, KxP10ParseRequest(req.data(), len, &p.key, &p.key2, dn.data(), &dnLen));
    EXPECT_EQ(dn.size(), dnLen);
    EXPECT_EQ('\0', dn.back());
    p.dn = dn.substr(0, dn.size() - 1);
    return p;
}

}  // namespace kxt::p10
