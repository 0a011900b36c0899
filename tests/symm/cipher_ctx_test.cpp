// The streaming cipher context: random splits against the one-shot result,
// the length predictors, the documented edge cases and Wycheproof's
// AES-CBC-PKCS#5 suite.
#include <kxcommon/hash.h>

#include <cstring>

#include "internal/holder.h"
#include "symm_util.h"
#include "wycheproof.h"

namespace {

using kxt::Bytes;

using Ctx = kx::Holder<KX_SYMM_CTX, KxSymmCipherRelease>;

// Takes the block size from KxSymmGetInfo, so a test cannot pass one that disagrees with the id. A
// null iv becomes a null pointer with length 0. The returned holder owns the context and releases
// it.
Ctx make_ctx(uint32_t id, const Bytes& key, const Bytes* iv, uint32_t mode, uint32_t padding) {
    uint32_t block = 0;
    EXPECT_EQ(KX_OK, KxSymmGetInfo(id, &block, nullptr));
    KX_SYMM_CTX* c = nullptr;
    EXPECT_EQ(KX_OK,
              KxSymmCipherInit(0, id, block, key.data(), static_cast<uint32_t>(key.size()),
                               iv != nullptr ? iv->data() : nullptr,
                               iv != nullptr ? static_cast<uint32_t>(iv->size()) : 0, mode, padding, &c));
    return Ctx(c);
}

// Adds 1 to block bytes, each holding the count. With block 16, 36 bytes gain 12 bytes of 0x0C and
// 32 bytes gain a whole block of 0x10; both end at 48.
Bytes pkcs7(const Bytes& m, size_t block) {
    Bytes p = m;
    const size_t k = block - m.size() % block;
    p.insert(p.end(), k, static_cast<uint8_t>(k));
    return p;
}

// Runs a message through updates of the given sizes and the final call,
// checking each update's output against the predictor; in place when asked
// (the buffer then holds the input with room for the output).
Bytes stream(KX_SYMM_CTX* c, bool encrypt, const Bytes& msg, const std::vector<size_t>& chunks,
             bool inPlace) {
    // The chunk sizes must add up to the message size: a larger sum would read past msg, a smaller
    // one would leave its tail out.
    Bytes all;
    size_t off = 0;
    for (size_t n : chunks) {
        // The predictor is asked before the update because its answer depends on the bytes the
        // context holds at that moment.
        uint32_t predicted = 0;
        const auto len = static_cast<uint32_t>(n);
        EXPECT_EQ(KX_OK, encrypt ? KxSymCipherEncryptGetOutLen(c, &predicted, len, 0)
                                 : KxSymCipherDecryptGetOutLen(c, &predicted, len, 0));
        Bytes separate(msg.begin() + off, msg.begin() + off + n);
        Bytes buf = separate;
        // Resizing can move the buffer, so the input pointer is taken only afterwards. The 64
        // spare bytes leave room for a block held from earlier updates on top of this chunk.
        buf.resize(n + 64);
        const uint8_t* in = inPlace ? buf.data() : separate.data();
        uint32_t outLen = static_cast<uint32_t>(buf.size());
        EXPECT_EQ(KX_OK, KxSymmCipherUpdate(c, encrypt, buf.data(), &outLen, in, len));
        // The prediction is an upper bound, not the exact size: with padding, a first 16-byte AES
        // decrypt update predicts 16 and yields 0.
        EXPECT_LE(outLen, predicted);
        all.insert(all.end(), buf.begin(), buf.begin() + outLen);
        off += n;
    }
    // The final call gives at most one block, so 64 bytes are ample for the ciphers tested here.
    Bytes last(64);
    uint32_t outLen = 64;
    EXPECT_EQ(KX_OK, KxSymmCipherFinal(c, encrypt, last.data(), &outLen));
    all.insert(all.end(), last.begin(), last.begin() + outLen);
    return all;
}

TEST(SymmCtx, RandomSplitsGiveTheOneShotResult) {
    kxt::Rng rng;
    const uint32_t ids[] = {KX_SYMM_DES,    KX_SYMM_3DES_2KEY, KX_SYMM_AES128,
                            KX_SYMM_AES256, KX_SYMM_SM4,       KX_SYMM_RC2_64};
    for (uint32_t id : ids) {
        uint32_t block = 0, keyLen = 0;
        ASSERT_EQ(KX_OK, KxSymmGetInfo(id, &block, &keyLen));
        for (uint32_t mode : {KX_SYMM_MODE_ECB, KX_SYMM_MODE_CBC}) {
            for (uint32_t padding : {0u, 1u}) {
                for (int trial = 0; trial < 6; ++trial) {
                    SCOPED_TRACE("id " + std::to_string(id) + " mode " + std::to_string(mode) + " padding " +
                                 std::to_string(padding) + " trial " + std::to_string(trial));
                    const Bytes key = rng.bytes(keyLen), iv = rng.bytes(block);
                    // Starts at 1 because an update of zero bytes is refused.
                    size_t n = rng.range(1, 300);
                    // Without padding the total must be a multiple of the block. This rounds up to
                    // the next one, even from an exact multiple: with block 16, 20 becomes 32 and
                    // 32 becomes 48.
                    if (!padding) n = (n / block + 1) * block;
                    const Bytes msg = rng.bytes(n);
                    // The one-shot reference is handed whole blocks, so the padding the context
                    // would add itself is put on by hand here.
                    const Bytes plain = padding ? pkcs7(msg, block) : msg;
                    const bool cbc = mode == KX_SYMM_MODE_CBC;
                    const Bytes expect = symmt::kx_crypt(id, cbc, true, key, &iv, plain);
                    // Odd trials run in place, so both buffer layouts are tried for each cipher,
                    // mode and padding.
                    const bool inPlace = trial % 2 == 1;

                    Ctx enc = make_ctx(id, key, &iv, mode, padding);
                    EXPECT_EQ(kxt::hex(expect),
                              kxt::hex(stream(enc.get(), true, msg, rng.chunks(n, 2 * block + 3), inPlace)));
                    // Decryption needs a context of its own: in CBC the encrypting updates have
                    // moved the IV of the first one on.
                    Ctx dec = make_ctx(id, key, &iv, mode, padding);
                    EXPECT_EQ(kxt::hex(msg),
                              kxt::hex(stream(dec.get(), false, expect,
                                              rng.chunks(expect.size(), 2 * block + 3), inPlace)));

                    // Whole messages with a fresh context: the same bytes.
                    Ctx one = make_ctx(id, key, &iv, mode, padding);
                    // Sized to the padded length, which is exactly what encryption writes and also
                    // the capacity decryption asks for, although it returns fewer bytes when
                    // padding is removed.
                    Bytes out(plain.size());
                    uint32_t len = static_cast<uint32_t>(out.size());
                    ASSERT_EQ(KX_OK, KxSymmCipherOperation(one.get(), 1, out.data(), &len, msg.data(),
                                                           static_cast<uint32_t>(n)));
                    EXPECT_EQ(expect, Bytes(out.begin(), out.begin() + len));
                    // len is the capacity going in and the size coming out, so it is reset before
                    // each call. The same context can decrypt straight away because a
                    // whole-message call does not advance the IV.
                    len = static_cast<uint32_t>(out.size());
                    ASSERT_EQ(KX_OK, KxSymmCipherOperation(one.get(), 0, out.data(), &len, expect.data(),
                                                           static_cast<uint32_t>(expect.size())));
                    EXPECT_EQ(msg, Bytes(out.begin(), out.begin() + len));
                }
            }
        }
    }
}

TEST(SymmCtx, InitRules) {
    // The IV is one byte longer than the 64 that init accepts, and the key is long enough for
    // every keyLen in the table.
    const Bytes key(32, 7), iv(65, 1);
    KX_SYMM_CTX* c = nullptr;
    // The key, IV and out fields are plain pointers so that a row can pass null for any of them.
    struct Case {
        const char* name;
        uint32_t id, block;
        const void* key;
        uint32_t keyLen;
        const void* iv;
        uint32_t ivLen, mode;
        KX_SYMM_CTX** out;
        uint32_t rc;
    };
    const Case cases[] = {
        {"RC4", KX_SYMM_RC4, 1, key.data(), 16, nullptr, 0, 0, &c, KX_ERR_NOT_SUPPORTED},
        {"unknown id", 0x40, 8, key.data(), 8, nullptr, 0, 0, &c, KX_ERR_INVALID_PARAMETER},
        {"DES with block 16", KX_SYMM_DES, 16, key.data(), 8, nullptr, 0, 0, &c, KX_ERR_INVALID_PARAMETER},
        {"key size mismatch", KX_SYMM_AES128, 16, key.data(), 24, nullptr, 0, 0, &c,
         KX_ERR_INVALID_PARAMETER},
        {"null key", KX_SYMM_AES128, 16, nullptr, 16, nullptr, 0, 0, &c, KX_ERR_INVALID_PARAMETER},
        {"null ctxOut", KX_SYMM_AES128, 16, key.data(), 16, nullptr, 0, 0, nullptr, KX_ERR_INVALID_PARAMETER},
        {"mode 2", KX_SYMM_AES128, 16, key.data(), 16, nullptr, 0, 2, &c, KX_ERR_INVALID_PARAMETER},
        {"iv above 64 bytes", KX_SYMM_AES128, 16, key.data(), 16, iv.data(), 65, 1, &c,
         KX_ERR_INVALID_PARAMETER},
        {"iv length not compared with the block", KX_SYMM_AES128, 16, key.data(), 16, iv.data(), 64, 1, &c,
         KX_OK},
        {"RC4_40 is accepted", KX_SYMM_RC4_40, 1, key.data(), 5, nullptr, 0, 0, &c, KX_OK},
        {"host cipher", KX_SYMM_EXT2, 16, key.data(), 16, nullptr, 0, 1, &c, KX_OK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each row, so a pointer left by the previous one cannot satisfy the check
        // that a context appears exactly when init succeeds.
        c = nullptr;
        // The first argument is 99 here and 0 in make_ctx; the rows expecting KX_OK show that init
        // accepts either.
        EXPECT_EQ(k.rc,
                  KxSymmCipherInit(99, k.id, k.block, k.key, k.keyLen, k.iv, k.ivLen, k.mode, 1, k.out));
        EXPECT_EQ(k.rc == KX_OK, c != nullptr);
        // Runs for refused rows too, where c is null, because releasing null is defined to
        // succeed.
        EXPECT_EQ(KX_OK, KxSymmCipherRelease(c));
    }
    EXPECT_EQ(KX_OK, KxSymmCipherRelease(nullptr));
}

// A released context, one of another kind and a second release are refused.
TEST(SymmCtx, StaleAndForeignHandlesAreRefused) {
    // Passes one bad handle to each of the context calls. The other arguments would suit a live
    // AES-128 context, so the handle is what gets refused. The release comes last, which for a
    // released context makes it the second release.
    auto expect_refused = [](KX_SYMM_CTX* bad) {
        uint8_t buf[32] = {};
        uint32_t len = sizeof buf;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(bad, 1, buf, &len, buf, 16));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherFinal(bad, 1, buf, &len));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherOperation(bad, 0, buf, &len, buf, 16));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymCipherEncryptGetOutLen(bad, &len, 16, 1));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymCipherDecryptGetOutLen(bad, &len, 16, 1));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherRelease(bad));
    };
    const Bytes key(16, 7);
    KX_SYMM_CTX* c = nullptr;
    ASSERT_EQ(KX_OK,
              KxSymmCipherInit(0, KX_SYMM_AES128, 16, key.data(), 16, nullptr, 0, KX_SYMM_MODE_ECB, 1, &c));
    ASSERT_EQ(KX_OK, KxSymmCipherRelease(c));
    // c still has the old pointer value: release takes the pointer by value and cannot clear the
    // caller's copy.
    expect_refused(c);

    kx::Holder<KX_HASH_CTX, KxHashRelease> hash;
    ASSERT_EQ(KX_OK, KxHashInit(hash.out(), nullptr, KX_HASH_SHA256));
    // This handle is live but belongs to a hash. The refused release must not free it, which the
    // hash update that follows confirms.
    expect_refused(reinterpret_cast<KX_SYMM_CTX*>(hash.get()));
    EXPECT_EQ(KX_OK, KxHashUpdate(hash.get(), "abc", 3));  // untouched
}

