// Locale charset <-> UTF-16 conversion, KxChar2Char and KxGetCurrentPath.
#include <kxcommon.h>

#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "frame/charset.h"
#include "testutil.h"

namespace {

// Independent encoders for the differential tests.
void utf8_put(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4E2D splits into 4, 0x38 and 0x2D, giving E4 B8 AD. Surrogates would be encoded here
        // too, so callers must pass scalar values only.
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1F600 splits into 0, 0x1F, 0x18 and 0, giving F0 9F 98 80.
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Above U+FFFF, subtracting 0x10000 leaves 20 bits, ten for each surrogate. U+1F600 becomes
// 0xF600, whose upper bits 0x3D give D83D and whose lower bits 0x200 give DE00.
void utf16_put(std::u16string& s, char32_t c) {
    if (c < 0x10000) {
        s += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        s += static_cast<char16_t>(0xD800 | c >> 10);
        s += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// A random non-NUL scalar value, weighted towards every encoding length.
char32_t random_scalar(kxt::Rng& rng) {
    // Only the third range can yield a surrogate; such a draw is discarded and the length class is
    // drawn again. The first range starts at 1 because the converters take NUL-terminated strings,
    // which a zero would cut short.
    for (;;) {
        char32_t c;
        switch (rng.below(4)) {
            case 0:
                c = rng.range(1, 0x7F);
                break;
            case 1:
                c = rng.range(0x80, 0x7FF);
                break;
            case 2:
                c = rng.range(0x800, 0xFFFF);
                break;
            default:
                c = rng.range(0x10000, 0x10FFFF);
                break;
        }
        if (c < 0xD800 || c > 0xDFFF) return c;
    }
}

// Converts in two calls: a null buffer with count 0 asks for the size, then the same call fills a
// string of that size. The first error from either call goes to rcOut, and the result is then
// empty.
std::u16string to_wide(const std::string& s, uint32_t* rcOut = nullptr) {
    int32_t count = 0;
    uint32_t rc = KxChar2WChar(s.c_str(), nullptr, &count);
    std::u16string w(count > 0 ? count : 0, u'\0');
    if (rc == 0) rc = KxChar2WChar(s.c_str(), w.data(), &count);
    if (rcOut) *rcOut = rc;
    // This must come before pop_back, since a failed sizing call can leave the string empty and
    // popping an empty string is undefined.
    if (rc != 0) return {};
    EXPECT_EQ(static_cast<size_t>(count), w.size());
    w.pop_back();  // the terminator is converted and counted
    return w;
}

// The reverse of to_wide, with the same two calls. The count here is in bytes, not characters, so
// a single U+00E9 needs 3 with its terminator.
std::string to_narrow(const std::u16string& w, uint32_t* rcOut = nullptr) {
    int32_t count = 0;
    uint32_t rc = KxWChar2Char(w.c_str(), nullptr, &count);
    std::string s(count > 0 ? count : 0, '\0');
    if (rc == 0) rc = KxWChar2Char(w.c_str(), s.data(), &count);
    if (rcOut) *rcOut = rc;
    if (rc != 0) return {};
    EXPECT_EQ(static_cast<size_t>(count), s.size());
    s.pop_back();
    return s;
}

TEST(Charset, CountRules) {
    int32_t count = 0;
    EXPECT_EQ(0u, KxChar2WChar("abc", nullptr, &count));
    EXPECT_EQ(4, count);  // terminator included

    KX_WCHAR w[8];
    // The filler makes a write by the refused call below visible.
    for (auto& u : w) u = u'x';
    count = 3;
    EXPECT_EQ(static_cast<uint32_t>(E2BIG), KxChar2WChar("abc", w, &count));
    EXPECT_EQ(4, count);    // the required count
    EXPECT_EQ(u'x', w[0]);  // nothing written
    // The count is both capacity and result, so it has to be set again before each call; the
    // refused one left 4 in it.
    count = 8;
    EXPECT_EQ(0u, KxChar2WChar("abc", w, &count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(w));

    char n[8];
    count = 0;
    EXPECT_EQ(0u, KxWChar2Char(u"\u00E9", nullptr, &count));
    EXPECT_EQ(3, count);  // two UTF-8 bytes and the terminator
    // Two bytes would hold the character itself but not its terminator, so this is still too
    // small.
    count = 2;
    EXPECT_EQ(static_cast<uint32_t>(E2BIG), KxWChar2Char(u"\u00E9", n, &count));
    count = 3;
    EXPECT_EQ(0u, KxWChar2Char(u"\u00E9", n, &count));
    EXPECT_STREQ("\xC3\xA9", n);

    count = 0;
    EXPECT_EQ(0u, KxChar2WChar("", nullptr, &count));
    EXPECT_EQ(1, count);

    count = 4;
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxChar2WChar(nullptr, w, &count));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxChar2WChar("a", w, nullptr));
    // A capacity without a buffer.
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxChar2WChar("a", nullptr, &count));
    count = -1;
    // Neither call resets the count, so the second one relies on the first leaving -1 in place.
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxChar2WChar("a", w, &count));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxWChar2Char(u"a", n, &count));
}

TEST(Charset, RandomUtf8RoundTrips) {
    kxt::Rng rng;
    for (int round = 0; round < 300; ++round) {
        std::string utf8;
        std::u16string utf16;
        for (uint32_t i = rng.below(40); i > 0; --i) {
            const char32_t c = random_scalar(rng);
            utf8_put(utf8, c);
            utf16_put(utf16, c);
        }
        // Both directions are compared with the independently built strings, not with each other,
        // so two errors that cancel out in a round trip would still show.
        ASSERT_EQ(utf16, to_wide(utf8));
        ASSERT_EQ(utf8, to_narrow(utf16));
    }
}

