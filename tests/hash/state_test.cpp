// Intermediate state: export, import, the state layouts, and what a context
// holds after Final.
#include <kxcommon.h>

#include <cstring>

#include "algorithms.h"
#include "internal/holder.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hash::alg;
using kxt::hash::digest_ctx;

// Exports hash states in mid-message, carries on from them and compares the result with the digest
// of a message that models what was really hashed. Ctx owns one context, releases it at the end
// and expects KX_OK from the calls it wraps, so the tests can read as plain update, mid and final
// steps. The order of these steps matters: exporting can change what a context goes on to compute,
// and Final leaves a state that depends on the algorithm. The last test covers KX_HASH_RAW, which
// stores a value and hashes nothing.
struct Ctx : kx::Holder<KX_HASH_CTX, KxHashRelease> {
    explicit Ctx(uint32_t id, const void* initial = nullptr) {
        // The Holder base is already constructed here, so out() can be used. EXPECT, since gtest's
        // ASSERT macros can't be used in a constructor.
        EXPECT_EQ(KX_OK, KxHashInit(out(), initial, id));
    }
    // Feeds the bytes from from up to but not including to, clipped to the size of b. An empty
    // range makes no call, because an empty vector may have a null pointer and KxHashUpdate
    // refuses null even with length 0.
    void update(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
        to = std::min(to, b.size());
        if (to > from) {
            // A failure here leaves only this helper, and the calling test runs on.
            ASSERT_EQ(KX_OK, KxHashUpdate(get(), b.data() + from, static_cast<uint32_t>(to - from)));
        }
    }
    // The id only sizes the buffer, so it has to be the one the context was made with. Otherwise
    // KxHashFinal could write past the end.
    Bytes final(uint32_t id) {
        Bytes out(alg(id).digest);
        EXPECT_EQ(KX_OK, KxHashFinal(get(), out.data()));
        return out;
    }
    // The id must match the context, as it sizes the buffer for the exported state. len receives
    // the number of bytes the state accounts for and may be left null.
    Bytes mid(uint32_t id, uint32_t* len = nullptr) {
        Bytes out(alg(id).state);
        EXPECT_EQ(KX_OK, KxHashGetMidValue(get(), out.data(), len));
        return out;
    }
};

enum class Resume {
    kSameContext,  // continue in the context that exported
    kSetMid,       // a fresh context, KxHashSetMidValue(state, mid length)
    kInitState,    // a fresh context, KxHashInit(state): the count restarts at zero
};
enum class Effect {
    kExact,    // the digest of the whole message
    kZeros,    // the unfinished block's bytes hashed as zeros
    kDropped,  // the unfinished block's bytes left out
    kDiffers,  // not the digest of the message
};

struct MidCase {
    const char* name;
    uint32_t id;
    size_t exportAt;
    // Length the export should report. It is below exportAt for SM3, which counts whole blocks
    // only: 64 after 70 bytes.
    uint32_t mid;
    Resume resume;
    Effect effect;
};