// AES-128-CBC with padding through updates of 5, 11 and 20 bytes.
TEST(SymmCtx, UpdatesOf5And11And20Bytes) {
    kxt::Rng rng;
    const Bytes key = rng.bytes(16), iv = rng.bytes(16), msg = rng.bytes(36);
    Ctx enc = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_CBC, 1);
    Bytes ct;
    size_t off = 0;
    // 5 bytes are held and give nothing; 5 + 11 complete one block; of the next 20, 16 come out
    // and 4 stay held. The final call pads those 4 with 12 bytes, for 48 bytes in total.
    const size_t sizes[] = {5, 11, 20}, outs[] = {0, 16, 16};
    for (int i = 0; i < 3; ++i) {
        uint8_t out[64];
        uint32_t len = sizeof out;
        ASSERT_EQ(KX_OK, KxSymmCipherUpdate(enc.get(), 1, out, &len, msg.data() + off,
                                            static_cast<uint32_t>(sizes[i])));
        EXPECT_EQ(outs[i], len);
        ct.insert(ct.end(), out, out + len);
        off += sizes[i];
    }
    uint8_t out[64];
    uint32_t len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherFinal(enc.get(), 1, out, &len));
    EXPECT_EQ(16u, len);
    ct.insert(ct.end(), out, out + len);
    EXPECT_EQ(symmt::kx_crypt(KX_SYMM_AES128, true, true, key, &iv, pkcs7(msg, 16)), ct);

    // Decrypting the 48 bytes in updates of 16: 0, 16, 16, then 4 from final.
    Ctx dec = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_CBC, 1);
    uint32_t predicted = 0;
    EXPECT_EQ(KX_OK, KxSymCipherDecryptGetOutLen(dec.get(), &predicted, 16, 0));
    EXPECT_EQ(16u, predicted);  // space to reserve, although nothing comes out yet
    Bytes pt;
    for (int i = 0; i < 3; ++i) {
        len = sizeof out;
        ASSERT_EQ(KX_OK, KxSymmCipherUpdate(dec.get(), 0, out, &len, ct.data() + 16 * i, 16));
        // With padding on, decryption holds back the newest whole block, since it may be the last
        // one and carry the padding. Each update therefore releases the block before it, and the
        // first has none to release.
        EXPECT_EQ(i == 0 ? 0u : 16u, len);
        pt.insert(pt.end(), out, out + len);
    }
    len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherFinal(dec.get(), 0, out, &len));
    // The held third block contains 4 message bytes and 12 of padding.
    EXPECT_EQ(4u, len);
    pt.insert(pt.end(), out, out + len);
    EXPECT_EQ(msg, pt);
}

