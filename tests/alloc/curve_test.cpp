// Allocation failures on the curve and SM2 paths: every call is run with its
// Nth allocation failing, for N = 1, 2, ... until a run no longer reaches
// it, and each run must end as the clean run does or with KX_ERR_NO_MEMORY;
// a lack of memory never shows as a bad point, a refused key or a failed
// signature. Allocations are counted and failed by the hooks of this test
// binary (hooks.h): OpenSSL's, the library's C++ and C allocations.
#include <gtest/gtest.h>
#include <kxcommon.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../asym/asym_peer.h"
#include "hooks.h"
#include "internal/holder.h"

namespace {

using kxt::Bytes;
namespace peer = kxt::peer;

// Runs `call` with the Nth allocation failing, N = 1, 2, ..., until a run
// makes fewer than N allocations; each run must return `clean` (what the
// call returns without failures) or KX_ERR_NO_MEMORY, and `check` must hold
// after every run that returned `clean`. Returns the number of allocations
// of the clean run.
long sweep(const char* what, uint32_t clean, const std::function<uint32_t()>& call,
           const std::function<void()>& check = {}) {
    // The hook is not armed yet, so this shows that the expected code is right before failures are
    // mixed in. A mismatch is recorded but does not stop the sweep.
    EXPECT_EQ(kxt::code_name(clean), kxt::code_name(call())) << what << ": the clean run";
    for (long n = 0;; ++n) {
        // n counts the allocations allowed to succeed, while arm takes the one-based number of the
        // one to fail, hence the added one.
        kxt::alloc::arm(static_cast<uint64_t>(n) + 1);
        const uint32_t rc = call();
        // Disarmed straight after the call, before any assertion or message, so that the test's
        // own allocations are neither failed nor counted.
        const long made = static_cast<long>(kxt::alloc::disarm());
        if (rc != clean && rc != KX_ERR_NO_MEMORY) {
            ADD_FAILURE() << what << ": allocation " << n + 1 << " failing gave " << kxt::code_name(rc);
        } else if (rc == clean && check) {
            // Outputs are compared only after a run that returned the clean code; after
            // KX_ERR_NO_MEMORY the buffers may hold anything.
            check();
        }
        // For a call that makes 3 allocations, n = 0, 1 and 2 fail the first, second and third; at
        // n = 3 the run makes 3, 3 <= 3 holds, and 3 is returned.
        if (made <= n) return n;  // the run never reached the failing allocation
        // Ends the loop for a call whose allocations keep growing with n, which would otherwise
        // never satisfy the test above.
        if (n > 20000) {
            ADD_FAILURE() << what << ": no end of allocations";
            return n;
        }
    }
}

class AllocFailure : public testing::Test {
protected:
    void SetUp() override {
        // OpenSSL accepts replacement memory functions only before its first allocation. Without
        // them the sweeps would miss its allocations, so the tests are skipped instead of passing
        // with little covered.
        if (!kxt::alloc::openssl_hooked())
            GTEST_SKIP() << "OpenSSL allocated before the hook could be installed";
    }
};

// Keys, signature and ciphertext are made first with no failure armed. The sweeps then write to
// scratch buffers, so these inputs stay good from one sweep to the next.
TEST_F(AllocFailure, Sm2Paths) {
    uint8_t d[32], x[32], y[32];
    ASSERT_EQ(KX_OK, KxSm2GenKey(d, x, y));
    const Bytes e(32, 0x4E), msg(100, 0x33);
    uint8_t r[32], s[32], sig[64], xo[32], yo[32], z[32];
    ASSERT_EQ(KX_OK, KxSm2Sign(d, e.data(), r, s));
    int32_t sigLen = 0;
    sweep("KxSm2GenKey", KX_OK, [&] { return KxSm2GenKey(xo, yo, z); });
    sweep(
        "KxSm2ExportPubKey", KX_OK, [&] { return KxSm2ExportPubKey(d, xo, yo); },
        [&] { EXPECT_EQ(0, std::memcmp(xo, x, 32)); });
    // SM2 signatures use a fresh random number, so two good runs differ and only the return code
    // can be compared.
    sweep("KxSm2Sign", KX_OK, [&] { return KxSm2Sign(d, e.data(), xo, yo); });
    sweep("KxSm2SignMsg", KX_OK, [&] { return KxSm2SignMsg(d, msg.data(), 100, sig, &sigLen); });
    sweep("KxSm2Verify", KX_OK, [&] { return KxSm2Verify(x, y, e.data(), r, s); });
    // The first 32 bytes of msg are all 0x33 where the signed digest is all 0x4E, so the signature
    // must not match. A run that returned KX_OK here would be reported as a failure.
    sweep("KxSm2Verify (bad)", KX_ERR_VERIFY_FAILED, [&] { return KxSm2Verify(x, y, msg.data(), r, s); });
    sweep("KxSm2GetZa", KX_OK, [&] { return KxSm2GetZa("alice", x, y, z); });

    Bytes cipher(msg.size() + 96), plain(msg.size());
    uint32_t len = static_cast<uint32_t>(cipher.size());
    ASSERT_EQ(KX_OK, KxSm2Enc(x, y, msg.data(), 100, cipher.data(), &len));
    Bytes out(cipher.size() + 64);
    sweep("KxSm2Enc", KX_OK, [&] {
        // The length goes in by pointer and may be changed by the call, so each run starts again
        // from the full capacity.
        uint32_t l = static_cast<uint32_t>(cipher.size());
        return KxSm2Enc(x, y, msg.data(), 100, out.data(), &l);
    });
    sweep(
        "KxSm2Dec", KX_OK,
        [&] {
            uint32_t l = static_cast<uint32_t>(plain.size());
            return KxSm2Dec(d, cipher.data(), len, plain.data(), &l);
        },
        [&] { EXPECT_EQ(msg, plain); });
    sweep("KxSm2EncEx", KX_OK, [&] {
        // A new state for each run, so that no run continues from what a failed one left behind.
        KX_SM2_ENC_STATE st{};
        uint32_t l = static_cast<uint32_t>(out.size());
        return KxSm2EncEx(x, y, 1, &st, msg.data(), 64, out.data(), &l);
    });

    KX_ASYM_KEY keyA{}, keyB{};
    keyA.type = keyB.type = KX_ASYM_SM2;
    keyA.keyLen = keyB.keyLen = 32;
    ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&keyA));
    ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&keyB));
    KX_ASYM_KEY pubA = keyA, pubB = keyB, tmpA{}, tmpB{};
    // The public copies lose their private half, so the agreement and verify calls below have to
    // work from the public part alone.
    std::memset(pubA.sm2.d, 0, 32);
    std::memset(pubB.sm2.d, 0, 32);
    sweep("KxSm2AgtSponsorInit", KX_OK, [&] {
        KX_SM2_AGT_CTX* ctx = nullptr;
        const uint32_t rc = KxSm2AgtSponsorInit("a", &keyA, &tmpA, &ctx);
        // Released inside the swept call, so each run gives back its context and allocations made
        // while releasing are counted too. The code is saved first, as it is what the sweep
        // judges.
        KxSm2AgtSponsorFinal(&ctx);
        return rc;
    });
    KX_SM2_AGT_CTX* raw = nullptr;
    // Must come after the sweep, which passed the same tmpA on every run: the context kept here
    // and tmpA have to stem from one call, or the two sides would derive different keys.
    ASSERT_EQ(KX_OK, KxSm2AgtSponsorInit("a", &keyA, &tmpA, &raw));
    kx::Holder<KX_SM2_AGT_CTX, KxSm2AgtSponsorFinal> ctx(raw);
    uint8_t kb[32], ka[32];
    // The last run of the sweep meets no failure, so tmpB and kb end up as a matching pair, which
    // the sponsor's sweep below relies on.
    sweep("KxSm2AgtResponderGenSKey", KX_OK,
          [&] { return KxSm2AgtResponderGenSKey("a", &pubA, &tmpA, "b", &keyB, &tmpB, kb); });
    // All runs share one context, so this also shows that a run short of memory leaves it usable:
    // a later clean run must still reach the responder's key.
    sweep(
        "KxSm2AgtSponsorGenSKey", KX_OK,
        [&] { return KxSm2AgtSponsorGenSKey(ctx.get(), "b", &pubB, &tmpB, ka); },
        [&] { EXPECT_EQ(0, std::memcmp(ka, kb, 32)); });

    uint32_t sigOut = 64;
    sweep("KxAsymSignMsg (SM2)", KX_OK,
          [&] { return KxAsymSignMsg(&keyA, KX_HASH_SM3, msg.data(), 100, sig, &sigOut); });
    // Signed once more with nothing failing and asserted, so the verify sweep starts from a
    // complete signature.
    ASSERT_EQ(KX_OK, KxAsymSignMsg(&keyA, KX_HASH_SM3, msg.data(), 100, sig, &sigOut));
    sweep("KxAsymVerifySignatureMsg (SM2)", KX_OK,
          [&] { return KxAsymVerifySignatureMsg(&pubA, 1, KX_HASH_SM3, msg.data(), 100, sig, 64); });
}

