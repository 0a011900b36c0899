// SM2 encryption: layouts and lengths, refusals, tampering, OpenSSL interop
// (its DER ciphertext converted in the test), and streaming against the
// one-shot form.
#include <openssl/evp.h>

#include <functional>

#include "sm2_test.h"

namespace {

using kxt::Bytes;

// Runs messages through the exported SM2 calls and the kx::sm2 cores and checks codes, lengths and
// the bytes left in buffers. The Sm2Enc tests share one key pair made once for the suite; encrypt
// and decrypt wrap the exported calls so that a result can be compared as one {code, bytes} pair.
// A ciphertext is 96 bytes longer than its message, 64 for C1 and 32 for C3. Streaming starts from
// a zeroed KX_SM2_ENC_STATE, takes non-final chunks in multiples of 64 bytes and ends with one
// final call, which appends C3.
uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

// len goes in as the capacity and comes back as the bytes written, so the second check proves an
// exact fit: 5 message bytes give 101. The checks are non-fatal, so after a failure the caller
// still gets the buffer.
Bytes encrypt(const sm2t::Pair& p, const Bytes& msg, uint32_t layout) {
    Bytes c(msg.size() + 96);
    uint32_t len = u32(c.size());
    EXPECT_EQ(KX_OK,
              KxSm2EncWithMode(p.x.data(), p.y.data(), msg.data(), u32(msg.size()), c.data(), &len, layout));
    EXPECT_EQ(c.size(), len);
    return c;
}

// Decryption by KxSm2DecWithMode (layout) or KxSm2Dec (layout 0); the code,
// and the output buffer as left behind (prefilled with 0xEE).
std::pair<uint32_t, Bytes> decrypt(const sm2t::Pair& p, const Bytes& c, uint32_t layout = 0) {
    // The buffer has exactly the plaintext length, 101 - 96 = 5 for a 101-byte ciphertext. Input
    // of 96 bytes or less gets one byte, which keeps the unsigned subtraction from wrapping.
    Bytes out(c.size() > 96 ? c.size() - 96 : 1, 0xEE);
    uint32_t len = u32(out.size());
    const uint32_t rc = layout == 0
                            ? KxSm2Dec(p.d.data(), c.data(), u32(c.size()), out.data(), &len)
                            : KxSm2DecWithMode(p.d.data(), c.data(), u32(c.size()), out.data(), &len, layout);
    // The length is compared on success alone, because a failed decryption leaves len at the
    // capacity passed in.
    if (rc == KX_OK) {
        EXPECT_EQ(out.size(), len);
    }
    return {rc, out};
}

// The key pair is static and lives for the whole suite, while rng_ is a member of the fixture
// object that GoogleTest builds anew for each test. Tests reach the pair through a const reference
// and so cannot change it for one another.
class Sm2Enc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new sm2t::Pair(sm2t::generate()); }
    static void TearDownTestSuite() { delete key_; }
    static const sm2t::Pair& key() { return *key_; }
    kxt::Rng rng_;

private:
    static sm2t::Pair* key_;
};
sm2t::Pair* Sm2Enc::key_ = nullptr;

TEST_F(Sm2Enc, LayoutsAndDetection) {
    const Bytes msg = kxt::bytes_of("hello");
    // c2 and c1 are named after the layout numbers 2 and 1, not after the parts C1 and C2. They
    // come from two separate encryptions, so neither is a rearrangement of the other.
    const Bytes c2 = encrypt(key(), msg, KX_SM2_C1C3C2), c1 = encrypt(key(), msg, KX_SM2_C1C2C3);
    ASSERT_EQ(101u, c2.size());
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), c2, KX_SM2_C1C3C2));
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), c1, KX_SM2_C1C2C3));
    // KxSm2Dec is told no layout and has to accept both orders by itself.
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), c2));
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), c1));
    // A named layout is binding, with no fallback to the other one. Read as C1C2C3, c2 would give
    // bytes 64 to 68 as C2 and 69 to 100 as C3, so the hash cannot match.
    EXPECT_EQ(KX_ERR_INVALID_DATA, decrypt(key(), c2, KX_SM2_C1C2C3).first);
    EXPECT_EQ(KX_ERR_INVALID_DATA, decrypt(key(), c1, KX_SM2_C1C3C2).first);
    // KxSm2Enc is layout 2, and so is its rearrangement.
    Bytes c(101);
    uint32_t len = 101;
    ASSERT_EQ(KX_OK, KxSm2Enc(key().x.data(), key().y.data(), msg.data(), 5, c.data(), &len));
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), c, KX_SM2_C1C3C2));
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), sm2t::c1c2c3_of(c), KX_SM2_C1C2C3));
}

