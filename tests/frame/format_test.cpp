// Bounded printf, narrow and wide: results, truncation and format errors.
#include <kxcommon.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(StrPrintf, TruncationTable) {
    struct Case {
        size_t size;
        const char* arg;
        uint32_t rc;
        const char* result;
    };
    const Case cases[] = {
        {4, "abc", 1, "abc"},   // text and terminator fit exactly
        {4, "abcd", 0, "abc"},  // one too long: cut, terminated
        {1, "abc", 0, ""},     {2, "", 1, ""}, {32, "longer text", 1, "longer text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + " into " + std::to_string(c.size));
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(c.rc, KxStrPrintf(buf, c.size, "%s", c.arg));
        EXPECT_STREQ(c.result, buf);
        EXPECT_EQ('x', buf[c.size]) << "written beyond size";

        // The wide variant cuts in the same places.
        KX_WCHAR w[64];
        for (auto& u : w) u = u'x';
        const std::u16string arg = wide(c.arg);
        EXPECT_EQ(c.rc, KxWcsPrintf(w, c.size, u"%s", arg.c_str()));
        EXPECT_EQ(wide(c.result), std::u16string(w));
        EXPECT_EQ(u'x', w[c.size]);
    }
}

TEST(StrPrintf, RefusedArguments) {
    char buf[8] = "keep";
    EXPECT_EQ(0u, KxStrPrintf(nullptr, 8, "x"));
    EXPECT_EQ(0u, KxStrPrintf(buf, 0, "x"));
    EXPECT_EQ(0u, KxStrPrintf(buf, 0x80000000u, "x"));
    EXPECT_EQ(0u, KxStrPrintf(buf, 8, nullptr));
    EXPECT_STREQ("keep", buf);

    KX_WCHAR w[8] = u"keep";
    EXPECT_EQ(0u, KxWcsPrintf(nullptr, 8, u"x"));
    EXPECT_EQ(0u, KxWcsPrintf(w, 0, u"x"));
    EXPECT_EQ(0u, KxWcsPrintf(w, 0x80000000u, u"x"));
    EXPECT_EQ(0u, KxWcsPrintf(w, 8, nullptr));
    EXPECT_EQ(std::u16string(u"keep"), std::u16string(w));
}

uint32_t vprint(char* d, size_t n, const char* f, ...) {
    va_list a;
    va_start(a, f);
    uint32_t rc = KxStrVPrintf(d, n, f, a);
    va_end(a);
    return rc;
}

uint32_t wvprint(KX_WCHAR* d, size_t n, const KX_WCHAR* f, ...) {
    va_list a;
    va_start(a, f);
    uint32_t rc = KxWcsVPrintf(d, n, f, a);
    va_end(a);
    return rc;
}

TEST(StrPrintf, ArgumentLists) {
    char buf[16];
    EXPECT_EQ(1u, vprint(buf, sizeof buf, "%d-%s", 42, "x"));
    EXPECT_STREQ("42-x", buf);
    KX_WCHAR w[16];
    EXPECT_EQ(1u, wvprint(w, 16, u"%d-%s", 42, u"x"));
    EXPECT_EQ(std::u16string(u"42-x"), std::u16string(w));
    // A null argument list (x86-64 passes va_list as a pointer).
    EXPECT_EQ(0u, KxStrVPrintf(buf, sizeof buf, "x", nullptr));
    EXPECT_EQ(0u, KxWcsVPrintf(w, 16, u"x", nullptr));
}

// The wide formatter renders every numeric conversion as printf does.
TEST(WcsPrintf, NumbersMatchNarrowPrintf) {
    char n[128];
    KX_WCHAR w[128];
#define SAME(fmt, ...)                                             \
    do {                                                           \
        SCOPED_TRACE(fmt);                                         \
        ASSERT_EQ(1u, KxStrPrintf(n, sizeof n, fmt, __VA_ARGS__)); \
        ASSERT_EQ(1u, KxWcsPrintf(w, 128, u"" fmt, __VA_ARGS__));  \
        EXPECT_EQ(wide(n), std::u16string(w));                     \
    } while (0)
    SAME("%d|%i|%5d|%-5d|%05d|%+d|% d", -7, 8, 42, 42, 42, 3, 3);
    SAME("%u|%x|%X|%#x|%o|%#o", 4000000000u, 0xBEEFu, 0xBEEFu, 255u, 8u, 8u);
    // hh and h convert the promoted int argument; the out-of-range values are the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    SAME("%hhd|%hd|%ld|%lld|%hhu|%hu", 300, 70000, -1L, -9000000000LL, 300, 70000);
#pragma GCC diagnostic pop
    SAME("%lu|%llx|%jd|%zu|%zd|%td", 1ul, 0xFFFFFFFFFFull, (intmax_t)-5, (size_t)99, (ssize_t)-3,
         (ptrdiff_t)-9);
    SAME("%f|%.3f|%10.2e|%g|%G|%a|%Lf", 3.5, 2.0 / 3, 12345.678, 1e-10, 1e20, 1.0, (long double)0.25);
    SAME("%*d|%-*d|%.*d|%*.*f", 6, 1, 6, 2, 4, 3, 8, 2, 1.005);
    SAME("%*d|%.*d", -6, 1, -1, 5);  // negative '*' width: left-justified; precision: omitted
    SAME("%p|%%", (void*)0x1234);
    SAME("%.0d|%.d|%#.3o", 0, 0, 1u);
#undef SAME
}