TEST(SymmCtx, PaddingRemovalLooksAtTheLastByteOnly) {
    const Bytes key(16, 3), iv(16, 9);
    // last is the byte the removal reads and other fills the remaining 15. plainLen is compared
    // only when rc is KX_OK.
    struct Case {
        const char* name;
        uint8_t last, other;
        uint32_t rc;
        uint32_t plainLen;
    };
    // The outcome follows from last alone: above 16 is an error, otherwise that many bytes are
    // cut. 0x04 leaves 16 - 4 = 12 although the bytes before it are 0x99, and 0x00 leaves all 16.
    const Case cases[] = {
        {"0x11 exceeds the block", 0x11, 0x11, KX_ERR_INVALID_LENGTH, 0},
        {"0xFF exceeds the block", 0xFF, 0, KX_ERR_INVALID_LENGTH, 0},
        {"0 removes nothing", 0x00, 0x55, KX_OK, 16},
        {"16 removes the block", 0x10, 0x10, KX_OK, 0},
        {"other pad bytes are not compared", 0x04, 0x99, KX_OK, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block(16, c.other);
        block[15] = c.last;
        // The one-shot call adds no padding of its own, so the block reaches the context with
        // exactly the chosen last byte.
        const Bytes ct = symmt::kx_crypt(KX_SYMM_AES128, true, true, key, &iv, block);
        // Through update and final ...
        Ctx dec = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_CBC, 1);
        uint8_t out[32];
        uint32_t len = sizeof out;
        ASSERT_EQ(KX_OK, KxSymmCipherUpdate(dec.get(), 0, out, &len, ct.data(), 16));
        // The only block is held back until the final call, where the padding is judged.
        EXPECT_EQ(0u, len);
        len = sizeof out;
        EXPECT_EQ(c.rc, KxSymmCipherFinal(dec.get(), 0, out, &len));
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.plainLen, len);
        }
        // ... and as a whole message.
        len = sizeof out;
        // Reuses the context after the final call, even a failed one. The comparison below needs
        // the original IV, so the update and final before it must not have left a changed one
        // behind.
        EXPECT_EQ(c.rc, KxSymmCipherOperation(dec.get(), 0, out, &len, ct.data(), 16));
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.plainLen, len);
            EXPECT_EQ(0, std::memcmp(out, block.data(), c.plainLen));
        }
    }
}