TEST(Charset, RejectsInvalidSequences) {
    const char* const badUtf8[] = {
        "\xC0\x80",          // overlong NUL
        "a\xE0\x80\x80",     // overlong three-byte form
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "ab\xC3",            // cut inside a character
        "\x80",              // lone continuation byte
        "\xFF\xFE",
    };
    for (const char* s : badUtf8) {
        SCOPED_TRACE(kxt::hex(s, std::strlen(s)));
        uint32_t rc = 0;
        to_wide(s, &rc);
        EXPECT_EQ(static_cast<uint32_t>(EILSEQ), rc);
    }
    const std::u16string badUtf16[] = {
        {u'a', char16_t(0xD800), u'b'},  // high surrogate without its pair
        {char16_t(0xDC00)},              // low surrogate alone
        {u'x', char16_t(0xD83D)},        // high surrogate before the terminator
    };
    for (const auto& w : badUtf16) {
        SCOPED_TRACE(testing::Message() << "units " << w.size());
        uint32_t rc = 0;
        to_narrow(w, &rc);
        EXPECT_EQ(static_cast<uint32_t>(EILSEQ), rc);
    }
}

TEST(Charset, FollowsTheLocale) {
    // Under the C locale the 8-bit charset is taken as UTF-8; a UTF-8 locale
    // names it itself.
    EXPECT_EQ("UTF-8", kx::charset::locale_codeset());
    // setlocale may reuse the storage it returns, so the name is copied before the locale changes.
    // The locale is process-wide and is restored at the end for the other tests.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // A null result means the system lacks this locale; the current one then stays in force and
    // the checks are skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ("UTF-8", kx::charset::locale_codeset());
        EXPECT_EQ(u"\u4E2D", to_wide("\xE4\xB8\xAD"));
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

// kx::charset::convert into a std::string (rc in *rcOut).
std::string iconv_to(const char* from, const char* to, std::string_view in, int* rcOut = nullptr) {
    kx::charset::Text<char> out;
    const int rc = kx::charset::convert(from, to, in, out);
    if (rcOut) *rcOut = rc;
    // A failed conversion must leave no partial output.
    EXPECT_TRUE(rc == 0 || out.empty());
    return std::string(out.begin(), out.end());
}

TEST(Charset, OtherCharsetsThroughIconv) {
    // UTF-16LE text contains zero bytes, so the expected string needs its explicit length of 8.
    EXPECT_EQ(std::string("c\0a\0f\0\xE9\0", 8), iconv_to("ISO-8859-1", "UTF-16LE", "caf\xE9"));
    // GB18030 for U+4E2D U+6587.
    EXPECT_EQ("\xD6\xD0\xCE\xC4", iconv_to("UTF-16LE", "GB18030", std::string("\x2D\x4E\x87\x65", 4)));
    // A character the target charset lacks is invalid there, not replaced.
    int rc = 0;
    iconv_to("UTF-16LE", "ISO-8859-1", std::string("\x2D\x4E", 2), &rc);
    EXPECT_EQ(EILSEQ, rc);
    iconv_to("NO-SUCH-CHARSET", "UTF-8", "a", &rc);
    EXPECT_EQ(EINVAL, rc);

    // Non-BMP characters survive a GB18030 round trip (four-byte forms).
    std::u16string w;
    utf16_put(w, 0x1F600);
    utf16_put(w, 0x4E2D);
    // Views the three units as 6 raw bytes in host order, which equals UTF-16LE on a little-endian
    // machine.
    const std::string_view raw(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    const std::string gb = iconv_to("UTF-16LE", "GB18030", raw, &rc);
    ASSERT_EQ(0, rc);
    // Four bytes for U+1F600 and two for U+4E2D.
    EXPECT_EQ(6u, gb.size());
    EXPECT_EQ(raw, iconv_to("GB18030", "UTF-16LE", gb));
}

TEST(Charset, Char2Char) {
    char buf[8];
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, KxChar2Char("abc", nullptr, &len));
    EXPECT_EQ(4u, len);
    // Three bytes would hold "abc" without its terminator. The refused call replaces the length
    // with the 4 it needs.
    len = 3;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxChar2Char("abc", buf, &len));
    EXPECT_EQ(4u, len);
    len = sizeof buf;
    EXPECT_EQ(KX_OK, KxChar2Char("abc", buf, &len));
    EXPECT_EQ(4u, len);
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxChar2Char(nullptr, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxChar2Char("a", buf, nullptr));
}

TEST(CurrentPath, DirectoryOfTheExecutable) {
    char out[260];
    ASSERT_EQ(0u, KxGetCurrentPath(out));
    char exe[4096];
    // readlink writes no terminator, so one byte is kept free for the zero stored at exe[n].
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // The + 1 keeps the final slash, which the function's result is expected to carry as well.
    const std::string dir(exe, std::strrchr(exe, '/') + 1);
    // A directory that does not fit in 260 bytes with its terminator is not compared.
    if (dir.size() < sizeof out) {
        EXPECT_EQ(dir, out);
        EXPECT_EQ('/', out[std::strlen(out) - 1]);
    }
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxGetCurrentPath(nullptr));
}

}  // namespace