TEST_F(Sm2Enc, LengthQuery) {
    const Bytes msg(5, 1);
    Bytes out(101, 0xEE);
    uint32_t len = 0;
    // A null output turns the call into a length query that succeeds even with len at 0.
    EXPECT_EQ(KX_OK, KxSm2Enc(key().x.data(), key().y.data(), msg.data(), 5, nullptr, &len));
    EXPECT_EQ(101u, len);
    // One byte short of 101: the call fails, still stores the size needed, and writes nothing to
    // out.
    len = 100;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL,
              KxSm2Enc(key().x.data(), key().y.data(), msg.data(), 5, out.data(), &len));
    EXPECT_EQ(101u, len);
    EXPECT_EQ(Bytes(101, 0xEE), out);

    const Bytes c = encrypt(key(), msg, KX_SM2_C1C3C2);
    len = 0;
    EXPECT_EQ(KX_OK, KxSm2Dec(key().d.data(), c.data(), 101, nullptr, &len));
    EXPECT_EQ(5u, len);
    // Decryption reports a short buffer the same way, with 101 - 96 = 5 as the size needed. The
    // literal 2 is the C1C3C2 layout.
    len = 4;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSm2DecWithMode(key().d.data(), c.data(), 101, out.data(), &len, 2));
    EXPECT_EQ(5u, len);
}

TEST_F(Sm2Enc, Refusals) {
    const sm2t::Pair& k = key();
    const Bytes msg(5, 1), c = encrypt(k, msg, KX_SM2_C1C3C2);
    Bytes out(200);
    uint32_t len = 200;
    const uint8_t *x = k.x.data(), *y = k.y.data(), *m = msg.data();
    struct Case {
        const char* what;
        uint32_t rc;
    };
    // The calls run here, in order, while the array is initialised; the loop below only compares
    // the stored codes. They share len and out, which no refused call is expected to need again.
    const Case cases[] = {
        {"empty message", KxSm2EncWithMode(x, y, m, 0, out.data(), &len, 2)},
        {"layout 0", KxSm2EncWithMode(x, y, m, 5, out.data(), &len, 0)},
        {"layout 3", KxSm2EncWithMode(x, y, m, 5, out.data(), &len, 3)},
        {"no x", KxSm2Enc(nullptr, y, m, 5, out.data(), &len)},
        {"no message", KxSm2Enc(x, y, nullptr, 5, out.data(), &len)},
        {"no length", KxSm2Enc(x, y, m, 5, out.data(), nullptr)},
        {"96 bytes", KxSm2Dec(k.d.data(), c.data(), 96, out.data(), &len)},
        {"95 bytes, layout 1", KxSm2DecWithMode(k.d.data(), c.data(), 95, out.data(), &len, 1)},
        {"decrypt layout 0", KxSm2DecWithMode(k.d.data(), c.data(), 101, out.data(), &len, 0)},
        {"no key", KxSm2Dec(nullptr, c.data(), 101, out.data(), &len)},
        {"no ciphertext", KxSm2Dec(k.d.data(), nullptr, 101, out.data(), &len)},
        {"no length", KxSm2Dec(k.d.data(), c.data(), 101, out.data(), nullptr)},
    };
    for (const Case& t : cases) EXPECT_EQ(KX_ERR_INVALID_PARAMETER, t.rc) << t.what;
    Bytes badY = k.y;
    // For a given x only y and its negative lie on the curve, so changing the last bit of y takes
    // the point off it. That is reported as invalid data, unlike the malformed arguments above.
    badY[31] ^= 1;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2Enc(x, badY.data(), m, 5, out.data(), &len));
}

