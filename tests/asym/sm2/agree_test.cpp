// SM2 key agreement: both sides derive the same key, identities matter,
// contexts and peer points are checked, ephemeral private keys are not
// handed out.
#include "sm2_test.h"

namespace {

using kxt::Bytes;

// Members initialise in declaration order, so `pair` must stay first: both records are built from
// it. `key` carries the private half a party needs for its own calls, while `pub` is what the
// other side gets to see.
struct Party {
    sm2t::Pair pair = sm2t::generate();
    KX_ASYM_KEY key = pair.record();
    KX_ASYM_KEY pub = pair.record(false);
};

// A step that is not reached keeps its initial 0, so check the three codes in call order before
// trusting the keys. Both key buffers must hold 32 bytes, because the agreement writes straight
// through `data()`.
struct Outcome {
    uint32_t sponsor = 0, responder = 0, final = 0;
    Bytes ka = Bytes(32), kb = Bytes(32);
    KX_ASYM_KEY ra{}, rb{};
};

// A sponsor context after step 1 (default identities) and the responder's
// answer to it; the context is released at the end unless the test did.
struct Started {
    // Tests unpack this struct with structured bindings, which must name all six members in this
    // order. Adding, removing or reordering a member means changing each of those lines.
    Party a, b;
    KX_SM2_AGT_CTX* ctx = nullptr;
    KX_ASYM_KEY ra{}, rb{};
    Bytes kb = Bytes(32);
    Started() {
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow. The sponsor's call must come first, since it fills `ra`,
        // which the responder reads.
        EXPECT_EQ(KX_OK, KxSm2AgtSponsorInit(nullptr, &a.key, &ra, &ctx));
        EXPECT_EQ(KX_OK, KxSm2AgtResponderGenSKey(nullptr, &a.pub, &ra, nullptr, &b.key, &rb, kb.data()));
    }
    // Also correct after a test has released the context itself: a successful release nulls the
    // pointer, and releasing a null handle again returns KX_OK.
    ~Started() { KxSm2AgtSponsorFinal(&ctx); }
};

// One agreement: the sponsor A uses idA/idB, the responder B idA2/idB2.
Outcome agree(const Party& a, const Party& b, const char* idA, const char* idB, const char* idA2,
              const char* idB2) {
    Outcome r;
    KX_SM2_AGT_CTX* ctx = nullptr;
    // The sponsor's work is split in two because each side needs the other's ephemeral point. This
    // call yields `ra`, the responder answers with `rb`, and only then can the sponsor derive its
    // key. `idA` is given here and stays with the context; `idB` is needed only in the last step.
    r.sponsor = KxSm2AgtSponsorInit(idA, &a.key, &r.ra, &ctx);
    if (r.sponsor != KX_OK) return r;
    r.responder = KxSm2AgtResponderGenSKey(idA2, &a.pub, &r.ra, idB2, &b.key, &r.rb, r.kb.data());
    if (r.responder == KX_OK) r.final = KxSm2AgtSponsorGenSKey(ctx, idB, &b.pub, &r.rb, r.ka.data());
    // Runs even when the responder refused, so a failed agreement still gives its context back.
    EXPECT_EQ(KX_OK, KxSm2AgtSponsorFinal(&ctx));
    EXPECT_EQ(nullptr, ctx);
    return r;
}

TEST(Sm2Agree, BothSidesDeriveTheSameKey) {
    const Party a, b;
    // Only the first pair spells out its type; the braced ones after it take theirs from it. Null
    // and empty identities are each checked for agreement between the two sides, not compared with
    // each other.
    for (auto [idA, idB] :
         {std::pair<const char*, const char*>{nullptr, nullptr}, {"", ""}, {"alice@example.com", "bob"}}) {
        const Outcome r = agree(a, b, idA, idB, idA, idB);
        ASSERT_EQ(KX_OK, r.sponsor);
        ASSERT_EQ(KX_OK, r.responder);
        ASSERT_EQ(KX_OK, r.final);
        EXPECT_EQ(r.ka, r.kb);
        EXPECT_NE(Bytes(32), r.ka);
        // The ephemeral records carry public points only.
        for (const KX_ASYM_KEY* t : {&r.ra, &r.rb}) {
            EXPECT_EQ(KX_ASYM_SM2, t->type);
            EXPECT_EQ(32u, t->keyLen);
            // The private scalar must come back as 32 zero bytes, so the ephemeral secret stays
            // with the library.
            EXPECT_EQ(Bytes(32), Bytes(t->sm2.d, t->sm2.d + 32));
            KX_ECC_CTX* ctx = nullptr;
            ASSERT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_SM2, &ctx));
            // The 64 bytes starting at `x` span both 32-byte coordinates, which relies on `y`
            // following `x` directly in the record.
            EXPECT_EQ(KX_OK, KxEccPointCheck(ctx, t->sm2.x, 64));
            KxEccRelease(&ctx);
        }
    }
    // The default identity, spelt out, is the same as none.
    const Outcome named = agree(a, b, "1234567812345678", nullptr, nullptr, "1234567812345678");
    ASSERT_EQ(KX_OK, named.final);
    EXPECT_EQ(named.ka, named.kb);
    // Fresh ephemeral keys every time.
    EXPECT_NE(agree(a, b, nullptr, nullptr, nullptr, nullptr).ka, named.ka);
}

