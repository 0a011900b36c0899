// Elliptic curves: the table against OpenSSL's named groups, contexts from
// explicit parameters, point operations, and ECDSA / SM2-equation signatures
// against OpenSSL in both directions and the Wycheproof files.
#include <kxcommon.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

#include "../asym_peer.h"
#include "asym/ecc/context.h"
#include "asym/ecc/curves.h"
#include "internal/holder.h"

namespace {

using kxt::Bytes;
using kxt::unhex;
namespace peer = kxt::peer;

using Ctx = kx::Holder<KX_ECC_CTX, KxEccRelease>;

// The init result is checked with a non-fatal EXPECT, so a refused init still returns a holder,
// and that holder is empty. Tests that look inside the context therefore use ASSERT_TRUE on the
// holder first.
Ctx open(uint32_t id) {
    KX_ECC_CTX* c = nullptr;
    EXPECT_EQ(KX_OK, KxEccInit(id, &c)) << std::hex << id;
    return Ctx(c);
}

Ctx open(const KX_ECC_CURVE_PARAM& prm, uint32_t expectRc = KX_OK) {
    KX_ECC_CTX* c = nullptr;
    EXPECT_EQ(expectRc, KxEccInitWithCurve(&prm, &c));
    return Ctx(c);
}

// Opens a temporary context and returns its parameters by value. The texts are character arrays
// inside the struct, so the result outlives the context, and a test can edit its copy without
// touching the table.
KX_ECC_CURVE_PARAM params_of(uint32_t id) {
    KX_ECC_CURVE_PARAM prm;
    Ctx c = open(id);
    EXPECT_EQ(KX_OK, KxEccGetCurveParam(c.get(), nullptr, &prm));
    return prm;
}

uint32_t id_of(KX_ECC_CTX* c) {
    uint32_t id = 0;
    EXPECT_EQ(KX_OK, KxEccGetCurveParam(c, &id, nullptr));
    return id;
}

// OpenSSL keeps SM2 keys as a key type of their own. The type chosen here decides whether a peer
// key signs with the SM2 equation or with ECDSA, so it has to match the curve.
const char* ossl_type(uint32_t id) { return id == KX_ECC_CURVE_SM2 ? "SM2" : "EC"; }

// Points in this interface are the two coordinates side by side, big-endian, with no leading
// format byte: 64 bytes for P-256, 132 for P-521.
Bytes generator(const KX_ECC_CURVE_PARAM& prm) { return peer::cat({unhex(prm.Gx), unhex(prm.Gy)}); }

struct KeyPair {
    Bytes d, q;
};

// KxEccGenKey receives no buffer lengths, so modLen must be that of the context's curve. For P-521
// this gives 66 bytes for d and 132 for q.
KeyPair gen_key(KX_ECC_CTX* c, size_t modLen) {
    KeyPair k{Bytes(modLen), Bytes(2 * modLen)};
    EXPECT_EQ(KX_OK, KxEccGenKey(c, k.d.data(), k.q.data()));
    return k;
}

TEST(EccTable, SizesAndIds) {
    // 521 bits do not fit in 65 bytes (520 bits), so the byte length rounds up to 66. An id
    // without a table entry yields 0 from both size functions, and so does the custom id from
    // KxEccGetModLen.
    EXPECT_EQ(66u, KxEccGetModLen(KX_ECC_CURVE_P521));
    EXPECT_EQ(521u, KxEccGetModBitLen(KX_ECC_CURVE_P521));
    EXPECT_EQ(0u, KxEccGetModLen(0x106));
    EXPECT_EQ(0u, KxEccGetModBitLen(0x106));
    EXPECT_EQ(0u, KxEccGetModLen(KX_ECC_CUSTOM_CURVE));
    EXPECT_EQ(28u, KxEccGetModLen(KX_ECC_CURVE_SECP224K1));
    EXPECT_EQ(32u, KxEccGetModLen(KX_ECC_CURVE_SM2));
    // An arbitrary non-null value that is compared but not dereferenced. Finding it unchanged
    // shows that a failed init leaves the caller's handle alone instead of clearing it.
    KX_ECC_CTX* c = reinterpret_cast<KX_ECC_CTX*>(1);
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxEccInit(0x106, &c));
    EXPECT_EQ(reinterpret_cast<KX_ECC_CTX*>(1), c) << "handle stored on failure";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccInit(KX_ECC_CURVE_P256, nullptr));
}