TEST(MidState, ExportAndContinue) {
    const MidCase cases[] = {
        {"SHA-256 at 128, elsewhere", KX_HASH_SHA256, 128, 128, Resume::kSetMid, Effect::kExact},
        {"SM3 at 128, elsewhere", KX_HASH_SM3, 128, 128, Resume::kSetMid, Effect::kExact},
        {"RIPEMD-160 at 128, elsewhere", KX_HASH_RIPEMD160, 128, 128, Resume::kSetMid, Effect::kExact},
        {"MD5 at 192, elsewhere", KX_HASH_MD5, 192, 192, Resume::kSetMid, Effect::kExact},
        {"SHA-1 at 128, elsewhere", KX_HASH_SHA1, 128, 128, Resume::kSetMid, Effect::kExact},
        {"SHA-384 at 128, elsewhere", KX_HASH_SHA384, 128, 128, Resume::kSetMid, Effect::kExact},
        {"SHA-512 at 256, elsewhere", KX_HASH_SHA512, 256, 256, Resume::kSetMid, Effect::kExact},
        {"SHA3-256 at 7, elsewhere", KX_HASH_SHA3_256, 7, 7, Resume::kSetMid, Effect::kExact},
        {"SHA3-512 at 100 (past a rate block)", KX_HASH_SHA3_512, 100, 100, Resume::kSetMid, Effect::kExact},
        {"Keccak-256 at 141", KX_HASH_KECCAK256, 141, 141, Resume::kSetMid, Effect::kExact},
        {"SHA3-256 at 70, same context", KX_HASH_SHA3_256, 70, 70, Resume::kSameContext, Effect::kExact},
        {"SHA-256 at 70, same context", KX_HASH_SHA256, 70, 70, Resume::kSameContext, Effect::kZeros},
        {"SHA-256 at 70, elsewhere", KX_HASH_SHA256, 70, 70, Resume::kSetMid, Effect::kZeros},
        {"MD5 at 70, same context", KX_HASH_MD5, 70, 70, Resume::kSameContext, Effect::kZeros},
        {"RIPEMD-160 at 70, same context", KX_HASH_RIPEMD160, 70, 70, Resume::kSameContext, Effect::kZeros},
        {"SHA-512 at 200, same context", KX_HASH_SHA512, 200, 200, Resume::kSameContext, Effect::kZeros},
        {"SM3 at 70, same context", KX_HASH_SM3, 70, 64, Resume::kSameContext, Effect::kDropped},
        {"SM3 at 70, elsewhere", KX_HASH_SM3, 70, 64, Resume::kSetMid, Effect::kDropped},
        {"SHA-1 at 128 through Init", KX_HASH_SHA1, 128, 128, Resume::kInitState, Effect::kDiffers},
    };
    kxt::Rng rng;
    // Longer than the largest exportAt, 256, so there is input left to hash after every export.
    const Bytes msg = rng.bytes(300);
    for (const MidCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx first(c.id);
        first.update(msg, 0, c.exportAt);
        // Preset to a value no case expects, so a length that was never stored shows up.
        uint32_t mid = 0xFFFFFFFF;
        const Bytes state = first.mid(c.id, &mid);
        EXPECT_EQ(c.mid, mid);

        Bytes digest;
        // Running on in the exporting context shows whether the export disturbed it. For SHA-256
        // at 70 bytes it did, and the effect is the same as in a fresh context.
        if (c.resume == Resume::kSameContext) {
            first.update(msg, c.exportAt);
            digest = first.final(c.id);
        } else {
            // Going through Init restores the chaining value but not the count. For SHA-1 at 128
            // the final padding then encodes 300 - 128 = 172 bytes instead of 300, hence a
            // different digest.
            Ctx second(c.id, c.resume == Resume::kInitState ? state.data() : nullptr);
            if (c.resume == Resume::kSetMid) {
                ASSERT_EQ(KX_OK, KxHashSetMidValue(second.get(), state.data(), mid));
            }
            // Goes on at exportAt, not at mid. For SM3 at 70 the bytes 64 to 69 are therefore
            // never fed again, which is why they drop out.
            second.update(msg, c.exportAt);
            digest = second.final(c.id);
        }

        // Start of the unfinished block: 70 - 70 % 64 = 64, or 200 - 200 % 128 = 128 for SHA-512.
        // On a block boundary it equals exportAt and the range below is empty.
        const size_t blockStart = c.exportAt - c.exportAt % alg(c.id).block;
        Bytes model = msg;
        // Zeroing keeps the message at 300 bytes, as the count still includes the lost bytes.
        // Dropping shortens it, for SM3 at 70 to 294 bytes, and so changes the encoded length too.
        if (c.effect == Effect::kZeros)
            std::fill(model.begin() + blockStart, model.begin() + c.exportAt, 0);
        else if (c.effect == Effect::kDropped)
            model.erase(model.begin() + blockStart, model.begin() + c.exportAt);
        if (c.effect == Effect::kDiffers)
            EXPECT_NE(kxt::hex(digest_ctx(c.id, msg)), kxt::hex(digest));
        else
            EXPECT_EQ(kxt::hex(digest_ctx(c.id, model)), kxt::hex(digest));
    }
}

