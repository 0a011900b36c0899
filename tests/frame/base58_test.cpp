// Base58: published vectors, leading zeros, the capacity bound, and
// agreement with a conversion done with OpenSSL big numbers.
#include <kxcommon.h>

#include <openssl/bn.h>

#include <algorithm>
#include <string>

#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kxt::Bytes;

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Gives the capacity to offer the encoder: one character per leading zero, 138/100 per remaining
// byte (log 256 / log 58 is about 1.366), and 2 for rounding and the terminator. Ten nonzero bytes
// give 13 + 2 = 15.
uint32_t bound(const Bytes& d) {
    uint32_t z = 0;
    while (z < d.size() && d[z] == 0) ++z;
    return z + static_cast<uint32_t>((d.size() - z) * 138 / 100) + 2;
}

// Offers exactly the bound, so each use also checks that this capacity is accepted. The returned
// length counts the terminator, which is cut off.
std::string encode(const Bytes& data) {
    std::string out(bound(data), 'x');
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(KX_OK, KxBase58Encode(data.data(), static_cast<uint32_t>(data.size()), out.data(), &len));
    EXPECT_GE(len, 1u);
    EXPECT_EQ(0, out[len - 1]);
    out.resize(len - 1);
    return out;
}

// BN_div_word divides in place and returns the remainder, so digits arrive lowest first and the
// string is reversed at the end. For {0, 0, 1} it collects "2", then "11", and returns "112".
std::string reference(const Bytes& data) {
    auto n = kx::ossl::new_bn();
    BN_bin2bn(data.data(), static_cast<int>(data.size()), n.get());
    std::string s;
    while (!BN_is_zero(n.get())) s += kAlphabet[BN_div_word(n.get(), 58)];
    for (size_t i = 0; i < data.size() && data[i] == 0; ++i) s += '1';
    std::reverse(s.begin(), s.end());
    return s;
}

TEST(Base58, Vectors) {
    kxt::VectorFile file("frame/vectors/base58.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        const Bytes data = r.bytes("data");
        const std::string text = r.text("text");
        if (data.empty()) {
            uint32_t len = 8;
            char out[8];
            EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                      KxBase58Encode(reinterpret_cast<const uint8_t*>(""), 0, out, &len));
            continue;
        }
        EXPECT_EQ(text, encode(data));
    }
}

TEST(Base58, CapacityBound) {
    const Bytes data = {0, 0, 1};
    char out[8];
    // z = 2, s = 2: the bound is 5 although "112" and its terminator take 4.
    uint32_t len = 4;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxBase58Encode(data.data(), 3, out, &len));
    EXPECT_EQ(4u, len) << "the length is not changed";
    // Capacity is judged before the pointer: a null buffer with length 0 reports "too small", and
    // only a sufficient length of 5 makes the null itself the error.
    len = 0;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxBase58Encode(data.data(), 3, nullptr, &len));
    len = 5;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxBase58Encode(data.data(), 3, nullptr, &len));
    EXPECT_EQ(KX_OK, KxBase58Encode(data.data(), 3, out, &len));
    EXPECT_EQ(4u, len);
    EXPECT_STREQ("112", out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxBase58Encode(data.data(), 3, out, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxBase58Encode(nullptr, 3, out, &len));
}

TEST(Base58, AgreesWithBigNumberConversion) {
    kxt::Rng rng;
    for (int round = 0; round < 300; ++round) {
        Bytes data = rng.bytes(rng.range(1, 120));
        for (uint32_t z = rng.below(4); z > 0 && z <= data.size(); --z) data[z - 1] = 0;  // leading zeros
        // For all-zero data the number is 0, so the expected text consists of '1' characters
        // alone.
        if (rng.below(10) == 0) data.assign(data.size(), 0);
        ASSERT_EQ(reference(data), encode(data)) << kxt::hex(data);
    }
    const Bytes big = rng.bytes(1000);
    EXPECT_EQ(reference(big), encode(big));
}

}  // namespace