// The table's texts are the parameters of OpenSSL's named group, and a
// context for a table curve runs on that named group.
TEST(EccTable, ParametersEqualNamedGroups) {
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        Ctx c = open(curve.id);
        ASSERT_TRUE(c);
        // A group built from explicit numbers would report NID_undef here even if its parameters
        // were equal, so this tells the two kinds of group apart.
        EXPECT_EQ(curve.nid, EC_GROUP_get_curve_name(c.get()->group.get()));
        KX_ECC_CURVE_PARAM prm;
        uint32_t id = 0;
        ASSERT_EQ(KX_OK, KxEccGetCurveParam(c.get(), &id, &prm));
        EXPECT_EQ(curve.id, id);
        EXPECT_EQ(KxEccGetModLen(curve.id), prm.modLen);
        EXPECT_EQ(KxEccGetModBitLen(curve.id), prm.bitLen);
        EXPECT_EQ(1u, prm.fieldType);
        EXPECT_EQ(0u, prm.reserved);

        // A second group, made straight from OpenSSL, supplies the expected values, so the context
        // under test is not compared with itself.
        kx::ossl::EcGroup group(EC_GROUP_new_by_curve_name(curve.nid));
        auto p = kx::ossl::new_bn(), a = kx::ossl::new_bn(), b = kx::ossl::new_bn(), x = kx::ossl::new_bn(),
             y = kx::ossl::new_bn();
        ASSERT_EQ(1, EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), nullptr));
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()),
                                                     x.get(), y.get(), nullptr));
        // The field-sized values are compared at the full width of modLen, so leading zero digits
        // are part of the expected text.
        const size_t w = prm.modLen;
        EXPECT_EQ(kxt::hex(peer::bn_bytes(p.get(), w)), prm.p);
        EXPECT_EQ(kxt::hex(peer::bn_bytes(a.get(), w)), prm.a);
        EXPECT_EQ(kxt::hex(peer::bn_bytes(b.get(), w)), prm.b);
        EXPECT_EQ(kxt::hex(peer::bn_bytes(x.get(), w)), prm.Gx);
        EXPECT_EQ(kxt::hex(peer::bn_bytes(y.get(), w)), prm.Gy);
        // The order is written at its own byte length, not at modLen. The two differ for
        // secp224k1, where the order takes 29 bytes and modLen is 28.
        const BIGNUM* n = EC_GROUP_get0_order(group.get());
        EXPECT_EQ(kxt::hex(peer::bn_bytes(n, BN_num_bytes(n))), prm.n);
        EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(group.get()), prm.cofactor));
        // bitLen is the size of the field prime, not of the order: secp224k1 has 224 here although
        // its order has 225 bits.
        EXPECT_EQ(static_cast<int>(prm.bitLen), BN_num_bits(p.get()));
    }
    // Descriptions are compared literally, so rewording one in the table breaks these lines.
    EXPECT_STREQ("X9.62/SECG curve over a 256 bit Fp field", params_of(KX_ECC_CURVE_P256).description);
    EXPECT_STREQ("SM2 curve over a 256 bit binary field", params_of(KX_ECC_CURVE_SM2).description);
    const KX_ECC_CURVE_PARAM p521 = params_of(KX_ECC_CURVE_P521);
    EXPECT_EQ(132u, std::strlen(p521.p));
    EXPECT_EQ(132u, std::strlen(p521.n));
    EXPECT_EQ(58u, std::strlen(params_of(KX_ECC_CURVE_SECP224K1).n)) << "225-bit order in 29 bytes";
}

TEST(EccInitWithCurve, MatchesTableInAnyLetterCase) {
    KX_ECC_CURVE_PARAM prm = params_of(KX_ECC_CURVE_P256);
    // The arrays decay to pointers into prm, so the loop rewrites the struct itself. Decimal
    // digits pass through tolower unchanged; just A to F become a to f.
    for (char* field : {prm.p, prm.a, prm.b, prm.Gx, prm.Gy, prm.n})
        for (char* ch = field; *ch; ++ch) *ch = static_cast<char>(std::tolower(*ch));
    Ctx c = open(prm);
    ASSERT_TRUE(c);
    EXPECT_EQ(KX_ECC_CURVE_P256, id_of(c.get()));
    EXPECT_EQ(NID_X9_62_prime256v1, EC_GROUP_get_curve_name(c.get()->group.get()));

    // The description is not compared; the field type is.
    std::strcpy(prm.description, "another text");
    EXPECT_EQ(KX_ECC_CURVE_P256, id_of(open(prm).get()));
    // Field type 2 is accepted, but it no longer equals the table entry. The same P-256 numbers
    // then give a custom curve, and the getter returns the caller's field type and description
    // instead of the table's.
    prm.fieldType = 2;
    Ctx typed = open(prm);
    EXPECT_EQ(KX_ECC_CUSTOM_CURVE, id_of(typed.get()));
    KX_ECC_CURVE_PARAM back;
    ASSERT_EQ(KX_OK, KxEccGetCurveParam(typed.get(), nullptr, &back));
    EXPECT_EQ(2u, back.fieldType);
    EXPECT_STREQ("another text", back.description);
}

// P-256 with 2G as generator: a curve of its own (id 511) on an explicit
// group, where the signature and point functions work as on a table curve.
TEST(EccInitWithCurve, OtherParametersGiveCustomCurve) {
    KX_ECC_CURVE_PARAM prm = params_of(KX_ECC_CURVE_P256);
    // 2G is computed by adding G to itself, which also takes the addition through its doubling
    // case. Because the order is an odd prime, 2G generates the same group as G, so n and the
    // cofactor stay correct and just Gx and Gy need replacing.
    Bytes twoG(64);
    {
        Ctx p256 = open(KX_ECC_CURVE_P256);
        const Bytes g = generator(prm);
        ASSERT_EQ(KX_OK, KxEccPointAdd(p256.get(), g.data(), g.data(), twoG.data()));
    }
    // 32 bytes give 64 hex digits, the same length as the text being replaced, so the rule of two
    // digits per modLen byte still holds.
    std::strcpy(prm.Gx, kxt::hex(twoG.data(), 32).c_str());
    std::strcpy(prm.Gy, kxt::hex(twoG.data() + 32, 32).c_str());
    Ctx c = open(prm);
    ASSERT_TRUE(c);
    EXPECT_EQ(KX_ECC_CUSTOM_CURVE, id_of(c.get()));
    EXPECT_EQ(NID_undef, EC_GROUP_get_curve_name(c.get()->group.get()));
    EXPECT_EQ(KX_OK, KxEccPointCheck(c.get(), twoG.data(), 64));
    // The public key is d times 2G. Signing and verifying agree only if key generation and both
    // signature functions use this context's generator; falling back to P-256's own G in one of
    // them would make the verification fail.
    const KeyPair k = gen_key(c.get(), 32);
    EXPECT_EQ(KX_OK, KxEccPointCheck(c.get(), k.q.data(), 64));
    const Bytes e(32, 0x3C);
    Bytes sig(64);
    ASSERT_EQ(KX_OK, KxEccSign(c.get(), k.d.data(), e.data(), sig.data()));
    EXPECT_EQ(KX_OK, KxEccVerify(c.get(), k.q.data(), e.data(), sig.data()));
    KX_ECC_CURVE_PARAM back;
    ASSERT_EQ(KX_OK, KxEccGetCurveParam(c.get(), nullptr, &back));
    EXPECT_STREQ(prm.Gx, back.Gx);
    EXPECT_STREQ(prm.n, back.n);
}

