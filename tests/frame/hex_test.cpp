// Hexadecimal text <-> bytes: lenient and strict parsing, writing, length rules.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace {

using kxt::Bytes;

// The result has one byte for each pair of characters, rounded up, and the return value is that
// count. "abc" gives AB and then C with an empty low nibble, C0, so 2 is returned. "0G1" gives 00
// and 10, because the G counts as 0 and is not skipped.
TEST(Asc2Hex, Lenient) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"abc", "ABC0"},  // a lone final digit is the high nibble
        {"zz", "00"},     // non-digits count as 0
        {"0G1", "0010"}, {"DEADbeef", "DEADBEEF"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[8];
        // The 0xEE fill makes a write past the result visible: the byte just after the expected
        // ones must still hold it.
        std::memset(out, 0xEE, sizeof out);
        const Bytes want = kxt::unhex(c.bytes);
        EXPECT_EQ(want.size(), KxAsc2Hex(c.text, out));
        EXPECT_EQ(kxt::hex(want), kxt::hex(out, want.size()));
        EXPECT_EQ(0xEE, out[want.size()]);
    }
    uint8_t out[1];
    EXPECT_EQ(0u, KxAsc2Hex(nullptr, out));
}

// One row of the strict parser's table, run through both the narrow and the wide function. When
// withOutLen is false a null length pointer is passed, and capacity and storedLen play no part.
struct StrictCase {
    const char* name;
    const char* text;
    // -1 takes the text up to its terminator. Other negative values are refused, as the row with
    // -2 shows.
    int32_t length;
    bool withOutLen;
    uint32_t capacity;
    uint32_t rc;
    // Holds the bytes written on success, the bytes needed when the capacity is too small, or the
    // good bytes before a bad pair. An odd or invalid length leaves the caller's value alone,
    // which is why those rows expect the starting 8.
    uint32_t storedLen;
    const char* written;  // bytes expected at the start of out
};

// "12345x" has an even length, so parsing starts: 12 and 34 are stored, 5x fails, and the length
// becomes 2. "123" is refused before any pair is read. With "12" and length 4, the second pair
// begins at the terminator, which is no digit, so one byte is reported.
TEST(AscToHex, StrictTable) {
    const StrictCase cases[] = {
        {"whole text", "0aFf", -1, true, 8, KX_OK, 2, "0AFF"},
        {"explicit length", "0aFfzz", 4, true, 2, KX_OK, 2, "0AFF"},
        {"without outLen", "1234", -1, false, 0, KX_OK, 0, "1234"},
        {"empty", "", -1, true, 0, KX_OK, 0, ""},
        {"non-digit pair", "0G", -1, true, 8, KX_ERR_INVALID_DATA, 0, ""},
        {"odd length before anything", "123", -1, true, 8, KX_ERR_INVALID_DATA, 8, ""},
        {"bytes before bad pair kept", "12345x", -1, true, 8, KX_ERR_INVALID_DATA, 2, "1234"},
        {"terminator inside length", "12", 4, true, 8, KX_ERR_INVALID_DATA, 1, "12"},
        {"capacity below length / 2", "123456", -1, true, 2, KX_ERR_BUFFER_TOO_SMALL, 3, ""},
        {"bad length", "12", -2, true, 8, KX_ERR_INVALID_PARAMETER, 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes want = kxt::unhex(c.written);
        uint8_t out[8];
        uint32_t len = c.capacity;
        EXPECT_EQ(c.rc, KxAscToHexA(c.text, c.length, out, c.withOutLen ? &len : nullptr));
        if (c.withOutLen) {
            EXPECT_EQ(c.storedLen, len);
        }
        // Only the expected leading bytes are compared, as out is not initialised and the rest of
        // it has no defined content.
        EXPECT_EQ(kxt::hex(want), kxt::hex(out, want.size()));

        const std::u16string w(c.text, c.text + std::strlen(c.text));
        // The narrow call may have overwritten len, so the capacity has to be loaded again before
        // the wide call.
        len = c.capacity;
        EXPECT_EQ(c.rc, KxAscToHexW(w.c_str(), c.length, out, c.withOutLen ? &len : nullptr));
        if (c.withOutLen) {
            EXPECT_EQ(c.storedLen, len);
        }
        EXPECT_EQ(kxt::hex(want), kxt::hex(out, want.size()));
    }
}

TEST(AscToHex, NullBufferAndWideDigits) {
    uint32_t len = 0;
    // Capacity is tested before the buffer: capacity 0 and no buffer asks for the length.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAscToHexA("abcd", -1, nullptr, &len));
    EXPECT_EQ(2u, len);
    // The previous call left 2 in len, which is enough for "abcd". The capacity test now passes
    // and the missing buffer is what gets reported, so these two calls depend on their order.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAscToHexA("abcd", -1, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAscToHexA("abcd", -1, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAscToHexA(nullptr, -1, nullptr, &len));

    // A code unit above 0xFF is no digit, even when its low byte is one.
    uint8_t out[2];
    // The low byte of 0x0131 is 0x31, the digit 1. A parser that narrowed the units first would
    // read "11" and accept it.
    const KX_WCHAR text[] = {0x0131, u'1', 0};
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAscToHexW(text, -1, out, nullptr));
    const KX_WCHAR ok[] = {u'f', u'F', 0};
    EXPECT_EQ(KX_OK, KxAscToHexW(ok, -1, out, nullptr));
    EXPECT_EQ(0xFF, out[0]);
}