// The exported bytes are the chaining value in digest byte order: after a
// message padded by hand, the state is the digest (SHA-384: its first 48
// bytes). A sponge exports its state string: bytes absorbed before the first
// permutation read back unchanged.
TEST(MidState, LayoutIsTheDigestByteOrder) {
    kxt::Rng rng;
    for (uint32_t id : {KX_HASH_MD5, KX_HASH_SHA1, KX_HASH_SHA256, KX_HASH_SHA384, KX_HASH_SHA512,
                        KX_HASH_SM3, KX_HASH_RIPEMD160}) {
        const auto& a = alg(id);
        SCOPED_TRACE(a.vectors);
        const Bytes msg = rng.bytes(50);
        const bool littleEndian = id == KX_HASH_MD5 || id == KX_HASH_RIPEMD160;
        // Hashes with a 128-byte block end their padding with a 16-byte bit length, the others
        // with 8 bytes.
        const size_t lenBytes = a.block == 128 ? 16 : 8;
        Bytes padded = msg;
        // The 50 bytes become 51 here, zeros take them to 56 and the length field to 64. With a
        // 128-byte block the steps are 51, 112 and 128. Either way it is one whole block, so
        // nothing stays buffered.
        padded.push_back(0x80);
        while (padded.size() % a.block != a.block - lenBytes) padded.push_back(0);
        for (size_t i = 0; i < lenBytes; ++i) {
            // shift is the significance of the byte. 50 bytes are 400 bits, 0x190, so the field
            // ends in 01 90 big-endian and starts with 90 01 little-endian.
            const size_t shift = littleEndian ? i : lenBytes - 1 - i;
            // Above the eighth byte a zero is written directly, since shifting a 64-bit value by
            // 64 or more is undefined.
            padded.push_back(shift < 8 ? static_cast<uint8_t>((msg.size() * 8) >> (8 * shift)) : 0);
        }
        Ctx ctx(id);
        ctx.update(padded);
        // Exported without Final, which would append a second padding.
        const Bytes state = ctx.mid(id);
        EXPECT_EQ(kxt::hex(digest_ctx(id, msg)), kxt::hex(state.data(), a.digest));
    }
    for (uint32_t id : {KX_HASH_SHA3_224, KX_HASH_SHA3_512, KX_HASH_KECCAK256}) {
        // One byte short of a block, so no permutation has mixed the state yet.
        const Bytes msg = rng.bytes(alg(id).block - 1);
        Ctx ctx(id);
        ctx.update(msg);
        uint32_t mid = 0;
        const Bytes state = ctx.mid(id, &mid);
        EXPECT_EQ(msg.size(), mid);
        EXPECT_EQ(kxt::hex(msg), kxt::hex(state.data(), msg.size()));
        // The state starts as zeros and input is XORed in, so the bytes after the message are
        // still zero.
        EXPECT_EQ(0, KxMemCmpValue(state.data() + msg.size(), 0, static_cast<uint32_t>(200 - msg.size())));
    }
}