TEST(EccInitWithCurve, Refusals) {
    const KX_ECC_CURVE_PARAM good = params_of(KX_ECC_CURVE_P256);
    // Each case breaks one rule. Lengths, field type, reserved word and a missing terminator give
    // INVALID_PARAMETER; digits or numbers that make no valid curve give INVALID_DATA. With bitLen
    // 256 the one fitting modLen is 32, so 33 is refused, as is bitLen 257, which needs 33 bytes.
    // A modLen of 257 with bitLen 2056 is consistent (257 * 8 = 2056), so that case reaches the
    // upper limit on modLen itself.
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a case can change
        // nothing but the struct it is given.
        void (*change)(KX_ECC_CURVE_PARAM&);
        uint32_t rc;
    } cases[] = {
        {"reserved word", [](KX_ECC_CURVE_PARAM& p) { p.reserved = 1; }, KX_ERR_INVALID_PARAMETER},
        {"modLen 0", [](KX_ECC_CURVE_PARAM& p) { p.modLen = 0; }, KX_ERR_INVALID_PARAMETER},
        {"modLen above bitLen", [](KX_ECC_CURVE_PARAM& p) { p.modLen = 33; }, KX_ERR_INVALID_PARAMETER},
        {"bitLen above modLen", [](KX_ECC_CURVE_PARAM& p) { p.bitLen = 257; }, KX_ERR_INVALID_PARAMETER},
        {"modLen 257", [](KX_ECC_CURVE_PARAM& p) { p.modLen = 257, p.bitLen = 2056; },
         KX_ERR_INVALID_PARAMETER},
        {"field type 3", [](KX_ECC_CURVE_PARAM& p) { p.fieldType = 3; }, KX_ERR_INVALID_PARAMETER},
        {"field type 0", [](KX_ECC_CURVE_PARAM& p) { p.fieldType = 0; }, KX_ERR_INVALID_PARAMETER},
        {"p one digit short", [](KX_ECC_CURVE_PARAM& p) { p.p[63] = 0; }, KX_ERR_INVALID_DATA},
        {"p not hex", [](KX_ECC_CURVE_PARAM& p) { p.p[5] = 'G'; }, KX_ERR_INVALID_DATA},
        {"Gy with a blank", [](KX_ECC_CURVE_PARAM& p) { p.Gy[0] = ' '; }, KX_ERR_INVALID_DATA},
        {"n empty", [](KX_ECC_CURVE_PARAM& p) { p.n[0] = 0; }, KX_ERR_INVALID_DATA},
        {"n odd digit count", [](KX_ECC_CURVE_PARAM& p) { p.n[63] = 0; }, KX_ERR_INVALID_DATA},
        {"n fills its field", [](KX_ECC_CURVE_PARAM& p) { std::memset(p.n, 'F', sizeof p.n); },
         KX_ERR_INVALID_PARAMETER},
        {"generator off the curve", [](KX_ECC_CURVE_PARAM& p) { p.Gy[63] = p.Gy[63] == '0' ? '1' : '0'; },
         KX_ERR_INVALID_DATA},
        {"b changed (generator off the curve)", [](KX_ECC_CURVE_PARAM& p) { p.b[0] = '0'; },
         KX_ERR_INVALID_DATA},
        {"even order", [](KX_ECC_CURVE_PARAM& p) { p.n[63] = '0'; }, KX_ERR_INVALID_DATA},
        {"order 1", [](KX_ECC_CURVE_PARAM& p) { std::strcpy(p.n, "01"); }, KX_ERR_INVALID_DATA},
        {"order not the generator's", [](KX_ECC_CURVE_PARAM& p) { std::strcpy(p.n, "07"); },
         KX_ERR_INVALID_DATA},
        {"even field prime", [](KX_ECC_CURVE_PARAM& p) { p.p[63] = 'E'; }, KX_ERR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case keeps the changes from adding up; otherwise a later case could
        // be refused for an earlier case's reason.
        KX_ECC_CURVE_PARAM prm = good;
        c.change(prm);
        KX_ECC_CTX* ctx = nullptr;
        EXPECT_EQ(c.rc, KxEccInitWithCurve(&prm, &ctx));
        EXPECT_EQ(nullptr, ctx);
        // Releasing a null handle succeeds, so this line is a no-op after a refusal and frees the
        // context if a case is wrongly accepted.
        KxEccRelease(&ctx);
    }
    KX_ECC_CTX* ctx = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccInitWithCurve(nullptr, &ctx));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccInitWithCurve(&good, nullptr));
}

TEST(EccInitWithCurve, DescriptionIsBounded) {
    KX_ECC_CURVE_PARAM prm = params_of(KX_ECC_CURVE_P192);
    // A description without a terminator is accepted and cut: it reads back as 64 characters
    // followed by a terminator. The order's text is treated differently, since the refusal cases
    // reject an n that fills its field.
    std::memset(prm.description, 'd', sizeof prm.description);  // no terminator
    Ctx c = open(prm);
    KX_ECC_CURVE_PARAM back;
    ASSERT_EQ(KX_OK, KxEccGetCurveParam(c.get(), nullptr, &back));
    EXPECT_EQ(std::string(64, 'd'), back.description);
}

// Both a null pointer and a pointer to a null handle count as success. A real release also sets
// the caller's handle to null, so releasing twice through the same variable does no harm.
TEST(EccContext, ReleaseAndNullHandles) {
    EXPECT_EQ(KX_OK, KxEccRelease(nullptr));
    KX_ECC_CTX* c = nullptr;
    EXPECT_EQ(KX_OK, KxEccRelease(&c));
    ASSERT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_SECP256K1, &c));
    EXPECT_EQ(KX_OK, KxEccRelease(&c));
    EXPECT_EQ(nullptr, c);
    uint32_t id;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccGetCurveParam(nullptr, &id, nullptr));
    // 132 bytes is the largest point in the table (2 * 66 for P-521), so the buffer would be big
    // enough for any of these calls.
    uint8_t buf[132] = {};
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccPointCheck(nullptr, buf, 64));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccSign(nullptr, buf, buf, buf));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccVerify(nullptr, buf, buf, buf));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccGenKey(nullptr, buf, buf));
}

