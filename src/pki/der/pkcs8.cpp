// PKCS#8 PrivateKeyInfo, SEC 1 ECPrivateKey and ECParameters into the key
// record (see pkcs8.h), on the DER cursor.
#include "pki/der/pkcs8.h"

#include <kxcommon/codec.h>
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <array>
#include <cstring>

#include "asym/ecc/context.h"
#include "asym/ecc/curves.h"
#include "internal/secure.h"
#include "pki/der/key.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"

namespace kx::der {
namespace {

using oid::Id;

// Largest field the key record's ECC view holds.
constexpr size_t kMaxField = sizeof(KX_ECC_KEY_FIELDS::d);

// A number of the curve table (hexadecimal text) as bytes without leading
// zeros, in a buffer of its own.
struct TableNumber {
    std::array<uint8_t, kMaxField + 1> bytes{};
    Bytes value;
    explicit TableNumber(const char* hex) noexcept {
        uint32_t len = static_cast<uint32_t>(bytes.size());
        if (KxAscToHexA(hex, static_cast<int32_t>(std::strlen(hex)), bytes.data(), &len) == KX_OK)
            value = drop_leading_zeros(Bytes(bytes.data(), len));
    }
};

bool same_number(Bytes v, const char* hex) noexcept {
    const Bytes a = drop_leading_zeros(v);
    const TableNumber b(hex);
    return a.size() == b.value.size() && std::memcmp(a.data(), b.value.data(), a.size()) == 0;
}

// 1 when the big-endian a < b (both n bytes), else 0, without branching on
// their bytes: the borrow out of a - b.
uint32_t ct_less(const uint8_t* a, const uint8_t* b, size_t n) noexcept {
    uint32_t borrow = 0;
    for (size_t i = n; i-- > 0;) borrow = (uint32_t{a[i]} - b[i] - borrow) >> 31;
    return borrow;
}

// The explicit parameters of X9.62 / SEC 1: SEQUENCE { version, fieldID
// { prime-field, p }, curve { a, b, seed OPTIONAL }, base, order,
// cofactor OPTIONAL }, as the table curve they equal.
uint32_t read_specified_curve(Reader p, uint32_t& curve) noexcept {
    int32_t version = 0;
    Reader field, coefficients;
    Bytes fieldType, prime, a, b, base, order;
    if (!p.small_integer(version) || version < 1 || version > 3 || !p.sequence(field) ||
        !field.oid(fieldType))
        return KX_ERR_INVALID_DATA;
    if (oid::find(fieldType) != &oid::get(Id::kPrimeField)) return KX_ERR_NOT_SUPPORTED;
    if (!field.integer(prime) || !field.end() || !p.sequence(coefficients) || !coefficients.octet_string(a) ||
        !coefficients.octet_string(b))
        return KX_ERR_INVALID_DATA;
    (void)coefficients.skip(Tag::kBitString);  // the seed the curve was drawn from
    int32_t cofactor = 0;
    if (!coefficients.end() || !p.octet_string(base) || !p.integer(order)) return KX_ERR_INVALID_DATA;
    const bool hasCofactor = p.small_integer(cofactor);
    if (!p.end()) return KX_ERR_INVALID_DATA;

    // The field length is that of p; a and b take it (or, from writers that
    // drop leading zeros, less), the base point twice after its form byte.
    prime = drop_leading_zeros(prime);
    const size_t len = prime.size();
    if (len == 0 || len > kMaxField || a.size() > len || b.size() > len || base.empty())
        return KX_ERR_INVALID_DATA;
    if (base[0] != kUncompressedPoint)
        return base[0] == 2 || base[0] == 3 ? KX_ERR_NOT_SUPPORTED : KX_ERR_INVALID_DATA;
    if (base.size() != 2 * len + 1) return KX_ERR_INVALID_DATA;
    const Bytes gx = base.subspan(1, len);
    const Bytes gy = base.subspan(1 + len, len);
    for (const ecc::Curve& c : ecc::curves()) {
        if (c.modLen == len && same_number(prime, c.p) && same_number(a, c.a) && same_number(b, c.b) &&
            same_number(gx, c.gx) && same_number(gy, c.gy) && same_number(order, c.n) &&
            (!hasCofactor || cofactor == c.cofactor)) {
            curve = c.id;
            return KX_OK;
        }
    }
    return KX_ERR_NOT_SUPPORTED;
}

// The PKCS#1 RSAPrivateKey in privateKey.
uint32_t read_rsa(Bytes der, KX_ASYM_KEY& key) noexcept {
    Element e;
    if (!Reader(der).peek(e) || e.tag != Tag::kSequence || e.raw.size() != der.size())
        return KX_ERR_INVALID_DATA;
    switch (KxDerDecodePriKey(der.data(), static_cast<uint32_t>(der.size()), &key)) {
        case KX_OK:
            return key.keyLen > 0 && key.rsa.eLen > 0 ? KX_OK : KX_ERR_INVALID_DATA;
        case KX_ERR_BUFFER_TOO_SMALL:  // a value longer than its slot: a key beyond 4096 bits
            return KX_ERR_NOT_SUPPORTED;
        default:
            return KX_ERR_INVALID_DATA;
    }
}

// Checks that the field-length scalar d lies in [1, n - 1] and computes its
// point d G (x || y at the field length). KX_ERR_INVALID_DATA when d is out
// of range.
uint32_t scalar_point(const ecc::Curve& c, const uint8_t* scalar, uint8_t* point) {
    const size_t len = c.modLen;
    // d must lie below the order n, which has at most one byte more than the field.
    const TableNumber n(c.n);
    const size_t width = len + 1;
    std::array<uint8_t, kMaxField + 1> order{};
    std::memcpy(order.data() + (width - n.value.size()), n.value.data(), n.value.size());
    Wiped<uint8_t[kMaxField + 1]> wide;
    std::memcpy(*wide + 1, scalar, len);
    if (ct_less(*wide, order.data(), width) == 0) return KX_ERR_INVALID_DATA;
    const ecc::Owned ctx = ecc::open(c.id);
    return ecc::public_key(*ctx, scalar, point);
}

uint32_t ec_private_key(Bytes der, uint32_t curve, KX_ASYM_KEY& key) {
    Reader in(der), ec, params;
    int32_t version = 0;
    Bytes d;
    if (!in.sequence(ec) || !in.end() || !ec.small_integer(version) || version != 1 || !ec.octet_string(d))
        return KX_ERR_INVALID_DATA;
    if (ec.enter(Tag::context(0), params)) {
        Element e;
        uint32_t named = 0;
        if (!params.next(e) || !params.end()) return KX_ERR_INVALID_DATA;
        if (const uint32_t rc = read_ec_parameters(e, named); rc != KX_OK) return rc;
        if (curve != 0 && named != curve) return KX_ERR_INVALID_DATA;
        curve = named;
    }
    (void)ec.skip(Tag::context(1));  // the public key: recomputed below
    if (!ec.end() || curve == 0) return KX_ERR_INVALID_DATA;

    const ecc::Curve* c = ecc::find_curve(curve);
    if (c == nullptr) return KX_ERR_NOT_SUPPORTED;
    const size_t len = c->modLen;
    d = drop_leading_zeros(d);
    if (d.empty() || d.size() > len) return KX_ERR_INVALID_DATA;
    Wiped<uint8_t[kMaxField + 1]> scalar;
    std::memcpy(*scalar + (len - d.size()), d.data(), d.size());
    uint8_t point[2 * kMaxField];
    if (const uint32_t rc = scalar_point(*c, *scalar, point); rc != KX_OK) return rc;
    const bool sm2 = curve == KX_ECC_CURVE_SM2;
    uint8_t* x = sm2 ? key.sm2.x : key.ecc.x;
    uint8_t* y = sm2 ? key.sm2.y : key.ecc.y;
    uint8_t* slot = sm2 ? key.sm2.d : key.ecc.d;
    std::memcpy(x, point, len);
    std::memcpy(y, point + len, len);
    std::memcpy(slot, *scalar, len);
    key.type = curve;  // KX_ASYM_SM2 is the SM2 curve's id, the ECC key types are the curve ids
    key.keyLen = static_cast<uint32_t>(len);
    return KX_OK;
}

// The OID content naming a table curve.
Bytes curve_oid(uint32_t curve) noexcept {
    if (curve == KX_ECC_CURVE_SM2) return oid::get(Id::kSm2).content();
    const oid::Entry* e = oid::find_curve(curve);
    return e != nullptr ? e->content() : Bytes{};
}

// A curve key of the record, checked and ready to write: its curve, d at
// the order's length (SEC 1's width) and the point d G.
struct CurveKey {
    const ecc::Curve* curve = nullptr;
    Bytes oid;
    Wiped<uint8_t[kMaxField + 1]> d;  // right-aligned in the first orderLen bytes
    size_t orderLen = 0;
    uint8_t point[1 + 2 * kMaxField] = {kUncompressedPoint};
    size_t pointLen = 0;
};

uint32_t load_curve_key(const KX_ASYM_KEY& key, CurveKey& k) {
    const bool sm2 = key.type == KX_ASYM_SM2;
    k.curve = sm2 || oid::is_curve_id(key.type) ? ecc::find_curve(key.type) : nullptr;
    if (k.curve == nullptr || key.keyLen != k.curve->modLen) return KX_ERR_INVALID_PARAMETER;
    k.oid = curve_oid(key.type);
    if (k.oid.empty()) return KX_ERR_INVALID_PARAMETER;
    const size_t len = k.curve->modLen;
    k.orderLen = TableNumber(k.curve->n).value.size();
    if (k.orderLen < len) k.orderLen = len;
    std::memcpy(*k.d + (k.orderLen - len), sm2 ? key.sm2.d : key.ecc.d, len);
    if (scalar_point(*k.curve, *k.d + (k.orderLen - len), k.point + 1) != KX_OK)
        return KX_ERR_INVALID_PARAMETER;
    k.pointLen = 1 + 2 * len;
    return KX_OK;
}

// ECPrivateKey { 1, d, [0] curve (when asked), [1] point }.
void write_ec(const CurveKey& k, bool withParameters, Writer& w) {
    static constexpr uint8_t kVersion1 = 1;
    w.sequence([&](Writer& s) {
        s.integer(Bytes(&kVersion1, 1));
        s.octet_string(Bytes(k.d.value, k.orderLen));
        if (withParameters) s.explicit_tagged(0, [&](Writer& p) { p.oid(k.oid); });
        s.explicit_tagged(1, [&](Writer& p) { p.bit_string(Bytes(k.point, k.pointLen)); });
    });
}

// The bytes a build writes, in wiped storage.
template <class Build>
void build_secret(Build&& build, SecureBytes& der) {
    Writer measure;
    build(measure);
    der.assign(static_cast<size_t>(measure.size()), 0);
    Writer w(der.data());
    build(w);
}

}  // namespace

uint32_t read_ec_parameters(const Element& params, uint32_t& curve) noexcept {
    curve = 0;
    if (params.tag == Tag::kOid) {
        const oid::Entry* e = oid::find(params.content);
        if (e == nullptr || !(e->kind == oid::Kind::kCurve || e->id == Id::kSm2)) return KX_ERR_NOT_SUPPORTED;
        curve = e->alg;
        return KX_OK;
    }
    if (params.tag == Tag::kSequence) return read_specified_curve(Reader(params.content), curve);
    return params.tag == Tag::kNull ? KX_ERR_NOT_SUPPORTED : KX_ERR_INVALID_DATA;
}

uint32_t read_ec_private_key(Bytes der, uint32_t curve, KX_ASYM_KEY& key) {
    return read_into(key, [&](KX_ASYM_KEY& k) { return ec_private_key(der, curve, k); });
}

uint32_t read_private_key_info(Bytes der, KX_ASYM_KEY& key) {
    return read_into(key, [&](KX_ASYM_KEY& k) -> uint32_t {
        Reader in(der), info, alg;
        int32_t version = 0;
        Bytes algorithm, privateKey;
        if (!in.sequence(info) || !in.end() || !info.small_integer(version) ||
            (version != 0 && version != 1) || !info.sequence(alg) || !alg.oid(algorithm) ||
            !info.octet_string(privateKey))
            return KX_ERR_INVALID_DATA;
        (void)info.skip(Tag::context(0));                              // attributes
        if (version == 1) (void)info.skip(Tag::context_primitive(1));  // publicKey: recomputed
        if (!info.end()) return KX_ERR_INVALID_DATA;

        const oid::Entry* e = oid::find(algorithm);
        if (e == &oid::get(Id::kRsaEncryption)) {
            (void)alg.null();
            if (!alg.end()) return KX_ERR_INVALID_DATA;
            return read_rsa(privateKey, k);
        }
        if (e != &oid::get(Id::kEcPublicKey)) return KX_ERR_NOT_SUPPORTED;
        Element params;
        uint32_t curve = 0;
        if (!alg.next(params) || !alg.end()) return KX_ERR_INVALID_DATA;
        if (const uint32_t rc = read_ec_parameters(params, curve); rc != KX_OK) return rc;
        return ec_private_key(privateKey, curve, k);
    });
}

uint32_t write_ec_private_key(const KX_ASYM_KEY& key, SecureBytes& der) {
    CurveKey k;
    if (const uint32_t rc = load_curve_key(key, k); rc != KX_OK) return rc;
    build_secret([&](Writer& w) { write_ec(k, true, w); }, der);
    return KX_OK;
}

uint32_t write_private_key_info(const KX_ASYM_KEY& key, SecureBytes& der) {
    static constexpr uint8_t kVersion0 = 0;
    SecureBytes inner;
    Bytes algorithm = oid::get(Id::kRsaEncryption).content();
    Bytes parameter;
    if (key.type == KX_ASYM_RSA) {
        uint32_t len = 0;
        uint32_t rc = KxDerEncodePriKey(&key, nullptr, &len);
        if (rc != KX_OK) return rc;
        inner.resize(len);
        if ((rc = KxDerEncodePriKey(&key, inner.data(), &len)) != KX_OK) return rc;
    } else {
        CurveKey k;
        if (const uint32_t rc = load_curve_key(key, k); rc != KX_OK) return rc;
        // The curve is named by the algorithm, so the ECPrivateKey leaves its [0] out.
        build_secret([&](Writer& w) { write_ec(k, false, w); }, inner);
        algorithm = oid::get(Id::kEcPublicKey).content();
        parameter = k.oid;
    }
    build_secret(
        [&](Writer& w) {
            w.sequence([&](Writer& s) {
                s.integer(Bytes(&kVersion0, 1));
                s.sequence([&](Writer& alg) {
                    alg.oid(algorithm);
                    if (parameter.empty())
                        alg.null();
                    else
                        alg.oid(parameter);
                });
                s.octet_string(inner);
            });
        },
        der);
    return KX_OK;
}

}  // namespace kx::der