TEST(SymmCtx, EdgeCases) {
    const Bytes key(16, 1), iv(16, 2), data(64, 0x33);
    uint8_t out[128];
    uint32_t len;

    // Update of zero bytes, null arguments.
    Ctx c = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_CBC, 0);
    len = sizeof out;
    // From here down to the predictor calls, each call has one unacceptable argument. Those made
    // on c must also leave it as it was, because the 19-byte update below uses it again.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data(), 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(nullptr, 1, out, &len, data.data(), 16));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(c.get(), 1, out, nullptr, data.data(), 16));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(c.get(), 1, out, &len, nullptr, 16));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherFinal(nullptr, 1, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherOperation(c.get(), 1, out, &len, data.data(), 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymCipherEncryptGetOutLen(c.get(), nullptr, 1, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymCipherDecryptGetOutLen(nullptr, &len, 1, 0));

    // Encrypt final without padding and 3 held bytes.
    len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data(), 19));
    // 19 bytes give one block and leave 3 held. Had one of the refused 16-byte updates been kept,
    // 35 bytes would be waiting and 32 would come out.
    EXPECT_EQ(16u, len);
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymmCipherFinal(c.get(), 1, out, &len));
    // The predictor reports the same error as the final call. It also shows that the failed final
    // kept the 3 bytes: with nothing held there would be no partial block to refuse.
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymCipherEncryptGetOutLen(c.get(), &len, 0, 1));

    // A query or a short buffer consumes nothing.
    Ctx p = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_CBC, 1);
    len = 0;
    // A null output pointer makes the call a size query: it succeeds whatever len says and stores
    // the space needed. Of 20 bytes, one block of 16 would come out.
    EXPECT_EQ(KX_OK, KxSymmCipherUpdate(p.get(), 1, nullptr, &len, data.data(), 20));
    EXPECT_EQ(16u, len);
    len = 15;
    // One byte short is an error, yet len still receives the size needed, so a caller can retry
    // with a larger buffer.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmCipherUpdate(p.get(), 1, out, &len, data.data(), 20));
    EXPECT_EQ(16u, len);
    len = 0;
    // 5 bytes do not fill a block, so no output space is needed.
    EXPECT_EQ(KX_OK, KxSymmCipherUpdate(p.get(), 1, nullptr, &len, data.data(), 5));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(KX_OK, KxSymCipherEncryptGetOutLen(p.get(), &len, 0, 1));
    EXPECT_EQ(16u, len);  // still nothing held: the final block is padding only

    // Whole message: 32 bytes with padding make 48; the query consumes nothing.
    len = 0;
    EXPECT_EQ(KX_OK, KxSymmCipherOperation(p.get(), 1, nullptr, &len, data.data(), 32));
    // 32 is already a multiple of 16, so the padding is a block of its own.
    EXPECT_EQ(48u, len);
    len = 47;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmCipherOperation(p.get(), 1, out, &len, data.data(), 32));
    EXPECT_EQ(48u, len);
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxSymmCipherOperation(p.get(), 1, out, &len, data.data(), 32));
    EXPECT_EQ(48u, len);
    // Decryption reserves the whole input; a partial block is refused.
    len = 47;
    // Decrypts the 48 bytes just produced, in place. The result would have 32 bytes, but the
    // padding is known only after decryption, so the capacity must cover the full input.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmCipherOperation(p.get(), 0, out, &len, out, 48));
    EXPECT_EQ(48u, len);
    len = sizeof out;
    // 40 is not a multiple of 16, so no padding setting could make it a valid ciphertext.
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymmCipherOperation(p.get(), 0, out, &len, data.data(), 40));

    // Decrypt final: a held partial block is refused.
    Ctx d = make_ctx(KX_SYMM_AES128, key, &iv, KX_SYMM_MODE_ECB, 1);
    len = sizeof out;
    // 7 bytes are less than a block: the update accepts them and holds them, and the final call
    // has to refuse them.
    ASSERT_EQ(KX_OK, KxSymmCipherUpdate(d.get(), 0, out, &len, data.data(), 7));
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymmCipherFinal(d.get(), 0, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymCipherDecryptGetOutLen(d.get(), &len, 0, 1));
}