TEST(MidState, FreshStateIsTheInitialValue) {
    // MD5 and SHA-1 start from the same first four words, but the strings differ: 0x67452301 reads
    // 01234567 in MD5's little-endian order and 67452301 in SHA-1's.
    const struct {
        uint32_t id;
        const char* state;
    } cases[] = {
        {KX_HASH_MD5, "0123456789ABCDEFFEDCBA9876543210"},
        {KX_HASH_RIPEMD160, "0123456789ABCDEFFEDCBA9876543210F0E1D2C3"},
        {KX_HASH_SHA1, "67452301EFCDAB8998BADCFE10325476C3D2E1F0"},
        {KX_HASH_SM3, "7380166F4914B2B9172442D7DA8A0600A96F30BC163138AAE38DEE4DB0FB0E4E"},
        {KX_HASH_SHA384,
         "CBBB9D5DC1059ED8629A292A367CD5079159015A3070DD17152FECD8F70E593967332667FFC00B318EB44A8768581511"
         "DB0C2E0D64F98FA747B5481DBEFA4FA4"},
    };
    for (const auto& c : cases) {
        Ctx ctx(c.id);
        // Not zero, so the check below proves that the export stores a length of 0.
        uint32_t mid = 1;
        EXPECT_EQ(c.state, kxt::hex(ctx.mid(c.id, &mid)));
        EXPECT_EQ(0u, mid);
    }
}

// A sponge state carries no domain: a state absorbed as SHA3-256 finishes as
// Keccak-256 when imported there, and an imported context takes the rate of
// its own identifier.
TEST(MidState, SpongeImportTakesItsIdentifiersParameters) {
    kxt::Rng rng;
    const Bytes msg = rng.bytes(200);
    Ctx sha3(KX_HASH_SHA3_256);
    sha3.update(msg, 0, 30);
    uint32_t mid = 0;
    const Bytes state = sha3.mid(KX_HASH_SHA3_256, &mid);

    Ctx keccak(KX_HASH_KECCAK256);
    // Both have a rate of 136 bytes and differ only in the padding byte added at the end, so the
    // state of the first 30 bytes fits either one.
    ASSERT_EQ(KX_OK, KxHashSetMidValue(keccak.get(), state.data(), mid));
    keccak.update(msg, 30);
    EXPECT_EQ(kxt::hex(digest_ctx(KX_HASH_KECCAK256, msg)), kxt::hex(keccak.final(KX_HASH_KECCAK256)));

    // Init from a state: count at zero, same digest as importing with length 0.
    Ctx a(KX_HASH_SHA3_384, state.data()), b(KX_HASH_SHA3_384);
    // Length 0 makes absorption start at the first byte of the state string, although the state
    // already holds 30 message bytes. That is why the whole msg is fed to both contexts below.
    ASSERT_EQ(KX_OK, KxHashSetMidValue(b.get(), state.data(), 0));
    a.update(msg);
    b.update(msg);
    EXPECT_EQ(kxt::hex(b.final(KX_HASH_SHA3_384)), kxt::hex(a.final(KX_HASH_SHA3_384)));
}

TEST(Lifecycle, AfterFinal) {
    kxt::Rng rng;
    const Bytes msg = rng.bytes(100);
    // SHA-1 and SHA-2 start over: a second Final is the empty message's digest,
    // and a new message hashes correctly.
    for (uint32_t id : {KX_HASH_SHA1, KX_HASH_SHA256, KX_HASH_SHA384, KX_HASH_SHA512}) {
        Ctx ctx(id);
        ctx.update(msg);
        EXPECT_EQ(kxt::hex(digest_ctx(id, msg)), kxt::hex(ctx.final(id)));
        // No update came in between, so this shows that Final itself reset the context.
        EXPECT_EQ(kxt::hex(digest_ctx(id, {})), kxt::hex(ctx.final(id)));
        ctx.update(msg);
        EXPECT_EQ(kxt::hex(digest_ctx(id, msg)), kxt::hex(ctx.final(id)));
    }
    // MD5 and RIPEMD-160 are zeroed.
    for (uint32_t id : {KX_HASH_MD5, KX_HASH_RIPEMD160}) {
        Ctx ctx(id);
        ctx.update(msg);
        // Called only for its effect on the context; the digest isn't needed.
        ctx.final(id);
        uint32_t mid = 1;
        const Bytes state = ctx.mid(id, &mid);
        EXPECT_EQ(0u, mid);
        EXPECT_EQ(0, KxMemCmpValue(state.data(), 0, static_cast<uint32_t>(state.size())));
    }
    // SM3 and the sponges keep their final state: SM3's is the digest with the
    // padded length as mid length; a sponge's state string begins with it.
    {
        Ctx ctx(KX_HASH_SM3);
        ctx.update(msg);
        const Bytes digest = ctx.final(KX_HASH_SM3);
        uint32_t mid = 0;
        EXPECT_EQ(kxt::hex(digest), kxt::hex(ctx.mid(KX_HASH_SM3, &mid)));
        // 100 message bytes, the 0x80 byte and the 8-byte length make 109, which the padding
        // rounds up to two blocks, 128.
        EXPECT_EQ(128u, mid);
    }
    for (uint32_t id : {KX_HASH_SHA3_256, KX_HASH_KECCAK512}) {
        Ctx ctx(id);
        ctx.update(msg);
        const Bytes digest = ctx.final(id);
        // The temporary returned by mid lives until the end of the full expression, so its data
        // pointer is still valid inside hex.
        EXPECT_EQ(kxt::hex(digest), kxt::hex(ctx.mid(id).data(), digest.size()));
    }
}