TEST(Sm2Agree, IdentitiesEnterTheKey) {
    const Party a, b;
    // A mismatch is no error for either side: both calls succeed and only the keys differ. Callers
    // learn of it only by comparing or confirming keys.
    const Outcome swapped = agree(a, b, "alice", "bob", "bob", "alice");  // one side only
    ASSERT_EQ(KX_OK, swapped.final);
    EXPECT_NE(swapped.ka, swapped.kb);
    // Here just the responder's own identity differs, `bobby` against `bob`, so a single differing
    // name is enough to split the keys.
    const Outcome other = agree(a, b, "alice", "bob", "alice", "bobby");
    ASSERT_EQ(KX_OK, other.final);
    EXPECT_NE(other.ka, other.kb);
}

TEST(Sm2Agree, TamperedContextIsRefused) {
    Started x;
    auto& [a, b, ctx, ra, rb, kb] = x;
    Bytes ka(32, 0xEE);
    auto* raw = reinterpret_cast<uint8_t*>(ctx);
    // Offsets 0 and 3 are the outer bytes of the first four-byte magic, 68 and 71 those of the
    // second. These offsets mirror the context's internal layout and must move with it.
    for (size_t at : {size_t{0}, size_t{3}, size_t{68}, size_t{71}}) {  // the two magics
        raw[at] ^= 0x20;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &rb, ka.data()))
            << at;
        EXPECT_EQ(Bytes(32, 0xEE), ka);
        // The same XOR undoes the flip, so each round tests one damaged byte and the context is
        // whole again for the successful derivation below.
        raw[at] ^= 0x20;
    }
    EXPECT_EQ(KX_OK, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &rb, ka.data()));
    EXPECT_EQ(kb, ka);
    // `ctx` is a reference into `x`, so this nulls the member too. The next two calls cover a null
    // handle and a null pointer to a handle.
    KxSm2AgtSponsorFinal(&ctx);
    EXPECT_EQ(KX_OK, KxSm2AgtSponsorFinal(&ctx));
    EXPECT_EQ(KX_OK, KxSm2AgtSponsorFinal(nullptr));
}

// A handle of another kind, or the wiped memory a release leaves, is not a
// sponsor context: refused on use and on release, nothing written.
TEST(Sm2Agree, ForeignAndReleasedContextsAreRefused) {
    Started x;
    const auto& [a, b, ctx, ra, rb, kb] = x;
    Bytes ka(32, 0xEE);

    KX_ECC_CTX* ecc = nullptr;
    ASSERT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_SM2, &ecc));
    // Sized to reach through the second magic at bytes 68 to 71, and aligned so that it can be
    // read as a context.
    alignas(8) uint8_t wiped[72] = {};
    for (auto* other : {reinterpret_cast<KX_SM2_AGT_CTX*>(ecc), reinterpret_cast<KX_SM2_AGT_CTX*>(wiped)}) {
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(other, nullptr, &b.pub, &rb, ka.data()));
        EXPECT_EQ(Bytes(32, 0xEE), ka);
        // Release works on a copy, so the check below can show that a refused release leaves the
        // caller's handle as it was.
        KX_SM2_AGT_CTX* handle = other;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorFinal(&handle));
        EXPECT_EQ(other, handle);
    }
    // The SM2 context is not an ECC context either.
    KX_ECC_CTX* asEcc = reinterpret_cast<KX_ECC_CTX*>(ctx);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxEccRelease(&asEcc));
    EXPECT_EQ(KX_OK, KxEccRelease(&ecc));

    ASSERT_EQ(KX_OK, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &rb, ka.data()));
    EXPECT_EQ(kb, ka);
    // The bindings are const here, so release goes through `x.ctx`, which it can set to null.
    EXPECT_EQ(KX_OK, KxSm2AgtSponsorFinal(&x.ctx));
}

