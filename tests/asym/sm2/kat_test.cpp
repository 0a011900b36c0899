// The standard's worked examples on the recommended curve, through the
// deterministic cores with the published random values.
#include "sm2_test.h"

namespace {

using kxt::Bytes;

// Replays each record of three vector files with its random values passed in as arguments, which
// makes signatures, ciphertexts and shared keys repeatable byte for byte. Intermediate values such
// as Z, the digest and the ephemeral points are compared before the end results, so a failure
// shows which stage went wrong. Exported functions then verify, decrypt or complete what the cores
// produced.
TEST(Sm2Kat, Signature) {
    kxt::VectorFile file("asym/sm2/vectors/sign.txt");
    for (const kxt::Record& r : file) {
        SCOPED_TRACE(r.where());
        const Bytes d = r.bytes("d"), x = r.bytes("x"), y = r.bytes("y"), msg = r.bytes("msg");
        const Bytes e = r.bytes("e"), sig = sm2t::cat({r.bytes("r"), r.bytes("s")});
        const std::string id = r.text("id");
        Bytes z(32), out(32);
        ASSERT_EQ(KX_OK, KxSm2GetZa(id.c_str(), x.data(), y.data(), z.data()));
        EXPECT_EQ(r.bytes("z"), z);
        EXPECT_EQ(sm2t::from_private(d).point(), sm2t::cat({x, y}));
        const KX_ASYM_KEY key = sm2t::Pair{d, x, y}.record();
        // The call takes no identity and uses the default one, so e can match only for records
        // whose id is that default. The return value is the digest length, not a status code.
        ASSERT_EQ(32, KxSm3Hash(1, &key, msg.data(), static_cast<uint32_t>(msg.size()), out.data()));
        EXPECT_EQ(e, out);

        const kx::ecc::Owned c = kx::sm2::curve();
        Bytes made(64);
        // The signature is made over the published e, so a wrong digest above does not spoil this
        // check as well.
        ASSERT_EQ(KX_OK, kx::sm2::sign(*c, d.data(), e.data(), r.bytes("k").data(), made.data()));
        EXPECT_EQ(sig, made);
        EXPECT_EQ(KX_OK, KxSm2Verify(x.data(), y.data(), e.data(), sig.data(), sig.data() + 32));
    }
}

TEST(Sm2Kat, Encryption) {
    kxt::VectorFile file("asym/sm2/vectors/encrypt.txt");
    for (const kxt::Record& r : file) {
        SCOPED_TRACE(r.where());
        const Bytes d = r.bytes("d"), xy = sm2t::cat({r.bytes("x"), r.bytes("y")}), msg = r.bytes("msg");
        const Bytes k = r.bytes("k");
        const std::pair<uint32_t, Bytes> layouts[] = {{KX_SM2_C1C3C2, r.bytes("c1c3c2")},
                                                      {KX_SM2_C1C2C3, r.bytes("c1c2c3")}};
        for (const auto& [layout, want] : layouts) {
            Bytes c(msg.size() + 96), back(msg.size());
            ASSERT_EQ(KX_OK, kx::sm2::encrypt(xy.data(), msg.data(), msg.size(), layout, k.data(), c.data()));
            EXPECT_EQ(want, c) << "layout " << layout;
            // len is the capacity on entry. After the first success it holds the message length,
            // which is again the right capacity for the second call.
            uint32_t len = static_cast<uint32_t>(back.size());
            ASSERT_EQ(KX_OK, KxSm2DecWithMode(d.data(), c.data(), static_cast<uint32_t>(c.size()),
                                              back.data(), &len, layout));
            EXPECT_EQ(msg, back);
            // Clearing the buffer keeps the first plaintext from passing as the result of the
            // second decryption.
            std::fill(back.begin(), back.end(), 0);
            ASSERT_EQ(KX_OK,
                      KxSm2Dec(d.data(), c.data(), static_cast<uint32_t>(c.size()), back.data(), &len));
            EXPECT_EQ(msg, back);
        }
        // The stream in one final chunk is the layout 1 ciphertext.
        KX_SM2_ENC_STATE st{};
        Bytes c(msg.size() + 96);
        ASSERT_EQ(KX_OK,
                  kx::sm2::encrypt_stream(xy.data(), true, st, msg.data(), msg.size(), k.data(), c.data()));
        EXPECT_EQ(r.bytes("c1c2c3"), c);
    }
}

TEST(Sm2Kat, KeyExchange) {
    kxt::VectorFile file("asym/sm2/vectors/exchange.txt");
    for (const kxt::Record& r : file) {
        SCOPED_TRACE(r.where());
        const sm2t::Pair a{r.bytes("dA"), r.bytes("xA"), r.bytes("yA")};
        const sm2t::Pair b{r.bytes("dB"), r.bytes("xB"), r.bytes("yB")};
        Bytes z(32);
        // A null identity selects the default, here and in the exchange calls below.
        ASSERT_EQ(KX_OK, KxSm2GetZa(nullptr, a.x.data(), a.y.data(), z.data()));
        EXPECT_EQ(r.bytes("zA"), z);
        ASSERT_EQ(KX_OK, KxSm2GetZa(nullptr, b.x.data(), b.y.data(), z.data()));
        EXPECT_EQ(r.bytes("zB"), z);

        const KX_ASYM_KEY keyA = a.record(), keyB = b.record();
        const KX_ASYM_KEY pubA = a.record(false), pubB = b.record(false);
        KX_ASYM_KEY tmpA, tmpB;
        KX_SM2_AGT_CTX* ctx = nullptr;
        // The order is fixed by what each side needs: the sponsor makes its ephemeral point, the
        // responder answers with its own point and already has the key, and the sponsor finishes
        // last. ctx carries the sponsor's secret part between its two steps.
        ASSERT_EQ(KX_OK, kx::sm2::sponsor_init(nullptr, keyA, r.bytes("rA").data(), tmpA, &ctx));
        const sm2t::Pair ra = sm2t::of_record(tmpA);
        EXPECT_EQ(r.bytes("RA"), ra.point());
        EXPECT_EQ(Bytes(32), ra.d) << "the ephemeral private key stays with the sponsor";

        Bytes kb(32), ka(32);
        // The responder sees only public records of the other side, pubA and tmpA, next to its own
        // full key.
        ASSERT_EQ(KX_OK, kx::sm2::responder(nullptr, pubA, tmpA, nullptr, keyB, r.bytes("rB").data(), tmpB,
                                            kb.data()));
        const sm2t::Pair rb = sm2t::of_record(tmpB);
        EXPECT_EQ(r.bytes("RB"), rb.point());
        EXPECT_EQ(Bytes(32), rb.d);
        // The published key is 16 bytes: KDF output is a prefix of ours.
        EXPECT_EQ(r.bytes("k"), Bytes(kb.begin(), kb.begin() + 16));

        // The sponsor in turn gets only pubB and tmpB, and must arrive at the same 32 bytes.
        ASSERT_EQ(KX_OK, KxSm2AgtSponsorGenSKey(ctx, nullptr, &pubB, &tmpB, ka.data()));
        EXPECT_EQ(kb, ka);
        KxSm2AgtSponsorFinal(&ctx);
    }
}

}  // namespace
