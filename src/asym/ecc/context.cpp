// Elliptic-curve contexts: opening for a table curve or explicit parameters,
// reporting the curve, release (KxEccInit, KxEccInitWithCurve,
// KxEccGetCurveParam, KxEccRelease).
#include <kxcommon/codec.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "asym/ecc/context.h"
#include "asym/ecc/curves.h"

namespace kx::ecc {
namespace {

// A text field: its length up to the terminator, or the field size when it
// has none (the text then does not fit its field).
template <size_t N>
size_t text_len(const char (&field)[N]) {
    return strnlen(field, N);
}

// Hexadecimal text of exactly `digits` characters to a number.
ossl::Bn parse_hex(const char* text, size_t digits) {
    std::vector<uint8_t> bytes(digits / 2 + 1);
    uint32_t len = static_cast<uint32_t>(bytes.size());
    if (digits == 0 || KxAscToHexA(text, static_cast<int32_t>(digits), bytes.data(), &len) != KX_OK)
        fail(KX_ERR_INVALID_DATA);
    return asym::number(bytes.data(), len);
}

template <size_t N>
bool same_text(const char (&field)[N], const char* table) {
    const size_t len = strlen(table);
    return text_len(field) == len && strncasecmp(field, table, len) == 0;
}

// The first table entry with the same parameters (letter case ignored).
const Curve* match_table(const KX_ECC_CURVE_PARAM& prm) {
    for (const Curve& c : curves()) {
        if (c.modLen == prm.modLen && prm.fieldType == KX_ECC_FIELD_PRIME && c.cofactor == prm.cofactor &&
            same_text(prm.p, c.p) && same_text(prm.a, c.a) && same_text(prm.b, c.b) &&
            same_text(prm.Gx, c.gx) && same_text(prm.Gy, c.gy) && same_text(prm.n, c.n))
            return &c;
    }
    return nullptr;
}

// The explicit group y^2 = x^3 + a x + b over Fp with generator (gx, gy).
ossl::EcGroup explicit_group(Ctx& c) {
    if (!BN_is_odd(c.p.get()) || BN_cmp(c.p.get(), BN_value_one()) <= 0) fail(KX_ERR_INVALID_DATA);
    ossl::EcGroup group(EC_GROUP_new_curve_GFp(c.p.get(), c.a.get(), c.b.get(), c.bn.get()));
    if (!group) fail(KX_ERR_INVALID_DATA);
    ossl::EcPoint g(EC_POINT_new(group.get()));
    ossl::Bn h = ossl::new_bn();
    if (!g) throw std::bad_alloc();
    asym::need(BN_set_word(h.get(), c.cofactor));
    if (BN_cmp(c.gx.get(), c.p.get()) >= 0 || BN_cmp(c.gy.get(), c.p.get()) >= 0) fail(KX_ERR_INVALID_DATA);
    asym::check(EC_POINT_set_affine_coordinates(group.get(), g.get(), c.gx.get(), c.gy.get(), c.bn.get()),
                KX_ERR_INVALID_DATA);
    asym::check(EC_GROUP_set_generator(group.get(), g.get(), c.n.get(), h.get()), KX_ERR_INVALID_DATA);
    return group;
}

void fill_param(const Curve& c, KX_ECC_CURVE_PARAM& prm) {
    std::memset(&prm, 0, sizeof prm);
    prm.bitLen = c.bitLen;
    prm.modLen = c.modLen;
    prm.fieldType = KX_ECC_FIELD_PRIME;
    std::strcpy(prm.p, c.p);
    std::strcpy(prm.a, c.a);
    std::strcpy(prm.b, c.b);
    std::strcpy(prm.Gx, c.gx);
    std::strcpy(prm.Gy, c.gy);
    std::strcpy(prm.n, c.n);
    prm.cofactor = c.cofactor;
    std::strcpy(prm.description, c.description);
}

// Writes v as upper-case hex of 2 * width digits into a text field of
// `size` bytes; false when the text and its terminator do not fit.
bool put_hex(char* field, size_t size, const BIGNUM* v, size_t width) {
    if (2 * width + 1 > size) return false;
    std::vector<uint8_t> bytes(width);
    asym::store(v, bytes.data(), width);
    KxHex2Asc(bytes.data(), static_cast<uint32_t>(width), field);
    return true;
}

}  // namespace

Owned open(const KX_ECC_CURVE_PARAM& prm) {
    const uint32_t modLen = prm.modLen;
    if (prm.reserved != 0 || modLen == 0 || modLen > 256 || modLen * 8 < prm.bitLen ||
        modLen != (prm.bitLen + 7u) / 8 || (prm.fieldType != 1 && prm.fieldType != 2))
        fail(KX_ERR_INVALID_PARAMETER);
    const size_t nDigits = text_len(prm.n);
    if (nDigits == sizeof prm.n) fail(KX_ERR_INVALID_PARAMETER);  // longer than its field
    auto c = std::make_unique<Ctx>();
    c->bn = ossl::new_bn_ctx();
    c->bitLen = prm.bitLen;
    c->modLen = prm.modLen;
    c->fieldType = prm.fieldType;
    c->cofactor = prm.cofactor;
    const size_t digits = 2 * size_t{modLen};
    ossl::Bn* coordinates[] = {&c->p, &c->a, &c->b, &c->gx, &c->gy};
    const char* texts[] = {prm.p, prm.a, prm.b, prm.Gx, prm.Gy};
    for (size_t i = 0; i < 5; ++i) {
        if (strnlen(texts[i], sizeof prm.p) != digits) fail(KX_ERR_INVALID_DATA);
        *coordinates[i] = parse_hex(texts[i], digits);
    }
    c->n = parse_hex(prm.n, nDigits);
    const size_t descLen = std::min(text_len(prm.description), sizeof c->description - 1);
    std::memcpy(c->description, prm.description, descLen);

    const Curve* named = match_table(prm);
    c->id = named ? named->id : KX_ECC_CUSTOM_CURVE;
    c->primeOrder = named != nullptr;
    if (named) {
        c->group.reset(EC_GROUP_new_by_curve_name(named->nid));
        if (!c->group) throw std::bad_alloc();
    } else {
        c->group = explicit_group(*c);
        // Signatures and keys are computed in the group of order n: the
        // generator must have that order, or they would not verify.
        if (!has_order_n(*c, EC_GROUP_get0_generator(c->group.get()))) fail(KX_ERR_INVALID_DATA);
    }
    // The signature arithmetic works in Montgomery form modulo n, which
    // needs an odd n, and draws from [1, n - 2] (every usable group order
    // is an odd prime).
    if (!BN_is_odd(c->n.get()) || BN_cmp(c->n.get(), BN_value_one()) == 0) fail(KX_ERR_INVALID_DATA);
    c->nMinus2 = ossl::new_bn();
    asym::need(BN_copy(c->nMinus2.get(), c->n.get()) != nullptr);
    asym::need(BN_sub_word(c->nMinus2.get(), 2));
    c->nMont.reset(BN_MONT_CTX_new());
    if (!c->nMont) throw std::bad_alloc();
    asym::need(BN_MONT_CTX_set(c->nMont.get(), c->n.get(), c->bn.get()));
    return c;
}

Owned open(uint32_t curveId) {
    const Curve* curve = find_curve(curveId);
    if (curve == nullptr) fail(KX_ERR_NOT_SUPPORTED);
    KX_ECC_CURVE_PARAM prm;
    fill_param(*curve, prm);
    return open(prm);
}

}  // namespace kx::ecc