// Every function that takes a context, on a handle of the wrong kind and on
// what a release leaves behind: refused, nothing written, nothing freed.
TEST(EccContext, ForeignAndReleasedHandlesAreRefused) {
    // Keys, digest and signature come from a working context and are valid. The handle is then the
    // one thing wrong with the calls below.
    Ctx live = open(KX_ECC_CURVE_P256);
    const KeyPair k = gen_key(live.get(), 32);
    const Bytes e(32, 7), msg(5, 1);
    Bytes sig(64, 0);
    ASSERT_EQ(KX_OK, KxEccSign(live.get(), k.d.data(), e.data(), sig.data()));

    // Runs the ten context functions on one handle and collects their codes in call order. A new
    // function that takes a context needs a call here and a higher count in the list of refusals
    // it is compared with.
    auto all = [&](KX_ECC_CTX* c) {
        // The pattern shows up any write. For P-256 the key generation below would put d at offset
        // 0 and the 64-byte q at offset 66, ending at 130, inside the buffer.
        Bytes out(132, 0xA5);
        uint32_t id = 0xA5A5A5A5;
        KX_ECC_CURVE_PARAM prm;
        const std::vector<uint32_t> codes = {
            KxEccGetCurveParam(c, &id, &prm),
            KxEccPointCheck(c, k.q.data(), 64),
            KxEccPointMul(c, e.data(), k.q.data(), out.data()),
            KxEccPointAdd(c, k.q.data(), k.q.data(), out.data()),
            KxEccGetPubKey(c, k.d.data(), out.data()),
            KxEccGenKey(c, out.data(), out.data() + 66),
            KxEccSign(c, k.d.data(), e.data(), out.data()),
            KxEccSignMsg(c, k.d.data(), KX_HASH_SHA256, msg.data(), 5, out.data()),
            KxEccVerify(c, k.q.data(), e.data(), sig.data()),
            KxEccVerifySignatureMsg(c, k.q.data(), KX_HASH_SHA256, msg.data(), 5, sig.data()),
        };
        EXPECT_EQ(Bytes(132, 0xA5), out);
        EXPECT_EQ(0xA5A5A5A5u, id);
        return codes;
    };
    const std::vector<uint32_t> refused(10, KX_ERR_INVALID_PARAMETER);

    // Some other object's memory, all zero or carrying another kind's tag.
    alignas(KX_ECC_CTX) uint8_t other[sizeof(KX_ECC_CTX)] = {};
    // The storage has the size and alignment of a real context, so reading a tag from it stays
    // within bounds.
    auto* foreign = reinterpret_cast<KX_ECC_CTX*>(other);
    EXPECT_EQ(refused, all(foreign));
    std::memcpy(other, "XTGA", 4);  // an SM2 agreement context starts so
    EXPECT_EQ(refused, all(foreign));
    // A refused release must leave the handle as it was. The memory is on the stack, so an attempt
    // to free it would be an error in itself.
    KX_ECC_CTX* handle = foreign;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccRelease(&handle));
    EXPECT_EQ(foreign, handle);

    // A context destroyed in place: what a release leaves in the memory.
    alignas(KX_ECC_CTX) uint8_t slot[sizeof(KX_ECC_CTX)];
    // Placement new builds the context in stack storage, and destroy_at runs its destructor
    // without freeing anything. The bytes left behind can then be passed to the functions without
    // reading released heap memory. The refusals depend on the destructor leaving a state that is
    // no longer recognised as a context.
    auto* released = new (slot) KX_ECC_CTX();
    std::destroy_at(released);
    EXPECT_EQ(refused, all(released));
    handle = released;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccRelease(&handle));

    // The live one still works.
    EXPECT_EQ(KX_OK, KxEccVerify(live.get(), k.q.data(), e.data(), sig.data()));
}

TEST(EccPoint, Checks) {
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        Ctx c = open(curve.id);
        const uint32_t w = curve.modLen;
        const Bytes g = generator(params_of(curve.id));
        Bytes offCurve = g;
        offCurve.back() ^= 1;  // (Gx, Gy + 1) or (Gx, Gy - 1)
        // x = p is congruent to 0 but lies outside the range 0 to p - 1. Coordinates must be in
        // that range already; they are not reduced first.
        Bytes xIsP = peer::cat({unhex(curve.p), Bytes(g.begin() + w, g.end())});
        // The all-zero point is how the library writes infinity as a result. It is refused as
        // input here, so a sum that came out at infinity does not pass the point check.
        const Bytes zeros(2 * w, 0);
        EXPECT_EQ(KX_OK, KxEccPointCheck(c.get(), g.data(), 2 * w));
        // The length must be exactly 2 * modLen. A wrong length is a parameter error, while a bad
        // point of the right length is a data error.
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccPointCheck(c.get(), g.data(), 2 * w - 1));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccPointCheck(c.get(), g.data(), 2 * w + 1));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointCheck(c.get(), offCurve.data(), 2 * w));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointCheck(c.get(), xIsP.data(), 2 * w));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointCheck(c.get(), zeros.data(), 2 * w));
        // Coordinates beyond p that are congruent to a valid point are still refused.
        auto gx = peer::bn(Bytes(g.begin(), g.begin() + w)), p = peer::bn(unhex(curve.p));
        BN_add(gx.get(), gx.get(), p.get());
        // Gx + p can be tested only where it still fits in modLen bytes. On P-521 the sum has at
        // most 522 bits and the field has room for 528, so it is tried; on P-256 it needs 33 bytes
        // and is skipped.
        if (BN_num_bytes(gx.get()) <= static_cast<int>(w)) {
            const Bytes shifted = peer::cat({peer::bn_bytes(gx.get(), w), Bytes(g.begin() + w, g.end())});
            EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointCheck(c.get(), shifted.data(), 2 * w));
        }
    }
}