// An empty text measured with -1 counts as hexadecimal, but an explicit length of 0 does not.
// Length 3 on "12" takes in the terminator, which fails as a non-digit, while length 2 on "12zz"
// never reaches the z.
TEST(IsHexString, Table) {
    struct Case {
        const char* text;
        int32_t length;
        uint32_t expected;
    };
    const Case cases[] = {
        {"09afAF", -1, 1}, {"", -1, 1},  {"0x1", -1, 0}, {"12 ", -1, 0},
        {"12zz", 2, 1},    {"12", 3, 0}, {"12", 0, 0},   {"1", -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.length);
        EXPECT_EQ(c.expected, KxIsHexrStringA(c.text, c.length));
        const std::u16string w(c.text, c.text + std::strlen(c.text) + 1);
        EXPECT_EQ(c.expected, KxIsHexStringW(w.c_str(), c.length));
    }
    EXPECT_EQ(0u, KxIsHexrStringA(nullptr, -1));
    EXPECT_EQ(0u, KxIsHexStringW(nullptr, -1));
}

// The return value counts digits without the terminator, so 4 bytes give 8. The terminator is
// written even when there are no digits.
TEST(Hex2Asc, Writing) {
    const Bytes data = kxt::unhex("00 00 01 FF");
    char out[16];
    EXPECT_EQ(8u, KxHex2Asc(data.data(), 4, out));
    EXPECT_STREQ("000001FF", out);
    EXPECT_EQ(4u, KxHex2AscNoZeroLeading(data.data(), 4, out));
    EXPECT_STREQ("01FF", out);  // whole zero bytes are skipped, not nibbles
    // Both bytes are zero, so nothing is left to print. The buffer still held "01FF", so the empty
    // string shows that a terminator was stored.
    EXPECT_EQ(0u, KxHex2AscNoZeroLeading(data.data(), 2, out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0u, KxHex2Asc(data.data(), 0, out));
    EXPECT_STREQ("", out);
}

// Here the length includes the terminator: 2 bytes need 2 * 2 + 1 = 5. A capacity of 4 fails but
// stores 5, and the next call succeeds with that stored value.
TEST(HexToAsc, LengthRules) {
    const Bytes data = kxt::unhex("A1B2");
    char out[8];
    uint32_t len = 4;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxHexToAscA(data.data(), 2, out, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(KX_OK, KxHexToAscA(data.data(), 2, out, &len));
    EXPECT_EQ(5u, len);
    EXPECT_STREQ("A1B2", out);
    len = 0;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxHexToAscA(data.data(), 2, nullptr, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHexToAscA(data.data(), 2, nullptr, &len));
    EXPECT_EQ(KX_OK, KxHexToAscA(data.data(), 2, out, nullptr));

    KX_WCHAR w[8];
    // The wide function counts in 16-bit units, not bytes, so 8 is the whole array and the result
    // is again 5.
    len = 8;
    EXPECT_EQ(KX_OK, KxHexToAscW(data.data(), 2, w, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(std::u16string(u"A1B2"), std::u16string(w));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHexToAscW(nullptr, 2, w, &len));
}

TEST(Hex, RandomRoundTrips) {
    kxt::Rng rng;
    for (int round = 0; round < 200; ++round) {
        const Bytes data = rng.bytes(rng.below(100));
        // The string's own size includes the place for the terminator, so len starts at exactly
        // the capacity the writer requires.
        std::string text(data.size() * 2 + 1, '\0');
        uint32_t len = static_cast<uint32_t>(text.size());
        ASSERT_EQ(KX_OK, KxHexToAscA(data.data(), static_cast<uint32_t>(data.size()), text.data(), &len));
        ASSERT_EQ(kxt::hex(data), text.c_str());
        // Lower-case text parses to the same bytes.
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The spare byte gives the parser a real buffer even when data is empty; resize drops it
        // again before the comparison.
        Bytes back(data.size() + 1);
        len = static_cast<uint32_t>(back.size());
        ASSERT_EQ(KX_OK, KxAscToHexA(text.c_str(), -1, back.data(), &len));
        ASSERT_EQ(data.size(), len);
        back.resize(len);
        ASSERT_EQ(data, back);
    }
}

}  // namespace