TEST(SymmCtx, LengthPredictors) {
    const Bytes key(8, 1);
    // held and input are added before the rule applies; final tells whether the prediction is for
    // the last call. The lengths enc and dec count only where the matching result is KX_OK.
    struct Case {
        uint32_t padding, held, input, final;
        uint32_t encRc, enc, decRc, dec;
    };
    // DES (block 8). Held bytes come from a first update of `held` bytes.
    const Case cases[] = {
        {0, 0, 16, 0, KX_OK, 16, KX_OK, 16},
        {1, 0, 16, 0, KX_OK, 16, KX_OK, 8},  // decrypting holds the last block back
        {1, 0, 8, 0, KX_OK, 8, KX_OK, 8},    // one block: not reduced
        {1, 3, 10, 0, KX_OK, 8, KX_OK, 8},
        {0, 3, 10, 1, KX_ERR_INVALID_LENGTH, 0, KX_ERR_INVALID_LENGTH, 0},
        {1, 3, 10, 1, KX_OK, 16, KX_ERR_INVALID_LENGTH, 0},
        {1, 3, 13, 1, KX_OK, 24, KX_OK, 16},
        {0, 0, 24, 1, KX_OK, 24, KX_OK, 24},
    };
    // Traced with padding: held 3 and input 10 make 13, so one block of 8 can come out; as a last
    // call, encryption pads 13 to 16 while decryption refuses the partial block. With 3 and 13,
    // encryption pads 16 to 24, and decryption reserves all 16 because the padding length is not
    // yet known.
    for (const Case& c : cases) {
        SCOPED_TRACE("padding " + std::to_string(c.padding) + " held " + std::to_string(c.held) + " input " +
                     std::to_string(c.input) + " final " + std::to_string(c.final));
        for (bool encrypt : {true, false}) {
            // A new context for each direction, so the held bytes come from this row and this
            // direction alone.
            Ctx ctx = make_ctx(KX_SYMM_DES, key, nullptr, KX_SYMM_MODE_ECB, c.padding);
            uint8_t buf[16] = {};
            uint32_t len = sizeof buf;
            if (c.held > 0) {
                // Every nonzero held count in the table is 3, below the block of 8, so this update
                // stores its bytes and outputs nothing.
                ASSERT_EQ(KX_OK, KxSymmCipherUpdate(ctx.get(), encrypt, buf, &len, buf, c.held));
            }
            // A value no row expects, so a predictor that returned KX_OK without storing a length
            // would be noticed.
            uint32_t out = 0xABCD;
            const uint32_t rc = encrypt ? KxSymCipherEncryptGetOutLen(ctx.get(), &out, c.input, c.final)
                                        : KxSymCipherDecryptGetOutLen(ctx.get(), &out, c.input, c.final);
            EXPECT_EQ(encrypt ? c.encRc : c.decRc, rc) << (encrypt ? "encrypt" : "decrypt");
            if (rc == KX_OK) {
                EXPECT_EQ(encrypt ? c.enc : c.dec, out) << (encrypt ? "encrypt" : "decrypt");
            }
        }
    }
}