TEST(EccPoint, MulAndAddAgainstOpenSsl) {
    kxt::Rng rng;
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        Ctx c = open(curve.id);
        const size_t w = curve.modLen;
        const KeyPair a = gen_key(c.get(), w), b = gen_key(c.get(), w);
        // The scalar is not reduced and may exceed the order: on P-521 it has 528 random bits
        // against a 521-bit order. Both libraries must still arrive at the same multiple.
        const Bytes k = rng.bytes(w);
        Bytes prod(2 * w), sum(2 * w), one(w, 0);
        one.back() = 1;
        ASSERT_EQ(KX_OK, KxEccPointMul(c.get(), k.data(), a.q.data(), prod.data()));
        ASSERT_EQ(KX_OK, KxEccPointAdd(c.get(), a.q.data(), b.q.data(), sum.data()));

        kx::ossl::EcGroup group(EC_GROUP_new_by_curve_name(curve.nid));
        // Setting affine coordinates fails in OpenSSL for a point off the curve, so converting a
        // result also checks that it is a curve point.
        auto toPoint = [&](const Bytes& xy) {
            kx::ossl::EcPoint pt(EC_POINT_new(group.get()));
            auto x = peer::bn(Bytes(xy.begin(), xy.begin() + static_cast<long>(w)));
            auto y = peer::bn(Bytes(xy.begin() + static_cast<long>(w), xy.end()));
            EXPECT_EQ(1, EC_POINT_set_affine_coordinates(group.get(), pt.get(), x.get(), y.get(), nullptr));
            return pt;
        };
        kx::ossl::EcPoint pa = toPoint(a.q), pb = toPoint(b.q), r(EC_POINT_new(group.get()));
        auto kb = peer::bn(k);
        // The null third argument leaves out the generator term, so r is k times pa alone.
        EC_POINT_mul(group.get(), r.get(), nullptr, pa.get(), kb.get(), nullptr);
        EXPECT_EQ(0, EC_POINT_cmp(group.get(), r.get(), toPoint(prod).get(), nullptr)) << "k * P";
        EC_POINT_add(group.get(), r.get(), pa.get(), pb.get(), nullptr);
        EXPECT_EQ(0, EC_POINT_cmp(group.get(), r.get(), toPoint(sum).get(), nullptr)) << "P + Q";

        ASSERT_EQ(KX_OK, KxEccPointMul(c.get(), one.data(), a.q.data(), prod.data()));
        EXPECT_EQ(a.q, prod) << "1 * P";
        const Bytes zero(w, 0);
        // A zero scalar is refused and not answered with infinity. Infinity is still a valid
        // result of an addition, and of a multiplication by the order.
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointMul(c.get(), zero.data(), a.q.data(), prod.data()));
        Bytes off = a.q;
        off.back() ^= 1;
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointMul(c.get(), k.data(), off.data(), prod.data()));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccPointAdd(c.get(), a.q.data(), off.data(), sum.data()));

        // P + (-P) is the point at infinity, written as zeros.
        auto y = peer::bn(Bytes(a.q.begin() + static_cast<long>(w), a.q.end())), p = peer::bn(unhex(curve.p));
        // The opposite of (x, y) is (x, p - y). y cannot be 0 here, because a point with y = 0 has
        // order 2 and these groups have odd order.
        BN_sub(y.get(), p.get(), y.get());
        const Bytes neg =
            peer::cat({Bytes(a.q.begin(), a.q.begin() + static_cast<long>(w)), peer::bn_bytes(y.get(), w)});
        // Filling the buffer with another value proves that the zeros are written by the call and
        // not left from before.
        std::fill(sum.begin(), sum.end(), 0xEE);
        ASSERT_EQ(KX_OK, KxEccPointAdd(c.get(), a.q.data(), neg.data(), sum.data()));
        EXPECT_EQ(Bytes(2 * w, 0), sum);
    }
}

TEST(EccPoint, OrderTimesPointIsZeros) {
    Ctx c = open(KX_ECC_CURVE_P256);
    const KX_ECC_CURVE_PARAM prm = params_of(KX_ECC_CURVE_P256);
    // The P-256 order is exactly 32 bytes long, so its bytes can serve directly as a scalar. The
    // multiplication accepts n and yields zeros, while deriving a public key from n is refused, as
    // a private key must lie between 1 and n - 1.
    const Bytes n = unhex(prm.n), g = generator(prm);
    Bytes out(64, 0xEE);
    ASSERT_EQ(KX_OK, KxEccPointMul(c.get(), n.data(), g.data(), out.data()));
    EXPECT_EQ(Bytes(64, 0), out);
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccGetPubKey(c.get(), n.data(), out.data())) << "n G is not a key";
}

TEST(EccKey, GenerationAndDerivation) {
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        Ctx c = open(curve.id);
        const size_t w = curve.modLen;
        const KeyPair k = gen_key(c.get(), w);
        auto d = peer::bn(k.d), n = peer::bn(unhex(curve.n));
        EXPECT_FALSE(BN_is_zero(d.get()));
        EXPECT_LT(BN_cmp(d.get(), n.get()), 0);
        // The private key has to fit in modLen bytes. On secp224k1 being below the order is not
        // enough, since a 225-bit value below n would need 29 bytes.
        EXPECT_LE(BN_num_bits(d.get()), curve.bitLen);
        EXPECT_EQ(KX_OK, KxEccPointCheck(c.get(), k.q.data(), static_cast<uint32_t>(2 * w)));
        Bytes q(2 * w);
        ASSERT_EQ(KX_OK, KxEccGetPubKey(c.get(), k.d.data(), q.data()));
        EXPECT_EQ(k.q, q);
        // OpenSSL accepts the pair.
        kx::ossl::Pkey key = peer::ec_key(ossl_type(curve.id), curve.nid, k.q, &k.d);
        ASSERT_TRUE(key);
        kx::ossl::PkeyCtx check(EVP_PKEY_CTX_new(key.get(), nullptr));
        // OpenSSL recomputes the public key from the private one, so this confirms the pair
        // independently of KxEccGetPubKey.
        EXPECT_EQ(1, EVP_PKEY_pairwise_check(check.get()));
        const Bytes zero(w, 0);
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccGetPubKey(c.get(), zero.data(), q.data()));
    }
}

