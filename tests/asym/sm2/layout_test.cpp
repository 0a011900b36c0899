// The streaming-encryption state: its layout in C++ (layout_c.c checks it
// in C), and the running SM3 inside it is the digest engine's.
#include <cstddef>
#include <type_traits>

#include "sm2_test.h"

extern "C" size_t kxt_sm2_state_size(void);

namespace {

static_assert(sizeof(KX_SM2_ENC_STATE) == 176);
static_assert(offsetof(KX_SM2_ENC_STATE, ct) == 68);
static_assert(offsetof(KX_SM2_ENC_STATE, hash.block) == 72);
static_assert(offsetof(KX_SM2_ENC_STATE, hash.blockLen) == 136);
static_assert(offsetof(KX_SM2_ENC_STATE, hash.blockCount) == 140);
static_assert(offsetof(KX_SM2_ENC_STATE, hash.v) == 144);
static_assert(std::is_trivially_copyable_v<KX_SM2_ENC_STATE>);

TEST(Sm2State, LayoutAndRunningDigest) {
    EXPECT_EQ(sizeof(KX_SM2_ENC_STATE), kxt_sm2_state_size());
    // After C1 and 64 + 64 message bytes the SM3 state holds x2 and two
    // blocks: the chaining value is the exported mid-state of SM3 over
    // x2 || message[0..96), the last 32 bytes wait in the block buffer.
    const sm2t::Pair p = sm2t::generate();
    kxt::Rng rng;
    const kxt::Bytes msg = rng.bytes(128);
    KX_SM2_ENC_STATE st{};
    uint8_t out[256];
    uint32_t len = sizeof out;
    ASSERT_EQ(KX_OK, KxSm2EncEx(p.x.data(), p.y.data(), 0, &st, msg.data(), 128, out, &len));
    EXPECT_EQ(32u, st.hash.blockLen);
    EXPECT_EQ(2u, st.hash.blockCount);
    EXPECT_EQ(0, std::memcmp(st.hash.block, msg.data() + 96, 32));
    KX_HASH_CTX* h = nullptr;
    ASSERT_EQ(KX_OK, KxHashInit(&h, nullptr, KX_HASH_SM3));
    ASSERT_EQ(KX_OK, KxHashUpdate(h, st.x2, 32));
    ASSERT_EQ(KX_OK, KxHashUpdate(h, msg.data(), 96));
    uint8_t mid[32];
    uint32_t midLen = 0;
    ASSERT_EQ(KX_OK, KxHashGetMidValue(h, mid, &midLen));
    KxHashRelease(h);
    EXPECT_EQ(128u, midLen);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kx::load_be32(mid + 4 * i), st.hash.v[i]) << i;
}

}  // namespace
