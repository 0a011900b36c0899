// The private-key paths of the curve code under the constant-time check:
// SM2 signing, decryption and key agreement, and ECDSA signing, with the
// private scalars (and the nonces, through the cores that take them) marked
// secret. Only the results are revealed; the calls are also checked against
// their plain runs, so the test means something outside valgrind too.
// Valgrind's processor has no ADX, so the exported functions take the
// portable field there; the curve's own multiplications are run here with
// each implementation by name.
#include <gtest/gtest.h>
#include <kxcommon.h>

#include <cstring>
#include <vector>

#include "asym/ecc/context.h"
#include "asym/ecc/sm2_curve.h"
#include "ct.h"
#include "internal/holder.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::unhex;

namespace curve = kx::ecc::sm2curve;
constexpr curve::Impl kImpls[] = {curve::Impl::Portable, curve::Impl::Adx};

struct Sm2Key {
    uint8_t d[32], x[32], y[32];
    Sm2Key() { EXPECT_EQ(KX_OK, KxSm2GenKey(d, x, y)); }
    KX_ASYM_KEY record() const {
        KX_ASYM_KEY k{};
        k.type = KX_ASYM_SM2;
        k.keyLen = 32;
        std::memcpy(k.sm2.d, d, 32);
        std::memcpy(k.sm2.x, x, 32);
        std::memcpy(k.sm2.y, y, 32);
        return k;
    }
};

TEST(EccConstantTime, Sm2Sign) {
    Sm2Key key;
    const Bytes e = unhex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
    uint8_t r[32], s[32];
    kxt::ct::secret(key.d, sizeof key.d);
    const uint32_t rc = KxSm2Sign(key.d, e.data(), r, s);
    kxt::ct::reveal(r, sizeof r);
    kxt::ct::reveal(s, sizeof s);
    kxt::ct::reveal(key.d, sizeof key.d);
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(KX_OK, KxSm2Verify(key.x, key.y, e.data(), r, s));
}

// The SM2 equations and the multiplications by secret scalars of the curve
// code, on either field implementation.
TEST(EccConstantTime, Sm2CurveCores) {
    Sm2Key key;
    uint8_t p[64];
    std::memcpy(p, key.x, 32);
    std::memcpy(p + 32, key.y, 32);
    const Bytes e = unhex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
    const Bytes k = unhex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
    for (curve::Impl impl : kImpls) {
        uint8_t d[32], nonce[32], sig[64], kg[64], kp[64], t[32], u[64];
        std::memcpy(d, key.d, 32);
        std::memcpy(nonce, k.data(), 32);
        kxt::ct::secret(d, 32);
        kxt::ct::secret(nonce, 32);
        uint32_t rc = curve::sign(d, e.data(), nonce, sig, impl);
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(sig, sizeof sig);
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(KX_OK, curve::verify(p, e.data(), sig, impl));
        curve::mul_base_and(nonce, p, kg, kp, impl);
        bool finite = curve::mul(d, kg, u, impl);  // d·(k·G) = k·P
        kxt::ct::reveal(kg, sizeof kg);
        kxt::ct::reveal(kp, sizeof kp);
        kxt::ct::reveal(u, sizeof u);
        ASSERT_TRUE(finite);
        EXPECT_EQ(0, std::memcmp(u, kp, 64));
        std::memcpy(t, nonce, 32);
        finite = curve::agreement_point(t, p, kg, kg, u, impl);
        kxt::ct::reveal(u, sizeof u);
        EXPECT_TRUE(finite);
        kxt::ct::reveal(d, 32);
        kxt::ct::reveal(nonce, 32);
    }
}

TEST(EccConstantTime, Sm2Decrypt) {
    Sm2Key key;
    const Bytes msg(40, 0x3C);
    Bytes cipher(msg.size() + 96), out(msg.size());
    uint32_t len = static_cast<uint32_t>(cipher.size());
    ASSERT_EQ(KX_OK,
              KxSm2Enc(key.x, key.y, msg.data(), static_cast<uint32_t>(msg.size()), cipher.data(), &len));
    for (uint32_t layout : {uint32_t{KX_SM2_C1C3C2}, uint32_t{0}}) {
        kxt::ct::secret(key.d, sizeof key.d);
        uint32_t outLen = static_cast<uint32_t>(out.size());
        const uint32_t rc = layout == 0
                                ? KxSm2Dec(key.d, cipher.data(), len, out.data(), &outLen)
                                : KxSm2DecWithMode(key.d, cipher.data(), len, out.data(), &outLen, layout);
        kxt::ct::reveal(out.data(), out.size());
        kxt::ct::reveal(key.d, sizeof key.d);
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(msg, out);
    }
}