TEST_F(Sm2Enc, TamperingLeavesOutputUntouched) {
    const Bytes msg = rng_.bytes(40);
    for (uint32_t layout : {KX_SM2_C1C3C2, KX_SM2_C1C2C3}) {
        const Bytes c = encrypt(key(), msg, layout);
        // A bit of C1 (off the curve, or another point), of C3 and of C2 in
        // either layout.
        for (size_t at : {size_t{3}, size_t{40}, size_t{70}, size_t{100}, c.size() - 1}) {
            Bytes bad = c;
            bad[at] ^= 0x01;
            // 0 selects the detecting KxSm2Dec, which must not accept a damaged ciphertext by
            // trying the other order.
            for (uint32_t how : {0u, layout}) {
                const auto [rc, out] = decrypt(key(), bad, how);
                EXPECT_EQ(KX_ERR_INVALID_DATA, rc) << "layout " << layout << " byte " << at;
                // The 0xEE fill has to survive, so no plaintext reaches the caller before C3 has
                // been checked.
                EXPECT_EQ(Bytes(msg.size(), 0xEE), out);
            }
        }
        // Another key.
        EXPECT_EQ(KX_ERR_INVALID_DATA, decrypt(sm2t::generate(), c).first);
    }
}

// The length is stored on success and by the length query, not by a
// decryption that fails: the caller's capacity stays as it was.
TEST_F(Sm2Enc, FailedDecryptionLeavesTheLength) {
    const Bytes msg = rng_.bytes(40);
    Bytes bad = encrypt(key(), msg, KX_SM2_C1C3C2);
    bad[70] ^= 0x01;  // C3
    const KX_ASYM_KEY rec = key().record();
    const uint32_t n = u32(bad.size());
    // The capacity of 1000 is far from the plaintext length of 40, so a length stored by mistake
    // would show.
    Bytes out(1000, 0xEE);
    // Three entry points are put behind one signature. The lambdas capture by reference, so they
    // see the repair made to bad further down.
    const std::function<uint32_t(uint32_t*)> calls[] = {
        [&](uint32_t* len) { return KxSm2Dec(key().d.data(), bad.data(), n, out.data(), len); },
        [&](uint32_t* len) {
            return KxSm2DecWithMode(key().d.data(), bad.data(), n, out.data(), len, KX_SM2_C1C3C2);
        },
        [&](uint32_t* len) { return KxAsymDec(&rec, bad.data(), n, out.data(), len); },
    };
    for (const auto& call : calls) {
        uint32_t len = 1000;
        EXPECT_EQ(KX_ERR_INVALID_DATA, call(&len));
        EXPECT_EQ(1000u, len);
        EXPECT_EQ(Bytes(1000, 0xEE), out);
    }
    // Flipping the same bit again restores the ciphertext. The same calls now succeed and replace
    // 1000 with 40, which ties the earlier failures to that one bit.
    bad[70] ^= 0x01;
    for (const auto& call : calls) {
        uint32_t len = 1000;
        ASSERT_EQ(KX_OK, call(&len));
        EXPECT_EQ(40u, len);
    }
}

TEST_F(Sm2Enc, InteropWithOpenSsl) {
    kx::ossl::Pkey priv = key().openssl(true), pub = key().openssl(false);
    // 31, 32 and 33 lie around the 32-byte key-stream block, and 300 needs ten blocks, the last
    // one partly used.
    for (size_t len : {1, 31, 32, 33, 300}) {
        SCOPED_TRACE(len);
        const Bytes msg = rng_.bytes(len);
        // Ours decrypted by OpenSSL.
        const Bytes der = sm2t::to_der(encrypt(key(), msg, KX_SM2_C1C3C2));
        kx::ossl::PkeyCtx dctx(EVP_PKEY_CTX_new(priv.get(), nullptr));
        ASSERT_EQ(1, EVP_PKEY_decrypt_init(dctx.get()));
        Bytes plain(len + 1);
        // plainLen carries the capacity in and the real length out. The spare byte leaves room for
        // a result one byte too long to show up in the comparison.
        size_t plainLen = plain.size();
        ASSERT_EQ(1, EVP_PKEY_decrypt(dctx.get(), plain.data(), &plainLen, der.data(), der.size()));
        plain.resize(plainLen);
        EXPECT_EQ(msg, plain);
        // OpenSSL's decrypted here, in both layouts.
        kx::ossl::PkeyCtx ectx(EVP_PKEY_CTX_new(pub.get(), nullptr));
        ASSERT_EQ(1, EVP_PKEY_encrypt_init(ectx.get()));
        size_t theirsLen = 0;
        // The null-output call gives an upper bound, since DER integers vary in length. The second
        // call stores the real size, and the buffer is cut to it before parsing.
        ASSERT_EQ(1, EVP_PKEY_encrypt(ectx.get(), nullptr, &theirsLen, msg.data(), msg.size()));
        Bytes theirs(theirsLen);
        ASSERT_EQ(1, EVP_PKEY_encrypt(ectx.get(), theirs.data(), &theirsLen, msg.data(), msg.size()));
        theirs.resize(theirsLen);
        const Bytes raw = sm2t::from_der(theirs);
        EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), raw));
        EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), sm2t::c1c2c3_of(raw)));
    }
}