TEST(SymmCtx, ChainedIvCarriesIntoTheWholeMessageCall) {
    kxt::Rng rng;
    const Bytes key = rng.bytes(16), iv = rng.bytes(16), a = rng.bytes(48), b = rng.bytes(32);
    Ctx c = make_ctx(KX_SYMM_SM4, key, &iv, KX_SYMM_MODE_CBC, 0);
    uint8_t out[64];
    uint32_t len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherUpdate(c.get(), 1, out, &len, a.data(), 48));
    // In CBC the last ciphertext block is the IV for what follows. The 48-byte update without
    // padding outputs everything, so that block is bytes 32 to 47.
    const Bytes chained(out + 32, out + 48);
    len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherOperation(c.get(), 1, out, &len, b.data(), 32));
    // The reference encrypts b with the chained block as its IV. A whole-message call that started
    // from the IV given at init would not match it.
    EXPECT_EQ(symmt::kx_crypt(KX_SYMM_SM4, true, true, key, &chained, b), Bytes(out, out + len));
    // The whole-message call left the IV alone: a second one is identical.
    uint8_t again[64];
    len = sizeof again;
    ASSERT_EQ(KX_OK, KxSymmCipherOperation(c.get(), 1, again, &len, b.data(), 32));
    EXPECT_EQ(0, std::memcmp(out, again, 32));
}

// A failure of the cipher leaves held bytes and IV as they were.
uint32_t xor_cipher(uint32_t, uint32_t, uint32_t, const uint8_t* key, const uint8_t*, const uint8_t* input,
                    uint32_t inputLen, uint8_t* output, uint32_t* outputLen) {
    // Ignores the mode and the IV and repeats a 16-byte key. The key index restarts at 0 on each
    // call, which lines up with the message position only because the context passes whole 16-byte
    // blocks.
    for (uint32_t i = 0; i < inputLen; ++i) output[i] = input[i] ^ key[i % 16];
    *outputLen = inputLen;
    return KX_OK;
}

// Claims success but reports 8 bytes and writes none. The context has to compare the reported
// length with what it asked for, instead of relying on the return code.
uint32_t short_cipher(uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t,
                      uint8_t*, uint32_t* outputLen) {
    *outputLen = 8;  // less than one block written
    return KX_OK;
}