// e as OpenSSL reads a digest: for the order's byte length or more it keeps
// the leftmost bits; a value no longer than floor(bits(n) / 8) bytes is
// taken whole. Both sides then see the same number.
Bytes random_e(kxt::Rng& rng, const kx::ecc::Curve& curve, Bytes& asDigest) {
    auto n = peer::bn(unhex(curve.n));
    // For P-256 this is min(32, 256 / 8) = 32 bytes, for secp224k1 min(28, 225 / 8) = 28, and for
    // P-521 min(66, 521 / 8) = 65. On P-521 the returned value is therefore one zero byte followed
    // by the 65 digest bytes.
    const size_t usable = std::min<size_t>(curve.modLen, static_cast<size_t>(BN_num_bits(n.get()) / 8));
    asDigest = rng.bytes(usable);
    return peer::cat({Bytes(curve.modLen - usable, 0), asDigest});
}

TEST(EccSign, InteroperatesWithOpenSsl) {
    kxt::Rng rng;
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        Ctx c = open(curve.id);
        const size_t w = curve.modLen;
        const KeyPair k = gen_key(c.get(), w);
        kx::ossl::Pkey key = peer::ec_key(ossl_type(curve.id), curve.nid, k.q, &k.d);
        for (int round = 0; round < 4; ++round) {
            Bytes digest;
            const Bytes e = random_e(rng, curve, digest);
            Bytes sig(2 * w);
            ASSERT_EQ(KX_OK, KxEccSign(c.get(), k.d.data(), e.data(), sig.data()));
            EXPECT_TRUE(peer::openssl_verify(key.get(), digest, sig)) << "OpenSSL rejects our signature";
            EXPECT_EQ(KX_OK, KxEccVerify(c.get(), k.q.data(), e.data(), sig.data()));

            const Bytes theirs = peer::openssl_sign(key.get(), digest, w);
            EXPECT_EQ(KX_OK, KxEccVerify(c.get(), k.q.data(), e.data(), theirs.data()))
                << "OpenSSL's signature rejected";
            // Flipping the lowest bit changes e by 1, which is a different value modulo n, so
            // OpenSSL's signature no longer fits it.
            Bytes other = e;
            other.back() ^= 1;
            EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxEccVerify(c.get(), k.q.data(), other.data(), theirs.data()));
        }
        // A fresh nonce every time.
        const Bytes e(w, 0x11);
        Bytes s1(2 * w), s2(2 * w);
        ASSERT_EQ(KX_OK, KxEccSign(c.get(), k.d.data(), e.data(), s1.data()));
        ASSERT_EQ(KX_OK, KxEccSign(c.get(), k.d.data(), e.data(), s2.data()));
        EXPECT_NE(s1, s2);
    }
}

TEST(EccSign, RangeChecks) {
    // One curve for each signature equation. Both have 32-byte fields and orders, so the fixed
    // sizes below suit either.
    for (uint32_t id : {KX_ECC_CURVE_P256, KX_ECC_CURVE_SM2}) {
        SCOPED_TRACE(id);
        Ctx c = open(id);
        const KX_ECC_CURVE_PARAM prm = params_of(id);
        const KeyPair k = gen_key(c.get(), 32);
        const Bytes e(32, 0x5A), n = unhex(prm.n), zero(32, 0);
        Bytes sig(64);
        ASSERT_EQ(KX_OK, KxEccSign(c.get(), k.d.data(), e.data(), sig.data()));
        const Bytes r(sig.begin(), sig.begin() + 32), s(sig.begin() + 32, sig.end());
        // r = n and s = n are congruent to 0 and must fail the range check, as 0 itself does. The
        // swapped pair has both values in range, so it is the equation that refuses it.
        struct Case {
            const char* name;
            Bytes sig;
        } cases[] = {
            {"r = n", peer::cat({n, s})},           {"s = n", peer::cat({r, n})},
            {"r = 0", peer::cat({zero, s})},        {"s = 0", peer::cat({r, zero})},
            {"r and s swapped", peer::cat({s, r})},
        };
        for (const auto& cs : cases) {
            SCOPED_TRACE(cs.name);
            EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxEccVerify(c.get(), k.q.data(), e.data(), cs.sig.data()));
        }
        // Verification reports a public key off the curve as INVALID_PARAMETER, while
        // KxEccPointCheck reports such a point as INVALID_DATA. Callers that tell the codes apart
        // depend on this difference.
        Bytes off = k.q;
        off.back() ^= 1;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccVerify(c.get(), off.data(), e.data(), sig.data()));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccSign(c.get(), zero.data(), e.data(), sig.data()));
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxEccSign(c.get(), n.data(), e.data(), sig.data()));
        // An SM2 private key must not be n - 1: 1 + d would have no inverse.
        auto nm1 = peer::bn(n);
        BN_sub_word(nm1.get(), 1);
        const Bytes last = peer::bn_bytes(nm1.get(), 32);
        // ECDSA inverts the nonce and not 1 + d, so n - 1 is an ordinary private key on P-256 and
        // signing with it succeeds.
        EXPECT_EQ(id == KX_ECC_CURVE_SM2 ? KX_ERR_INVALID_DATA : KX_OK,
                  KxEccSign(c.get(), last.data(), e.data(), sig.data()));
    }
}