// The curve contexts on OpenSSL's groups, named and explicit, and curve 2.
TEST_F(AllocFailure, EccPaths) {
    for (uint32_t id : {uint32_t{KX_ECC_CURVE_P256}, uint32_t{KX_ECC_CURVE_SECP256K1},
                        uint32_t{KX_ECC_CURVE_P384}, uint32_t{KX_ECC_CURVE_SM2}}) {
        // The sweeps use the same labels for each curve, so the id is added to failure messages to
        // tell them apart.
        SCOPED_TRACE(id);
        // w is the byte length of one coordinate; points and signatures take two, so a 32-byte
        // modulus gives 64-byte buffers.
        const uint32_t w = KxEccGetModLen(id);
        sweep("KxEccInit", KX_OK, [&] {
            KX_ECC_CTX* c = nullptr;
            const uint32_t rc = KxEccInit(id, &c);
            KxEccRelease(&c);
            return rc;
        });
        kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
        ASSERT_EQ(KX_OK, KxEccInit(id, ctx.out()));
        Bytes d(w), q(2 * w), d2(w), q2(2 * w), e(w, 0x61), sig(2 * w), out(2 * w), bad(2 * w);
        ASSERT_EQ(KX_OK, KxEccGenKey(ctx.get(), d.data(), q.data()));
        ASSERT_EQ(KX_OK, KxEccGenKey(ctx.get(), d2.data(), q2.data()));
        ASSERT_EQ(KX_OK, KxEccSign(ctx.get(), d.data(), e.data(), sig.data()));
        Bytes sum(2 * w), prod(2 * w);
        ASSERT_EQ(KX_OK, KxEccPointAdd(ctx.get(), q.data(), q2.data(), sum.data()));
        ASSERT_EQ(KX_OK, KxEccPointMul(ctx.get(), d2.data(), q.data(), prod.data()));
        Bytes off = q;
        // One flipped bit in the last byte keeps x but changes y, which takes the point off the
        // curve.
        off.back() ^= 1;
        // bad serves only as a second output buffer here. The pair in d and q must survive, since
        // the expected results below were computed from it.
        sweep("KxEccGenKey", KX_OK, [&] { return KxEccGenKey(ctx.get(), out.data(), bad.data()); });
        sweep(
            "KxEccGetPubKey", KX_OK, [&] { return KxEccGetPubKey(ctx.get(), d.data(), out.data()); },
            [&] { EXPECT_EQ(q, out); });
        // With a good point, a lack of memory reported as KX_ERR_INVALID_DATA is caught. The next
        // sweep cannot tell the two apart, as that is its clean result, but it catches a bad point
        // being accepted.
        sweep("KxEccPointCheck", KX_OK, [&] { return KxEccPointCheck(ctx.get(), q.data(), 2 * w); });
        sweep("KxEccPointCheck (off)", KX_ERR_INVALID_DATA,
              [&] { return KxEccPointCheck(ctx.get(), off.data(), 2 * w); });
        sweep(
            "KxEccPointAdd", KX_OK, [&] { return KxEccPointAdd(ctx.get(), q.data(), q2.data(), out.data()); },
            [&] { EXPECT_EQ(sum, out); });
        sweep(
            "KxEccPointMul", KX_OK, [&] { return KxEccPointMul(ctx.get(), d2.data(), q.data(), out.data()); },
            [&] { EXPECT_EQ(prod, out); });
        sweep("KxEccSign", KX_OK, [&] { return KxEccSign(ctx.get(), d.data(), e.data(), out.data()); });
        sweep("KxEccVerify", KX_OK, [&] { return KxEccVerify(ctx.get(), q.data(), e.data(), sig.data()); });
        // q2 belongs to the other key pair: a valid point, but not the signer's, so the signature
        // check itself must fail. The point off the curve in the next sweep is instead refused as
        // a parameter.
        sweep("KxEccVerify (bad)", KX_ERR_VERIFY_FAILED,
              [&] { return KxEccVerify(ctx.get(), q2.data(), e.data(), sig.data()); });
        sweep("KxEccVerify (off)", KX_ERR_INVALID_PARAMETER,
              [&] { return KxEccVerify(ctx.get(), off.data(), e.data(), sig.data()); });
        sweep("KxEccSignMsg", KX_OK,
              [&] { return KxEccSignMsg(ctx.get(), d.data(), KX_HASH_SHA256, e.data(), w, out.data()); });
        ASSERT_EQ(KX_OK, KxEccSignMsg(ctx.get(), d.data(), KX_HASH_SHA256, e.data(), w, out.data()));
        sweep("KxEccVerifySignatureMsg", KX_OK, [&] {
            return KxEccVerifySignatureMsg(ctx.get(), q.data(), KX_HASH_SHA256, e.data(), w, out.data());
        });

        KX_ASYM_KEY key{};
        // Three of the curves pass their id unchanged as the key type; the turn of
        // KX_ECC_CURVE_SM2 uses the combined P-256 type instead.
        key.type = id == KX_ECC_CURVE_SM2 ? KX_ASYM_ECC | KX_ECC_CURVE_P256 : id;
        sweep("KxAsymGenKeyPair (ECC)", KX_OK, [&] { return KxAsymGenKeyPair(&key); });
    }
}