TEST(SymmCtx, CipherFailuresLeaveTheStateUnchanged) {
    const Bytes key(16, 0x21), iv(16, 0x42), data(40, 0x17);
    // Init succeeds before an implementation is registered for this id; its absence shows only
    // when an update first has a full block to encrypt.
    Ctx c = make_ctx(KX_SYMM_EXT1, key, &iv, KX_SYMM_MODE_CBC, 1);
    uint8_t out[64];
    uint32_t len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data(), 7));  // held only
    len = sizeof out;
    // 7 held + 33 new = 40 bytes, enough to call the cipher, and there is none yet. The same 33
    // bytes are offered again after each failure.
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data() + 7, 33));
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, KX_SYMM_EXTERN_CBC, short_cipher));
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data() + 7, 33));
    // The registration is global and looked up at each use, so a context created earlier picks up
    // the replacement.
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, KX_SYMM_EXTERN_CBC, xor_cipher));
    Bytes ct;
    len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherUpdate(c.get(), 1, out, &len, data.data() + 7, 33));
    // 40 bytes give 32 and leave 8 held. If the two failed updates had kept their input, 106 bytes
    // would be waiting and 96 would come out.
    EXPECT_EQ(32u, len);
    ct.insert(ct.end(), out, out + len);
    len = sizeof out;
    ASSERT_EQ(KX_OK, KxSymmCipherFinal(c.get(), 1, out, &len));
    ct.insert(ct.end(), out, out + len);
    // Removes the global registration so that later tests do not find this cipher in place.
    KxSymmSetExternImpl(KX_SYMM_EXT1, 0, nullptr);
    // The stand-in ignores the IV, so the result is the padded data XOR key.
    const Bytes padded = pkcs7(data, 16);
    ASSERT_EQ(padded.size(), ct.size());
    // The lengths alone would not reveal a lost prefix: without the 7 held bytes, 33 would also
    // give 32. Comparing every byte does.
    for (size_t i = 0; i < ct.size(); ++i) EXPECT_EQ(padded[i] ^ key[i % 16], ct[i]) << i;

    // RC4_40 is accepted at init but no operation reaches a cipher.
    Ctx r = make_ctx(KX_SYMM_RC4_40, Bytes(5, 1), nullptr, KX_SYMM_MODE_ECB, 0);
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmCipherUpdate(r.get(), 1, out, &len, data.data(), 4));
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxSymmCipherFinal(r.get(), 1, out, &len));  // nothing was held
    EXPECT_EQ(0u, len);
}

// Any sequence of calls, directions mixed, buffers exactly as large as the
// caller says: every result stays inside its buffer (ASan checks the bounds).
TEST(SymmCtx, ArbitraryCallSequencesStayInBounds) {
    kxt::Rng rng;
    // RC4_40 is among them because init accepts it while its updates are refused, so the error
    // paths get used as well.
    const uint32_t ids[] = {KX_SYMM_DES, KX_SYMM_AES192, KX_SYMM_SM4, KX_SYMM_RC2_40, KX_SYMM_RC4_40};
    for (int round = 0; round < 40; ++round) {
        const uint32_t id = ids[rng.below(5)];
        uint32_t block = 0, keyLen = 0;
        ASSERT_EQ(KX_OK, KxSymmGetInfo(id, &block, &keyLen));
        const Bytes key = rng.bytes(keyLen), iv = rng.bytes(block);
        Ctx c = make_ctx(id, key, &iv, rng.below(2), rng.below(2));
        for (int step = 0; step < 25; ++step) {
            // Drawn anew for each step, so bytes held by an encrypting call can meet a decrypting
            // one.
            const uint32_t encrypt = rng.below(2);
            const Bytes in = rng.bytes(rng.range(1, 70));
            const uint32_t capacity = rng.range(0, 90);
            // Has exactly the stated capacity, which may be 0, so a write one byte too far leaves
            // the allocation and ASan can report it.
            Bytes out(capacity);
            uint32_t len = capacity;
            // About one call in five passes null and becomes a size query.
            uint8_t* outp = rng.below(5) == 0 ? nullptr : out.data();
            const auto n = static_cast<uint32_t>(in.size());
            uint32_t rc;
            switch (rng.below(3)) {
                case 0:
                    rc = KxSymmCipherUpdate(c.get(), encrypt, outp, &len, in.data(), n);
                    break;
                case 1:
                    rc = KxSymmCipherFinal(c.get(), encrypt, outp, &len);
                    break;
                default:
                    rc = KxSymmCipherOperation(c.get(), encrypt, outp, &len, in.data(), n);
                    break;
            }
            // Which result a random sequence gives is not predicted; it only has to be one of
            // these documented outcomes.
            EXPECT_TRUE(rc == KX_OK || rc == KX_ERR_INVALID_LENGTH || rc == KX_ERR_BUFFER_TOO_SMALL ||
                        rc == KX_ERR_INVALID_PARAMETER)
                << std::hex << rc;
            // After a size query len is the space needed and may exceed capacity, so the bound
            // applies only when a buffer was passed.
            if (rc == KX_OK && outp != nullptr) {
                EXPECT_LE(len, capacity);
            }
        }
    }
}