// ---- streaming -------------------------------------------------------------

uint32_t stream(const sm2t::Pair& p, uint32_t final, KX_SM2_ENC_STATE& st, const uint8_t* chunk, size_t len,
                Bytes& out) {
    // The first call only asks how many bytes this step adds, and the second produces them. This
    // works because a query leaves st alone; if it advanced the state, each chunk would be
    // processed twice.
    uint32_t outLen = 0;
    uint32_t rc = KxSm2EncEx(p.x.data(), p.y.data(), final, &st, chunk, u32(len), nullptr, &outLen);
    if (rc != KX_OK) return rc;
    // An offset is kept rather than a pointer, because resize may move the buffer.
    const size_t at = out.size();
    out.resize(at + outLen);
    rc = KxSm2EncEx(p.x.data(), p.y.data(), final, &st, chunk, u32(len), out.data() + at, &outLen);
    out.resize(at + outLen);
    return rc;
}

TEST_F(Sm2Enc, StreamInTwoCalls) {
    const Bytes msg = rng_.bytes(133);
    KX_SM2_ENC_STATE st{};
    Bytes out;
    ASSERT_EQ(KX_OK, stream(key(), 0, st, msg.data(), 128, out));
    EXPECT_EQ(64u + 128u, out.size());
    EXPECT_EQ(1u, st.started);
    // ct names the next unused block and counts from 1, so 128 / 32 = 4 blocks bring it to 5.
    EXPECT_EQ(5u, st.ct);  // four 32-byte key-stream blocks used
    ASSERT_EQ(KX_OK, stream(key(), 1, st, msg.data() + 128, 5, out));
    // The second call adds no further C1, only its 5 bytes of C2 and the 32 of C3.
    EXPECT_EQ(64u + 128u + 5u + 32u, out.size());
    // C3 covers the whole message and is known only at the end, so a stream comes out in C1C2C3
    // order.
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), out, KX_SM2_C1C2C3));
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), out));
}