// Explicit parameters (a curve outside the table): OpenSSL's explicit group,
// the order checked point by point.
TEST_F(AllocFailure, ExplicitParameters) {
    kx::Holder<KX_ECC_CTX, KxEccRelease> named;
    ASSERT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_P256, named.out()));
    KX_ECC_CURVE_PARAM prm;
    // Starts from the parameters of a known curve, so that the altered copy still describes a
    // valid group.
    ASSERT_EQ(KX_OK, KxEccGetCurveParam(named.get(), nullptr, &prm));
    std::strcpy(prm.description, "explicit");
    prm.cofactor = 0;  // no longer the table's entry
    sweep("KxEccInitWithCurve", KX_OK, [&] {
        KX_ECC_CTX* c = nullptr;
        const uint32_t rc = KxEccInitWithCurve(&prm, &c);
        KxEccRelease(&c);
        return rc;
    });
    KX_ECC_CURVE_PARAM offCurve = prm;
    // Index 63 is the last of the 64 digits. A '0' becomes '1' and anything else becomes '0', so
    // the digit changes whatever it was, while Gx stays and the generator leaves the curve.
    offCurve.Gy[63] = offCurve.Gy[63] == '0' ? '1' : '0';
    sweep("KxEccInitWithCurve (generator off the curve)", KX_ERR_INVALID_DATA, [&] {
        KX_ECC_CTX* c = nullptr;
        const uint32_t rc = KxEccInitWithCurve(&offCurve, &c);
        KxEccRelease(&c);
        return rc;
    });
    kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
    ASSERT_EQ(KX_OK, KxEccInitWithCurve(&prm, ctx.out()));
    Bytes d(32), q(64), e(32, 0x2B), sig(64), out(64);
    ASSERT_EQ(KX_OK, KxEccGenKey(ctx.get(), d.data(), q.data()));
    ASSERT_EQ(KX_OK, KxEccSign(ctx.get(), d.data(), e.data(), sig.data()));
    // The result goes to out and not to sig, so the verify sweep below still checks the signature
    // made before any failure was armed.
    sweep("KxEccSign (explicit)", KX_OK,
          [&] { return KxEccSign(ctx.get(), d.data(), e.data(), out.data()); });
    sweep("KxEccVerify (explicit)", KX_OK,
          [&] { return KxEccVerify(ctx.get(), q.data(), e.data(), sig.data()); });
    sweep("KxEccPointMul (explicit)", KX_OK,
          [&] { return KxEccPointMul(ctx.get(), d.data(), q.data(), out.data()); });
}

}  // namespace