using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxEccInit(uint32_t curveId, KX_ECC_CTX** ctx) {
    if (ctx == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        *ctx = kx::ecc::open(curveId).release();
        return KX_OK;
    });
}

KX_API uint32_t KxEccInitWithCurve(const KX_ECC_CURVE_PARAM* param, KX_ECC_CTX** ctx) {
    if (param == nullptr || ctx == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        *ctx = kx::ecc::open(*param).release();
        return KX_OK;
    });
}

KX_API uint32_t KxEccGetCurveParam(KX_ECC_CTX* ctx, uint32_t* curveId, KX_ECC_CURVE_PARAM* param) {
    if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
    if (curveId != nullptr) *curveId = ctx->id;
    if (param == nullptr) return KX_OK;
    return guarded<Engine>([&] {
        KX_ECC_CURVE_PARAM& prm = *param;
        std::memset(&prm, 0, sizeof prm);
        prm.bitLen = ctx->bitLen;
        prm.modLen = ctx->modLen;
        prm.fieldType = ctx->fieldType;
        // Field by field, so a field too small stops with the ones before it written.
        struct Field {
            char* text;
            size_t size;
            const BIGNUM* value;
            size_t width;
        };
        const size_t w = ctx->modLen;
        const Field fields[] = {
            {prm.p, sizeof prm.p, ctx->p.get(), w},
            {prm.a, sizeof prm.a, ctx->a.get(), w},
            {prm.b, sizeof prm.b, ctx->b.get(), w},
            {prm.Gx, sizeof prm.Gx, ctx->gx.get(), w},
            {prm.Gy, sizeof prm.Gy, ctx->gy.get(), w},
            {prm.n, sizeof prm.n, ctx->n.get(), static_cast<size_t>(BN_num_bytes(ctx->n.get()))},
        };
        for (const Field& f : fields)
            if (!kx::ecc::put_hex(f.text, f.size, f.value, f.width)) return KX_ERR_BUFFER_TOO_SMALL;
        prm.cofactor = ctx->cofactor;
        std::memcpy(prm.description, ctx->description, sizeof ctx->description);
        return KX_OK;
    });
}

KX_API uint32_t KxEccRelease(KX_ECC_CTX** ctx) {
    if (ctx == nullptr || *ctx == nullptr) return KX_OK;
    if (!kx::live(*ctx)) return KX_ERR_INVALID_PARAMETER;  // released already, or not a context
    delete *ctx;
    *ctx = nullptr;
    return KX_OK;
}