TEST(Sm2Agree, PeerPointsAreChecked) {
    const Party a, b;
    KX_SM2_AGT_CTX* ctx = nullptr;
    KX_ASYM_KEY ra, rb;
    Bytes key(32, 0xEE);
    ASSERT_EQ(KX_OK, KxSm2AgtSponsorInit(nullptr, &a.key, &ra, &ctx));
    KX_ASYM_KEY badRa = ra;
    // For a given `x` only two `y` values lie on the curve, so flipping one bit takes the point
    // off it while type and length stay valid. That is why the code is INVALID_DATA and not
    // INVALID_PARAMETER.
    badRa.sm2.y[31] ^= 1;
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxSm2AgtResponderGenSKey(nullptr, &a.pub, &badRa, nullptr, &b.key, &rb, key.data()));
    EXPECT_EQ(Bytes(32, 0xEE), key);
    KX_ASYM_KEY badA = a.pub;
    badA.sm2.x[0] ^= 1;
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxSm2AgtResponderGenSKey(nullptr, &badA, &ra, nullptr, &b.key, &rb, key.data()));
    // The untampered call has to succeed first, because it fills the `rb` that `badRb` is copied
    // from.
    ASSERT_EQ(KX_OK, KxSm2AgtResponderGenSKey(nullptr, &a.pub, &ra, nullptr, &b.key, &rb, key.data()));
    Bytes ka(32, 0xEE);
    KX_ASYM_KEY badRb = rb;
    badRb.sm2.x[9] ^= 4;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &badRb, ka.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2AgtSponsorGenSKey(ctx, nullptr, &badA, &rb, ka.data()));
    EXPECT_EQ(Bytes(32, 0xEE), ka);
    KxSm2AgtSponsorFinal(&ctx);
}

