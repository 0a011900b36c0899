// Base64: published vectors, the capacity rule, unvalidated decoding, and
// agreement with OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock.
#include <kxcommon.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace {

using kxt::Bytes;

std::string encode(const Bytes& data) {
    std::string out((data.size() + 2) / 3 * 4 + 1, 'x');
    const uint32_t n = KxBase64Encode(data.data(), static_cast<int32_t>(data.size()), out.data(),
                                      static_cast<uint32_t>(out.size()));
    EXPECT_EQ(0, out[n]);
    return out.substr(0, n);
}

Bytes decode(const std::string& text) {
    Bytes out((text.size() + 3) / 4 * 3 + 1, 0xEE);
    const uint32_t n = KxBase64Decode(text.c_str(), static_cast<int32_t>(text.size()), out.data());
    EXPECT_LT(n, out.size());
    EXPECT_EQ(0, out[n]) << "terminating zero byte";
    out.resize(n);
    return out;
}

TEST(Base64, Vectors) {
    kxt::VectorFile file("frame/vectors/base64.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        const Bytes data = r.bytes("data");
        const std::string text = r.text("text");
        if (data.empty()) {  // empty input is refused by both directions
            char out[4] = "x";
            EXPECT_EQ(0u, KxBase64Encode(reinterpret_cast<const uint8_t*>(""), 0, out, 4));
            EXPECT_EQ(0u, KxBase64Decode("", 0, reinterpret_cast<uint8_t*>(out)));
            continue;
        }
        EXPECT_EQ(text, encode(data));
        EXPECT_EQ(data, decode(text));
    }
}

TEST(Base64, EncodeCapacity) {
    const uint8_t a[] = {'a'};
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(0u, KxBase64Encode(a, 1, out, 4));  // "YQ==" fits, its terminator does not
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ('x', out[1]);
    EXPECT_EQ(4u, KxBase64Encode(a, 1, out, 5));
    EXPECT_STREQ("YQ==", out);
    EXPECT_EQ(0u, KxBase64Encode(nullptr, 1, out, 8));
    EXPECT_EQ(0u, KxBase64Encode(a, -1, out, 8));
    EXPECT_EQ(0u, KxBase64Encode(a, 1, nullptr, 8));
    EXPECT_EQ(0u, KxBase64Encode(a, 1, out, 0));
}

TEST(Base64, DecodeWithoutValidation) {
    EXPECT_EQ(kxt::bytes_of("abc"), decode("YWJj"));
    EXPECT_EQ(kxt::bytes_of("a"), decode("YQ=="));
    EXPECT_EQ(kxt::bytes_of("a"), decode("YQ"));  // padding may be left out
    EXPECT_EQ(kxt::bytes_of("ab"), decode("YWI"));
    EXPECT_EQ(Bytes{}, decode("Y"));             // one character gives nothing
    EXPECT_EQ(6u, decode("Y=JjYWJj").size());    // '=' before the final group is just a digit
    EXPECT_EQ(1u, decode("YQ=j").size());        // a third '=' ends the final group
    EXPECT_EQ(6u, decode("YW\nJjYWJj").size());  // a line break yields bits like any digit
    uint8_t out[4];
    EXPECT_EQ(0u, KxBase64Decode(nullptr, 4, out));
    EXPECT_EQ(0u, KxBase64Decode("YWJj", 0, out));
    EXPECT_EQ(0u, KxBase64Decode("YWJj", -4, out));
    EXPECT_EQ(0u, KxBase64Decode("YWJj", 4, nullptr));
}

TEST(Base64, AgreesWithOpenSsl) {
    kxt::Rng rng;
    for (size_t len = 1; len <= 300; ++len) {
        const Bytes data = rng.bytes(len);
        std::string ref((len + 2) / 3 * 4 + 1, '\0');
        const int refLen =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ref.data()), data.data(), static_cast<int>(len));
        ref.resize(static_cast<size_t>(refLen));
        const std::string text = encode(data);
        ASSERT_EQ(ref, text) << "length " << len;

        // EVP_DecodeBlock keeps the zero bytes the padding stands for; drop them.
        Bytes refBytes(text.size() / 4 * 3);
        const int n = EVP_DecodeBlock(refBytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        ASSERT_GE(n, 0);
        refBytes.resize(static_cast<size_t>(n) - (len % 3 == 0 ? 0 : 3 - len % 3));
        ASSERT_EQ(refBytes, decode(text)) << "length " << len;
        ASSERT_EQ(data, refBytes);
    }
}

TEST(Base64, ArbitraryTextNeverWritesPastTheBound) {
    kxt::Rng rng;
    for (int round = 0; round < 500; ++round) {
        const Bytes junk = rng.bytes(rng.range(1, 40));
        decode(std::string(junk.begin(), junk.end()));  // bounds checked by decode() and ASan
    }
}

}  // namespace