// Wycheproof AES-CBC with PKCS#5 padding. Valid cases must round-trip.
// Invalid ones carry bad padding: this format's removal reads only the last
// byte, so each must give exactly that rule's outcome, computed here from a
// raw decryption.
TEST(SymmCtx, WycheproofAesCbcPkcs5) {
    const auto doc = kxt::wycheproof("aes_cbc_pkcs5_test.json");
    size_t count = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes key = kxt::unhex(t["key"].get<std::string>());
            const Bytes iv = kxt::unhex(t["iv"].get<std::string>());
            const Bytes msg = kxt::unhex(t["msg"].get<std::string>());
            const Bytes ct = kxt::unhex(t["ct"].get<std::string>());
            // The suite gives no cipher id, so the key length picks it: 16 bytes for AES-128, 24
            // for AES-192, anything else for AES-256.
            const uint32_t id = key.size() == 16   ? KX_SYMM_AES128
                                : key.size() == 24 ? KX_SYMM_AES192
                                                   : KX_SYMM_AES256;
            Ctx c = make_ctx(id, key, &iv, KX_SYMM_MODE_CBC, 1);
            Bytes out(ct.size() + 16);
            uint32_t len = static_cast<uint32_t>(out.size());
            if (t["result"] == "valid") {
                // An empty message has no update (length 0 is refused): the
                // final call alone pads and encrypts it.
                const std::vector<size_t> chunks =
                    msg.empty() ? std::vector<size_t>{} : std::vector<size_t>{msg.size()};
                EXPECT_EQ(kxt::hex(ct), kxt::hex(stream(c.get(), true, msg, chunks, false)));
                if (!msg.empty()) {
                    Ctx whole = make_ctx(id, key, &iv, KX_SYMM_MODE_CBC, 1);
                    ASSERT_EQ(KX_OK, KxSymmCipherOperation(whole.get(), 1, out.data(), &len, msg.data(),
                                                           static_cast<uint32_t>(msg.size())));
                    EXPECT_EQ(kxt::hex(ct), kxt::hex(out.data(), len));
                }
                // Streaming the encryption advanced the IV, so decryption starts from a new
                // context with the test's own IV.
                c = make_ctx(id, key, &iv, KX_SYMM_MODE_CBC, 1);
                EXPECT_EQ(kxt::hex(msg), kxt::hex(stream(c.get(), false, ct, {ct.size()}, false)));
            } else if (ct.empty()) {
                // With no ciphertext there is nothing to decrypt first. iv.data() merely supplies
                // a non-null input pointer, so the zero length is what gets refused; the final
                // call fails because padding removal needs a held block.
                EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                          KxSymmCipherOperation(c.get(), 0, out.data(), &len, iv.data(), 0));
                EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymmCipherFinal(c.get(), 0, out.data(), &len));
            } else {
                // Decrypts without removing padding, so the last byte can be read and the expected
                // outcome derived from it.
                const Bytes raw = symmt::kx_crypt(id, true, false, key, &iv, ct);
                const size_t k = raw.back();
                const uint32_t rc = KxSymmCipherOperation(c.get(), 0, out.data(), &len, ct.data(),
                                                          static_cast<uint32_t>(ct.size()));
                if (k > 16) {
                    EXPECT_EQ(KX_ERR_INVALID_LENGTH, rc);
                } else {
                    ASSERT_EQ(KX_OK, rc);
                    // For k of 0 to 16 the call succeeds and drops k bytes, even where the suite
                    // calls the padding invalid: a 16-byte block ending in 0x04 gives 12 bytes
                    // whatever the three bytes before it are.
                    EXPECT_EQ(kxt::hex(raw.data(), raw.size() - k), kxt::hex(out.data(), len));
                }
            }
            ++count;
        }
    }
    // Compares with the suite's own total, so a group or test the loops failed to visit would show
    // up.
    EXPECT_EQ(doc["numberOfTests"].get<size_t>(), count);
}

}  // namespace