TEST_F(Sm2Enc, StreamEdges) {
    const sm2t::Pair& k = key();
    KX_SM2_ENC_STATE st{};
    Bytes out;
    // An empty final call on a fresh state: C1 || C3 alone.
    ASSERT_EQ(KX_OK, stream(k, 1, st, nullptr, 0, out));
    // Only the size is checked, because the decrypting calls refuse a ciphertext of 96 bytes. st
    // is kept as a started state for the damaged copies below.
    EXPECT_EQ(96u, out.size());
    EXPECT_EQ(1u, st.started);

    const Bytes chunk(128, 3);
    uint8_t buf[300];
    uint32_t len = sizeof buf;
    KX_SM2_ENC_STATE fresh{};
    // 100 is not a multiple of 64, which only a final chunk may be. The next case shows that a
    // null chunk needs length 0.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 0, &fresh, chunk.data(), 100, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 0, &fresh, nullptr, 64, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, nullptr, chunk.data(), 5, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, &fresh, chunk.data(), 5, buf, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(nullptr, k.y.data(), 1, &fresh, chunk.data(), 5, buf, &len));

    // Queries and short buffers leave the state as it was.
    KX_SM2_ENC_STATE copy = fresh;
    len = 0;
    EXPECT_EQ(KX_OK, KxSm2EncEx(k.x.data(), k.y.data(), 1, &fresh, chunk.data(), 5, nullptr, &len));
    // On a fresh state a final call covers C1 and C3 as well as the 5 bytes, so 101 are needed and
    // a capacity of 100 is one short.
    EXPECT_EQ(5u + 96u, len);
    len = 100;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, &fresh, chunk.data(), 5, buf, &len));
    EXPECT_EQ(0, std::memcmp(&copy, &fresh, sizeof copy));
    // A bad recipient point leaves it too.
    Bytes badX = k.x;
    badX[0] ^= 0x80;
    len = sizeof buf;
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxSm2EncEx(badX.data(), k.y.data(), 0, &fresh, chunk.data(), 64, buf, &len));
    EXPECT_EQ(0, std::memcmp(&copy, &fresh, sizeof copy));

    // States this code never leaves behind are refused.
    KX_SM2_ENC_STATE bad{};
    bad.started = 2;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, &bad, chunk.data(), 5, nullptr, &len));
    bad = st;
    // The SM3 block holds 64 bytes and is compressed as soon as it is full, so a waiting count of
    // 64 cannot occur.
    bad.hash.blockLen = 64;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, &bad, chunk.data(), 5, nullptr, &len));
    // The KDF counter must not wrap around to blocks already used.
    bad = st;
    bad.ct = 0xFFFFFFFFu;
    // 32 bytes need just the last block, number 0xFFFFFFFF, and are allowed. 64 bytes would need a
    // second one, whose number wraps to 0.
    EXPECT_EQ(KX_OK, KxSm2EncEx(k.x.data(), k.y.data(), 1, &bad, chunk.data(), 32, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 0, &bad, chunk.data(), 64, nullptr, &len));
    // In a started state 0 means that the counter has already wrapped, so even one byte is
    // refused.
    bad.ct = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSm2EncEx(k.x.data(), k.y.data(), 1, &bad, chunk.data(), 1, nullptr, &len));
}

// Non-final chunk lengths (multiples of 64) and a final one, summing to n.
std::vector<size_t> stream_chunks(kxt::Rng& rng, size_t n) {
    std::vector<size_t> lens;
    size_t left = n;
    while (left >= 64 && rng.below(4) != 0) {
        // A chunk has at most four blocks, 256 bytes, and never more than is left. It may also be
        // empty.
        const size_t len = 64 * rng.range(0, static_cast<uint32_t>(std::min<size_t>(left / 64, 4)));
        lens.push_back(len);
        left -= len;
    }
    // The remainder is pushed even when it is 0, so the list is never empty and its last entry is
    // the final chunk.
    lens.push_back(left);
    return lens;
}

TEST_F(Sm2Enc, StreamEqualsOneShot) {
    // One k serves both forms; with a random k for each, their outputs could not be compared byte
    // for byte.
    const Bytes xy = key().point(), k = rng_.bytes(32);
    for (int round = 0; round < 12; ++round) {
        const Bytes msg = rng_.bytes(rng_.range(0, 700));
        const std::vector<size_t> lens = stream_chunks(rng_, msg.size());
        SCOPED_TRACE(::testing::PrintToString(lens));
        KX_SM2_ENC_STATE st{};
        Bytes out;
        size_t at = 0;
        for (size_t i = 0; i < lens.size(); ++i) {
            const bool final = i + 1 == lens.size();
            const size_t had = out.size();
            // encrypt_stream is given no capacity, so room for this step must exist first: 64 for
            // C1 until the state has started, the chunk, and 32 for C3 at the end. Chunks of 128
            // and 5 take 192 and then 37.
            out.resize(had + lens[i] + (st.started ? 0 : 64) + (final ? 32 : 0));
            ASSERT_EQ(KX_OK, kx::sm2::encrypt_stream(xy.data(), final, st, msg.data() + at, lens[i], k.data(),
                                                     out.data() + had));
            at += lens[i];
        }
        if (msg.empty()) continue;
        Bytes once(msg.size() + 96);
        ASSERT_EQ(KX_OK,
                  kx::sm2::encrypt(xy.data(), msg.data(), msg.size(), KX_SM2_C1C2C3, k.data(), once.data()));
        EXPECT_EQ(once, out);
        EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), out, KX_SM2_C1C2C3));
    }
    // Through the exported function, with its own k.
    const Bytes msg = rng_.bytes(517);
    KX_SM2_ENC_STATE st{};
    Bytes out;
    size_t at = 0;
    // The lengths sum to 517, and 197 occurs once, so it can mark the final call. The empty chunk
    // in the middle must change nothing.
    for (size_t len : {size_t{64}, size_t{0}, size_t{256}, size_t{197}}) {
        ASSERT_EQ(KX_OK, stream(key(), len == 197, st, msg.data() + at, len, out));
        at += len;
    }
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(key(), out));
}