TEST(EccSignMsg, DigestIsFittedToTheOrder) {
    kxt::Rng rng;
    const Bytes msg = kxt::bytes_of("message to be signed");
    const uint32_t len = static_cast<uint32_t>(msg.size());
    {
        Ctx c = open(KX_ECC_CURVE_P256);
        const KeyPair k = gen_key(c.get(), 32);
        Bytes sig(64);
        // SHA-512: the first 32 bytes of the digest are the value.
        ASSERT_EQ(KX_OK, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_SHA512, msg.data(), len, sig.data()));
        const Bytes d512 = peer::digest("SHA512", msg);
        // KxEccVerify reads modLen bytes of e, so passing the 64-byte digest uses its first 32
        // bytes, which is the value the message function must have signed.
        EXPECT_EQ(KX_OK, KxEccVerify(c.get(), k.q.data(), d512.data(), sig.data()));
        EXPECT_EQ(KX_OK,
                  KxEccVerifySignatureMsg(c.get(), k.q.data(), KX_HASH_SHA512, msg.data(), len, sig.data()));
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxEccVerifySignatureMsg(c.get(), k.q.data(), KX_HASH_SHA256, msg.data(), len, sig.data()));
        // SHA-1: the 20 bytes zero-extended on the left.
        ASSERT_EQ(KX_OK, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_SHA1, msg.data(), len, sig.data()));
        // 12 zero bytes and the 20 digest bytes make the 32 bytes that KxEccVerify reads; the
        // zeros on the left keep the number the same.
        const Bytes e = peer::cat({Bytes(12, 0), peer::digest("SHA1", msg)});
        EXPECT_EQ(KX_OK, KxEccVerify(c.get(), k.q.data(), e.data(), sig.data()));

        // The refused calls cover hash ids that name no usable digest for this function, an empty
        // message, and null pointers for key and message.
        const uint32_t bad = KX_ERR_INVALID_PARAMETER;
        EXPECT_EQ(bad, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_MD5_SHA1, msg.data(), len, sig.data()));
        EXPECT_EQ(bad, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_RAW, msg.data(), len, sig.data()));
        EXPECT_EQ(bad, KxEccSignMsg(c.get(), k.d.data(), 0x12345678, msg.data(), len, sig.data()));
        EXPECT_EQ(bad, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_SHA256, msg.data(), 0, sig.data()));
        EXPECT_EQ(bad, KxEccSignMsg(c.get(), nullptr, KX_HASH_SHA256, msg.data(), len, sig.data()));
        EXPECT_EQ(bad,
                  KxEccVerifySignatureMsg(c.get(), k.q.data(), KX_HASH_SHA256, nullptr, len, sig.data()));
    }
    // secp224k1 has a 225-bit order: a SHA-256 digest keeps its leftmost 225
    // bits, as every ECDSA verifier reads it.
    const kx::ecc::Curve& k1 = *kx::ecc::find_curve(KX_ECC_CURVE_SECP224K1);
    Ctx c = open(k1.id);
    const KeyPair k = gen_key(c.get(), 28);
    kx::ossl::Pkey key = peer::ec_key("EC", k1.nid, k.q, &k.d);
    // 28 bytes each for r and s, although the order needs 29. The order is barely above 2^224, so
    // a value that would not fit is negligibly rare.
    Bytes sig(56);
    ASSERT_EQ(KX_OK, KxEccSignMsg(c.get(), k.d.data(), KX_HASH_SHA256, msg.data(), len, sig.data()));
    // The fitted value is the digest shifted right by 256 - 225 = 31 bits. It can have 225 bits,
    // more than the 28 bytes KxEccSign and KxEccVerify take, so the check goes through OpenSSL and
    // not through those functions.
    EXPECT_TRUE(peer::openssl_verify(key.get(), peer::digest("SHA256", msg), sig));
    const Bytes theirs = peer::openssl_sign(key.get(), peer::digest("SHA256", msg), 28);
    EXPECT_EQ(KX_OK,
              KxEccVerifySignatureMsg(c.get(), k.q.data(), KX_HASH_SHA256, msg.data(), len, theirs.data()));
}