TEST(WcsPrintf, StringsAndCharacters) {
    KX_WCHAR w[64];
    auto fmt = [&](const KX_WCHAR* f, auto... args) {
        EXPECT_EQ(1u, KxWcsPrintf(w, 64, f, args...));
        return std::u16string(w);
    };
    EXPECT_EQ(u"[\u4E2D\u6587]", fmt(u"[%s]", u"\u4E2D\u6587"));
    EXPECT_EQ(u"[\u4E2D\u6587]", fmt(u"[%ls]", u"\u4E2D\u6587"));
    EXPECT_EQ(u"[\U0001F600]", fmt(u"[%s]", u"\U0001F600"));
    EXPECT_EQ(u"[  ab|ab  ]", fmt(u"[%4s|%-4s]", u"ab", u"ab"));
    EXPECT_EQ(u"[abc]", fmt(u"[%.3s]", u"abcdef"));
    EXPECT_EQ(u"[(null)]", fmt(u"[%s]", static_cast<const KX_WCHAR*>(nullptr)));
    // %hs: a narrow string in the locale's charset (UTF-8 in the C locale).
    EXPECT_EQ(u"[caf\u00E9 \U0001F600]", fmt(u"[%hs]", "caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(u"[  ab]", fmt(u"[%4hs]", "ab"));
    EXPECT_EQ(u"[x|\u00E9|  y]", fmt(u"[%c|%lc|%3hc]", u'x', u'\u00E9', 'y'));
    // Literal non-ASCII text in the format passes through.
    EXPECT_EQ(u"\u00E9t\u00E9 7", fmt(u"\u00E9t\u00E9 %d", 7));

    // Precision on a string need not be terminated beyond it.
    const KX_WCHAR unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(u"ab", fmt(u"%.2s", unterminated));
}

TEST(WcsPrintf, FormatErrorsLeaveEmptyText) {
    KX_WCHAR w[16];
    int count = 0;
    for (const KX_WCHAR* f :
         {u"abc %n", u"abc %", u"%y", u"%Ld", u"%hf", u"%lp", u"%99999999999d", u"%\u00E9", u"%Ls"}) {
        SCOPED_TRACE(testing::Message() << "format #" << count++);
        for (auto& u : w) u = u'x';
        EXPECT_EQ(0u, KxWcsPrintf(w, 16, f, &count, 1));
        EXPECT_EQ(0, w[0]);
    }
    // A %hs argument that is not valid in the locale's charset.
    EXPECT_EQ(0u, KxWcsPrintf(w, 16, u"%hs", "\xFF"));
    EXPECT_EQ(0, w[0]);
}

TEST(WcsPrintf, HugeWidthIsCutWithoutGrowingMemory) {
    KX_WCHAR w[8];
    EXPECT_EQ(0u, KxWcsPrintf(w, 8, u"%20000000d", 5));
    EXPECT_EQ(std::u16string(7, u' '), std::u16string(w));
    EXPECT_EQ(0u, KxWcsPrintf(w, 8, u"%-2000000000s|", u"ab"));
    EXPECT_EQ(u"ab     ", std::u16string(w));
    char n[8];
    EXPECT_EQ(0u, KxStrPrintf(n, 8, "%-20000000s|", "ab"));
    EXPECT_STREQ("ab     ", n);
}

TEST(WcsPrintf, CutMayDivideSurrogatePairLikeNarrowDividesUtf8) {
    KX_WCHAR w[3];
    EXPECT_EQ(0u, KxWcsPrintf(w, 3, u"a%s", u"\U0001F600"));
    EXPECT_EQ(u'a', w[0]);
    EXPECT_EQ(0xD83D, w[1]);  // the high surrogate: the text is cut by units
    EXPECT_EQ(0, w[2]);
}

}  // namespace