TEST(EccConstantTime, Sm2KeyAgreement) {
    Sm2Key a, b;
    KX_ASYM_KEY keyA = a.record(), keyB = b.record(), pubA = keyA, pubB = keyB, tmpA{}, tmpB{};
    std::memset(pubA.sm2.d, 0, 32);
    std::memset(pubB.sm2.d, 0, 32);
    KX_SM2_AGT_CTX* raw = nullptr;
    kxt::ct::secret(keyA.sm2.d, 32);
    uint32_t rc = KxSm2AgtSponsorInit(nullptr, &keyA, &tmpA, &raw);
    kxt::ct::reveal(&rc, sizeof rc);
    ASSERT_EQ(KX_OK, rc);
    kx::Holder<KX_SM2_AGT_CTX, KxSm2AgtSponsorFinal> ctx(raw);
    kxt::ct::reveal(&tmpA, sizeof tmpA);  // sent to the peer
    uint8_t kb[32], ka[32];
    kxt::ct::secret(keyB.sm2.d, 32);
    rc = KxSm2AgtResponderGenSKey(nullptr, &pubA, &tmpA, nullptr, &keyB, &tmpB, kb);
    kxt::ct::reveal(&rc, sizeof rc);
    kxt::ct::reveal(&tmpB, sizeof tmpB);
    kxt::ct::reveal(kb, sizeof kb);
    ASSERT_EQ(KX_OK, rc);
    // The sponsor's context holds tA after its magic and ZA (the layout the
    // context record has).
    kxt::ct::secret(reinterpret_cast<uint8_t*>(ctx.get()) + 36, 32);
    std::memset(tmpB.sm2.d, 0, 32);  // only the public part travels
    rc = KxSm2AgtSponsorGenSKey(ctx.get(), nullptr, &pubB, &tmpB, ka);
    kxt::ct::reveal(&rc, sizeof rc);
    kxt::ct::reveal(ka, sizeof ka);
    kxt::ct::reveal(reinterpret_cast<uint8_t*>(ctx.get()) + 36, 32);
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(0, std::memcmp(ka, kb, 32));
}

// ECDSA on P-256 (OpenSSL's own curve code for k G) and on secp256k1,
// P-384 and P-521 (its generic code), and the SM2 equations on a curve-2
// context: the signing equation is ours on every curve, with the private
// key and the nonce secret.
TEST(EccConstantTime, EcdsaSign) {
    for (uint32_t id :
         {uint32_t{KX_ECC_CURVE_P256}, uint32_t{KX_ECC_CURVE_SECP256K1}, uint32_t{KX_ECC_CURVE_P384},
          uint32_t{KX_ECC_CURVE_P521}, uint32_t{KX_ECC_CURVE_SM2}}) {
        SCOPED_TRACE(id);
        kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
        ASSERT_EQ(KX_OK, KxEccInit(id, ctx.out()));
        const uint32_t w = KxEccGetModLen(id);
        Bytes d(w), q(2 * w), e(w, 0xA7), sig(2 * w), k(w), kq(2 * w);
        ASSERT_EQ(KX_OK, KxEccGenKey(ctx.get(), d.data(), q.data()));
        ASSERT_EQ(KX_OK, KxEccGenKey(ctx.get(), k.data(), kq.data()));
        kxt::ct::secret(d.data(), d.size());
        uint32_t rc = KxEccSign(ctx.get(), d.data(), e.data(), sig.data());
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(sig.data(), sig.size());
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(KX_OK, KxEccVerify(ctx.get(), q.data(), e.data(), sig.data()));
        kxt::ct::secret(k.data(), k.size());
        rc = kx::guarded<kx::ossl::Engine>(
            [&] { return kx::ecc::sign(*ctx.get(), d.data(), e.data(), e.size(), sig.data(), k.data()); });
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(sig.data(), sig.size());
        kxt::ct::reveal(d.data(), d.size());
        kxt::ct::reveal(k.data(), k.size());
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(KX_OK, KxEccVerify(ctx.get(), q.data(), e.data(), sig.data()));
    }
}

}  // namespace
