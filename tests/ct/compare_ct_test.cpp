// Comparisons of secret values: kx::ct_equal and the selection helpers look
// at every byte and branch on none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ct.h"
#include "internal/secure.h"

TEST(ConstantTime, EqualityAndSelection) {
    uint8_t a[32], b[32];
    std::memset(a, 0x5A, sizeof a);
    std::memcpy(b, a, sizeof b);
    b[31] ^= 1;
    kxt::ct::secret(a, sizeof a);
    kxt::ct::secret(b, sizeof b);
    bool same = kx::ct_equal(a, b, sizeof a);
    bool self = kx::ct_equal(a, a, sizeof a);
    uint32_t mask = 0u - static_cast<uint32_t>(a[0] & 1);
    uint32_t pick = kx::ct_select(mask, 7, 9);
    kxt::ct::reveal(&same, sizeof same);
    kxt::ct::reveal(&self, sizeof self);
    kxt::ct::reveal(&pick, sizeof pick);
    EXPECT_FALSE(same);
    EXPECT_TRUE(self);
    EXPECT_EQ(9u, pick);
}
