// Helpers of the SM2 suites: key pairs in our formats, the same keys as
// OpenSSL SM2 keys, and OpenSSL's DER form of an SM2 ciphertext.
#pragma once

#include <kxcommon.h>
#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <vector>

#include "../asym_peer.h"
#include "asym/sm2/sm2.h"

namespace sm2t {

using kxt::Bytes;
using kxt::peer::cat;

// The field implementations of the curve code this machine runs (the
// portable one always; the BMI2/ADX one where the CPU has it and
// KX_CPU_PORTABLE leaves it on).
inline std::vector<kx::fp256::Impl> impls() {
    std::vector<kx::fp256::Impl> r = {kx::fp256::Impl::Portable};
    if (kx::fp256::has_adx()) r.push_back(kx::fp256::Impl::Adx);
    return r;
}

struct Pair {
    Bytes d, x, y;
    Bytes point() const { return cat({x, y}); }
    // A type-2 record (keyLen 32) of the pair; public only when asked.
    KX_ASYM_KEY record(bool withPrivate = true) const {
        KX_ASYM_KEY k;
        std::memset(&k, 0, sizeof k);
        k.type = KX_ASYM_SM2;
        k.keyLen = 32;
        std::memcpy(k.sm2.x, x.data(), 32);
        std::memcpy(k.sm2.y, y.data(), 32);
        if (withPrivate) std::memcpy(k.sm2.d, d.data(), 32);
        return k;
    }
    kx::ossl::Pkey openssl(bool withPrivate) const {
        return kxt::peer::ec_key("SM2", NID_sm2, point(), withPrivate ? &d : nullptr);
    }
};

inline Pair generate() {
    Pair p{Bytes(32), Bytes(32), Bytes(32)};
    EXPECT_EQ(KX_OK, KxSm2GenKey(p.d.data(), p.x.data(), p.y.data()));
    return p;
}

inline Pair from_private(const Bytes& d) {
    Pair p{d, Bytes(32), Bytes(32)};
    EXPECT_EQ(KX_OK, KxSm2ExportPubKey(d.data(), p.x.data(), p.y.data()));
    return p;
}

inline Pair of_record(const KX_ASYM_KEY& k) {
    return Pair{Bytes(k.sm2.d, k.sm2.d + 32), Bytes(k.sm2.x, k.sm2.x + 32), Bytes(k.sm2.y, k.sm2.y + 32)};
}

// C1 || C3 || C2 to OpenSSL's SEQUENCE { x INTEGER, y INTEGER, C3 OCTET
// STRING, C2 OCTET STRING }, and back.
inline Bytes to_der(const Bytes& c) {
    STACK_OF(ASN1_TYPE)* seq = sk_ASN1_TYPE_new_null();
    auto push = [&](int type, void* value) {
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, type, value);
        sk_ASN1_TYPE_push(seq, t);
    };
    for (size_t off : {size_t{0}, size_t{32}}) {
        kx::ossl::Bn v(BN_bin2bn(c.data() + off, 32, nullptr));
        push(V_ASN1_INTEGER, BN_to_ASN1_INTEGER(v.get(), nullptr));
    }
    for (auto [off, len] : {std::pair<size_t, size_t>{64, 32}, {96, c.size() - 96}}) {
        ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(s, c.data() + off, static_cast<int>(len));
        push(V_ASN1_OCTET_STRING, s);
    }
    unsigned char* der = nullptr;
    const int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return out;
}

inline Bytes from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    STACK_OF(ASN1_TYPE)* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_TRUE(seq != nullptr && sk_ASN1_TYPE_num(seq) == 4);
    Bytes out;
    if (seq == nullptr || sk_ASN1_TYPE_num(seq) != 4) return out;
    for (int i = 0; i < 2; ++i) {
        kx::ossl::Bn v(ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr));
        Bytes b = kxt::peer::bn_bytes(v.get(), 32);
        out.insert(out.end(), b.begin(), b.end());
    }
    for (int i = 2; i < 4; ++i) {
        const ASN1_OCTET_STRING* s = sk_ASN1_TYPE_value(seq, i)->value.octet_string;
        out.insert(out.end(), s->data, s->data + s->length);
    }
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return out;
}

// C1 || C3 || C2 rearranged into C1 || C2 || C3.
inline Bytes c1c2c3_of(const Bytes& c) {
    Bytes out(c.size());
    std::copy(c.begin(), c.begin() + 64, out.begin());
    std::copy(c.begin() + 96, c.end(), out.begin() + 64);
    std::copy(c.begin() + 64, c.begin() + 96, out.end() - 32);
    return out;
}

}  // namespace sm2t