TEST(Sm2Agree, Refusals) {
    const Party a, b;
    // A copy of a working key with only the type changed, so the type alone can cause the
    // refusals.
    KX_ASYM_KEY rsa = a.key, tmp;
    rsa.type = KX_ASYM_RSA;
    KX_SM2_AGT_CTX* ctx = nullptr;
    Bytes key(32);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorInit(nullptr, &rsa, &tmp, &ctx));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorInit(nullptr, nullptr, &tmp, &ctx));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorInit(nullptr, &a.key, nullptr, &ctx));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorInit(nullptr, &a.key, &tmp, nullptr));
    // A public-only key cannot take part.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2AgtSponsorInit(nullptr, &a.pub, &tmp, &ctx));
    EXPECT_EQ(nullptr, ctx);

    ASSERT_EQ(KX_OK, KxSm2AgtSponsorInit(nullptr, &a.key, &tmp, &ctx));
    KX_ASYM_KEY rb;
    // Listed in the responder's argument order: A's long-term key, A's ephemeral record, B's own
    // key. Each round spoils one slot, first with the wrong type and then with null; for `i` = 1
    // the call gets `a.pub`, `rsa`, `b.key`.
    const KX_ASYM_KEY* ok[] = {&a.pub, &tmp, &b.key};
    for (int i = 0; i < 3; ++i) {
        const KX_ASYM_KEY* in[3] = {ok[0], ok[1], ok[2]};
        in[i] = &rsa;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  KxSm2AgtResponderGenSKey(nullptr, in[0], in[1], nullptr, in[2], &rb, key.data()));
        in[i] = nullptr;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  KxSm2AgtResponderGenSKey(nullptr, in[0], in[1], nullptr, in[2], &rb, key.data()));
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2AgtResponderGenSKey(nullptr, &a.pub, &tmp, nullptr, &b.key, nullptr, key.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2AgtResponderGenSKey(nullptr, &a.pub, &tmp, nullptr, &b.key, &rb, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxSm2AgtResponderGenSKey(nullptr, &a.pub, &tmp, nullptr, &b.pub, &rb, key.data()));
    // Produces a valid `rb`, so each sponsor call below has exactly one bad argument.
    ASSERT_EQ(KX_OK, KxSm2AgtResponderGenSKey(nullptr, &a.pub, &tmp, nullptr, &b.key, &rb, key.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(nullptr, nullptr, &b.pub, &rb, key.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(ctx, nullptr, &rsa, &rb, key.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, nullptr, key.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &rb, nullptr));
    KxSm2AgtSponsorFinal(&ctx);
}

// A record whose length field is 0 carries no key: every record of the
// agreement, long-term or ephemeral, is refused so, and nothing is written.
TEST(Sm2Agree, EmptyRecordsAreRefused) {
    Started x;
    const auto& [a, b, ctx, ra, rb, kb] = x;
    // Only the length is cleared; type and points stay valid, so nothing else can explain the
    // refusal.
    auto empty = [](const KX_ASYM_KEY& k) {
        KX_ASYM_KEY e = k;
        e.keyLen = 0;
        return e;
    };

    KX_SM2_AGT_CTX* none = nullptr;
    KX_ASYM_KEY out;
    // The filler makes a stray write visible. The snapshot is compared after the responder loop,
    // so it covers the refused sponsor call as well.
    std::memset(&out, 0xEE, sizeof out);
    const KX_ASYM_KEY before = out;
    const KX_ASYM_KEY emptyA = empty(a.key);
    EXPECT_EQ(KX_ERR_KEY_EMPTY, KxSm2AgtSponsorInit(nullptr, &emptyA, &out, &none));
    EXPECT_EQ(nullptr, none);

    const KX_ASYM_KEY responder[3] = {a.pub, ra, b.key};
    for (int i = 0; i < 3; ++i) {
        KX_ASYM_KEY in[3] = {responder[0], responder[1], responder[2]};
        in[i] = empty(in[i]);
        Bytes key(32, 0xEE);
        EXPECT_EQ(KX_ERR_KEY_EMPTY,
                  KxSm2AgtResponderGenSKey(nullptr, &in[0], &in[1], nullptr, &in[2], &out, key.data()))
            << i;
        EXPECT_EQ(Bytes(32, 0xEE), key);
    }
    EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out));

    const KX_ASYM_KEY emptyB = empty(b.pub), emptyRb = empty(rb);
    Bytes ka(32, 0xEE);
    EXPECT_EQ(KX_ERR_KEY_EMPTY, KxSm2AgtSponsorGenSKey(ctx, nullptr, &emptyB, &rb, ka.data()));
    EXPECT_EQ(KX_ERR_KEY_EMPTY, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &emptyRb, ka.data()));
    EXPECT_EQ(Bytes(32, 0xEE), ka);
    // The refused calls must not use up or damage the context: it still derives the responder's
    // key.
    ASSERT_EQ(KX_OK, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &rb, ka.data()));
    EXPECT_EQ(kb, ka);
}

TEST(Sm2Agree, OutputRecordMayBeAnInput) {
    // The inputs are read before the output record is cleared.
    const Party a, b;
    KX_ASYM_KEY shared = a.key;
    KX_SM2_AGT_CTX* ctx = nullptr;
    // The one record is A's private key going in and A's ephemeral public record coming out.
    // Clearing the output first would destroy the key before it was read.
    ASSERT_EQ(KX_OK, KxSm2AgtSponsorInit(nullptr, &shared, &shared, &ctx));
    const KX_ASYM_KEY ra = shared;
    KX_ASYM_KEY bShared = b.key;
    Bytes kb(32), ka(32);
    ASSERT_EQ(KX_OK, KxSm2AgtResponderGenSKey(nullptr, &a.pub, &ra, nullptr, &bShared, &bShared, kb.data()));
    // `bShared` now holds B's ephemeral record, so the long-term point has to come from `b.pub`.
    // Matching keys show that both overlapping calls read their input intact.
    ASSERT_EQ(KX_OK, KxSm2AgtSponsorGenSKey(ctx, nullptr, &b.pub, &bShared, ka.data()));
    EXPECT_EQ(kb, ka);
    KxSm2AgtSponsorFinal(&ctx);
}

}  // namespace