// Follows one stored value through reading, a short buffer, a refused replacement and an accepted
// one. The steps build on each other, as later checks expect the value left by earlier ones.
TEST(RawHolder, HoldsAValue) {
    Ctx ctx(KX_HASH_RAW, "ignored initial state");
    // Preset to values other than the expected ones, so an output that isn't written fails the
    // checks.
    uint32_t block = 0, state = 1, digest = 1;
    ASSERT_EQ(KX_OK, KxHashGetInfo(ctx.get(), &block, &state, &digest));
    EXPECT_EQ(64u, block);
    EXPECT_EQ(0u, state);
    EXPECT_EQ(0u, digest);

    const Bytes value = kxt::Rng().bytes(20);
    // The stored length then serves as both state size and digest size.
    ASSERT_EQ(KX_OK, KxHashSetMidValue(ctx.get(), value.data(), 20));
    ASSERT_EQ(KX_OK, KxHashGetInfo(ctx.get(), &block, &state, &digest));
    EXPECT_EQ(64u, block);
    EXPECT_EQ(20u, state);
    EXPECT_EQ(20u, digest);

    uint8_t out[32] = {};
    // For KX_HASH_RAW the length is capacity on the way in and size on the way out. 19 is one byte
    // short, so the call fails, reports 20 and leaves out untouched.
    uint32_t len = 19;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxHashGetMidValue(ctx.get(), out, &len));
    EXPECT_EQ(20u, len);
    EXPECT_EQ(0, KxMemCmpValue(out, 0, sizeof out));
    // With no length pointer there is no capacity to check against, so the call is refused.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetMidValue(ctx.get(), out, nullptr));
    // Set again before each read, because the previous call replaced the capacity with the value's
    // size.
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxHashGetMidValue(ctx.get(), out, &len));
    EXPECT_EQ(20u, len);
    EXPECT_EQ(kxt::hex(value), kxt::hex(out, 20));

    // Too long: refused, value kept. 716 bytes fit.
    const Bytes big(717, 0xAB);
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxHashSetMidValue(ctx.get(), big.data(), 717));
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxHashGetMidValue(ctx.get(), out, &len));
    EXPECT_EQ(kxt::hex(value), kxt::hex(out, len));
    EXPECT_EQ(KX_OK, KxHashSetMidValue(ctx.get(), big.data(), 716));
    ASSERT_EQ(KX_OK, KxHashGetInfo(ctx.get(), nullptr, nullptr, &digest));
    EXPECT_EQ(716u, digest);

    // No engine: zero-length updates pass, everything else is refused.
    EXPECT_EQ(KX_OK, KxHashUpdate(ctx.get(), out, 0));
    // Still refused although the context now holds a value: storing one doesn't make it able to
    // hash.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashUpdate(ctx.get(), out, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashFinal(ctx.get(), out));
}

}  // namespace