// The first k from 1 up whose key stream block number ct starts with a
// zero byte (found within a few hundred tries; the key is fixed).
Bytes k_with_zero_block(const Bytes& xy, uint32_t ct) {
    KX_ECC_CTX* ctx = nullptr;
    EXPECT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_SM2, &ctx));
    Bytes k(32), z(64);
    // The non-zero start lets the loop run, and its value afterwards tells whether a k was found.
    uint8_t t = 0xFF;
    for (uint32_t i = 1; i < 5000 && t != 0; ++i) {
        k[30] = static_cast<uint8_t>(i >> 8);
        k[31] = static_cast<uint8_t>(i);
        // k times the recipient's point is the shared point that feeds the KDF. One byte of output
        // from block ct is enough to test for a leading zero.
        EXPECT_EQ(KX_OK, KxEccPointMul(ctx, k.data(), xy.data(), z.data()));
        kx::sm2::kdf(z.data(), ct, &t, 1);
    }
    KxEccRelease(&ctx);
    EXPECT_EQ(0, t);
    return k;
}

TEST(Sm2EncKeyStream, AllZeroKeyStream) {
    kxt::VectorFile file("asym/sm2/vectors/encrypt.txt");
    const kxt::Record& r = file.records().at(0);
    const sm2t::Pair p{r.bytes("d"), r.bytes("x"), r.bytes("y")};
    const Bytes xy = p.point(), one{0x42};
    (void)r.bytes("msg"), (void)r.bytes("k"), (void)r.bytes("c1c3c2"), (void)r.bytes("c1c2c3");
    // A one-byte message whose key stream is zero would go out in the
    // clear: a given k is refused, in both forms.
    const Bytes k = k_with_zero_block(xy, 1);
    Bytes out(97 + 64);
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              kx::sm2::encrypt(xy.data(), one.data(), 1, KX_SM2_C1C2C3, k.data(), out.data()));
    KX_SM2_ENC_STATE st{};
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              kx::sm2::encrypt_stream(xy.data(), true, st, one.data(), 1, k.data(), out.data()));
    // The refusal leaves the state unstarted, so it can be used again with another k.
    EXPECT_EQ(0u, st.started);

    // A final chunk after others whose own key stream is zero is part of a
    // longer, non-zero stream: it is encrypted, not restarted under a new C1.
    const Bytes k3 = k_with_zero_block(xy, 3), msg(65, 0x42);
    Bytes stream(64 + 64), tail(1 + 32);
    st = KX_SM2_ENC_STATE{};
    ASSERT_EQ(KX_OK, kx::sm2::encrypt_stream(xy.data(), false, st, msg.data(), 64, k3.data(), stream.data()));
    // No k is passed here: the state already holds the shared point, and C1 has been written.
    ASSERT_EQ(KX_OK, kx::sm2::encrypt_stream(xy.data(), true, st, msg.data() + 64, 1, nullptr, tail.data()));
    stream.insert(stream.end(), tail.begin(), tail.end());
    Bytes once(65 + 96);
    ASSERT_EQ(KX_OK, kx::sm2::encrypt(xy.data(), msg.data(), 65, KX_SM2_C1C2C3, k3.data(), once.data()));
    EXPECT_EQ(once, stream);
    EXPECT_EQ(std::make_pair(KX_OK, msg), decrypt(p, stream));
}

}  // namespace