// Distinct contexts (and the per-call big-number functions) share nothing:
// threads signing and verifying side by side all succeed.
TEST(EccContext, ThreadsOnDistinctContexts) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // P-256 appears twice so that two contexts of the same curve run at once, which would expose
    // state shared per curve. All the curves are 32 bytes wide, as the fixed arrays in the thread
    // require.
    for (uint32_t id : {KX_ECC_CURVE_P256, KX_ECC_CURVE_SM2, KX_ECC_CURVE_SECP256K1, KX_ECC_CURVE_P256}) {
        // id is captured by value because the loop moves on while the thread runs. failures is
        // captured by reference and outlives the threads, which are joined before the test ends.
        threads.emplace_back([id, &failures] {
            KX_ECC_CTX* c = nullptr;
            uint8_t d[32], q[64], e[32], sig[64], x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8], flag;
            std::memset(e, id, sizeof e);
            if (KxEccInit(id, &c) != KX_OK || KxEccGenKey(c, d, q) != KX_OK) ++failures;
            for (int i = 0; i < 20; ++i) {
                if (KxEccSign(c, d, e, sig) != KX_OK || KxEccVerify(c, q, e, sig) != KX_OK) ++failures;
                if (KxBnAdd(x, 8, x, 8, &flag, out) != KX_OK) ++failures;
            }
            KxEccRelease(&c);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
}

struct Hash {
    uint32_t id;
    const char* md;  // OpenSSL's name
};

Hash hash_named(const std::string& sha) {
    if (sha == "SHA-256") return {KX_HASH_SHA256, "SHA256"};
    if (sha == "SHA-384") return {KX_HASH_SHA384, "SHA384"};
    if (sha == "SHA-512") return {KX_HASH_SHA512, "SHA512"};
    ADD_FAILURE() << "unexpected hash " << sha;
    // The failure is already recorded, so the fallback just has to carry a digest name OpenSSL
    // knows, letting the rest of the test run on.
    return {0, "SHA256"};
}

const kx::ecc::Curve* curve_named(const std::string& name) {
    // OpenSSL's short names for P-256 and P-192 are prime256v1 and prime192v1, so these two need
    // their secp names matched separately. The other curves match by short name.
    for (const kx::ecc::Curve& c : kx::ecc::curves())
        if (name == OBJ_nid2sn(c.nid) || (name == "secp256r1" && c.nid == NID_X9_62_prime256v1) ||
            (name == "secp192r1" && c.nid == NID_X9_62_prime192v1))
            return &c;
    ADD_FAILURE() << "unexpected curve " << name;
    return nullptr;
}

TEST(EccVerify, Wycheproof) {
    // The P1363 files hold signatures as r and s side by side at a fixed width, which is the
    // library's own layout, so no DER decoding is needed.
    const char* files[] = {
        "ecdsa_secp192k1_sha256_p1363_test.json", "ecdsa_secp192r1_sha256_p1363_test.json",
        "ecdsa_secp224k1_sha256_p1363_test.json", "ecdsa_secp224r1_sha256_p1363_test.json",
        "ecdsa_secp224r1_sha512_p1363_test.json", "ecdsa_secp256k1_sha256_p1363_test.json",
        "ecdsa_secp256k1_sha512_p1363_test.json", "ecdsa_secp256r1_sha256_p1363_test.json",
        "ecdsa_secp256r1_sha512_p1363_test.json", "ecdsa_secp384r1_sha384_p1363_test.json",
        "ecdsa_secp384r1_sha512_p1363_test.json", "ecdsa_secp521r1_sha512_p1363_test.json",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const auto doc = kxt::wycheproof(file);
        int valid = 0, unrepresentable = 0;
        for (const auto& group : doc["testGroups"]) {
            const kx::ecc::Curve* curve = curve_named(group["publicKey"]["curve"]);
            ASSERT_NE(nullptr, curve);
            const size_t w = curve->modLen;
            const Hash hash = hash_named(group["sha"]);
            Ctx c = open(curve->id);
            const Bytes q = peer::cat(
                {peer::field(group["publicKey"]["wx"], w), peer::field(group["publicKey"]["wy"], w)});
            for (const auto& t : group["tests"]) {
                SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"]);
                const Bytes msg = peer::field(t["msg"]);
                const std::string result = t["result"];
                // Wycheproof writes r and s at the order's byte length (29
                // bytes for secp224k1); ours are modLen bytes. Values that do
                // not fit cannot be passed at all.
                Bytes sig = peer::field(t["sig"]);
                // For secp224k1 a signature has 58 bytes, 29 for each half. If both numbers fit in
                // 28 bytes they are repacked to 56. Otherwise a valid case is counted and skipped,
                // while an invalid one keeps its length and counts as rejected below.
                if (sig.size() % 2 == 0 && sig.size() > 2 * w) {
                    const size_t half = sig.size() / 2;
                    auto r = peer::bn(Bytes(sig.begin(), sig.begin() + static_cast<long>(half)));
                    auto s = peer::bn(Bytes(sig.begin() + static_cast<long>(half), sig.end()));
                    if (BN_num_bytes(r.get()) <= static_cast<int>(w) &&
                        BN_num_bytes(s.get()) <= static_cast<int>(w)) {
                        sig = peer::cat({peer::bn_bytes(r.get(), w), peer::bn_bytes(s.get(), w)});
                    } else if (result == "valid") {
                        ++unrepresentable;
                        continue;
                    }
                }
                // This default also catches mistakes in the test: a valid signature that arrives
                // with an unexpected length keeps the failure code and fails the check for valid
                // results.
                uint32_t rc = KX_ERR_VERIFY_FAILED;  // a signature of another length cannot be passed
                if (sig.size() == 2 * w) {
                    if (!msg.empty()) {
                        rc = KxEccVerifySignatureMsg(c.get(), q.data(), hash.id, msg.data(),
                                                     static_cast<uint32_t>(msg.size()), sig.data());
                    } else {
                        // The empty message is outside the Msg interface:
                        // fit OpenSSL's digest of it here.
                        const Bytes dg = peer::digest(hash.md, msg);
                        auto e = peer::bn(dg);
                        // SHA-256 on secp224k1 gives 256 - 225 = 31 bits to drop, and SHA-512 on
                        // P-256 gives 256. SHA-512 on P-521 gives -9, so the digest is used whole.
                        const int excess = static_cast<int>(8 * dg.size()) - BN_num_bits(c.get()->n.get());
                        if (excess > 0) BN_rshift(e.get(), e.get(), excess);
                        // Writing the shifted number back at the digest's length adds zeros on the
                        // left and leaves its value alone. The internal verify is given that
                        // length explicitly.
                        const Bytes value = peer::bn_bytes(e.get(), dg.size());
                        rc = kx::guarded<kx::ossl::Engine>([&] {
                            return kx::ecc::verify(*c.get(), q.data(), value.data(), value.size(),
                                                   sig.data());
                        });
                    }
                }
                // Cases with any other result word are run but not judged. For invalid ones any
                // error code will do, since the refusal may come from the key, the range check or
                // the equation.
                if (result == "valid") {
                    EXPECT_EQ(KX_OK, rc);
                    ++valid;
                } else if (result == "invalid") {
                    EXPECT_NE(KX_OK, rc);
                }
            }
        }
        // These bounds keep the test from passing on nothing: each file must supply more than 50
        // valid signatures, and fewer than 10 may be skipped because they do not fit.
        EXPECT_GT(valid, 50);
        EXPECT_LT(unrepresentable, 10);
    }
}

}  // namespace
