// Bounded copy and concatenation, case, comparison, scanning and the tokeniser.
#include <kxcommon.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Checks the string routines in their narrow and wide forms. One table of CopyCase rows goes
// through check_pair, which runs both forms on equal input, so the two must cut, refuse and
// terminate alike. This helper widens the narrow texts unit by unit, which suits the ASCII rows of
// those tables. The tokens helper drives the tokeniser over a whole text: the text goes in once,
// and later calls pass null with the same context, which carries the position.
std::u16string wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

struct CopyCase {
    const char* name;
    const char* initial;  // destination contents before the call
    // Capacity told to the routine, in characters and including the terminator. The real buffers
    // hold 16, so smaller values test the limit itself.
    size_t size;
    const char* src;  // nullptr: a null source
    uint32_t rc;
    // Contents expected afterwards; for a refusal this is the initial text.
    const char* result;
};

// Runs one case through the narrow and the wide routine of a pair.
void check_pair(const CopyCase& c, uint32_t (*narrow)(char*, size_t, const char*),
                uint32_t (*wideFn)(KX_WCHAR*, size_t, const KX_WCHAR*)) {
    SCOPED_TRACE(c.name);
    char buf[16];
    // With x instead of zeros behind the text, a missing terminator is not hidden by a zero that
    // happens to follow.
    std::memset(buf, 'x', sizeof buf);
    std::strcpy(buf, c.initial);
    EXPECT_EQ(c.rc, narrow(buf, c.size, c.src));
    EXPECT_STREQ(c.result, buf);

    std::u16string w = wide(c.initial);
    // Added before the fill, because resize would otherwise put the x units directly behind the
    // text.
    w.push_back(u'\0');
    w.resize(16, u'x');
    const std::u16string src = c.src ? wide(c.src) : u"";
    EXPECT_EQ(c.rc, wideFn(w.data(), c.size, c.src ? src.c_str() : nullptr));
    // Building from the pointer stops at the first zero unit and so leaves the fill out of the
    // comparison.
    EXPECT_EQ(wide(c.result), std::u16string(w.c_str()));
}

TEST(StrCopyCat, CopyTable) {
    // Too long a source is cut and still counts as success: size 4 keeps three characters of
    // abcdef. Size 0 has no room even for a terminator, so it is refused and the destination stays
    // as it was.
    const CopyCase cases[] = {
        {"fits", "", 8, "abc", 1, "abc"},
        {"cut to size - 1", "", 4, "abcdef", 1, "abc"},
        {"exactly fits", "", 4, "abc", 1, "abc"},
        {"size 1 gives empty", "xyz", 1, "abc", 1, ""},
        {"empty source", "xyz", 8, "", 1, ""},
        {"size 0 refused", "xyz", 0, "abc", 0, "xyz"},
        {"null source refused", "xyz", 8, nullptr, 0, "xyz"},
    };
    for (const auto& c : cases) check_pair(c, KxStrCopy, KxWcsCopy);
    EXPECT_EQ(0u, KxStrCopy(nullptr, 4, "a"));
    EXPECT_EQ(0u, KxWcsCopy(nullptr, 4, u"a"));
}

TEST(StrCopyCat, CatTable) {
    // With ab in a size of 5 there is room for two more characters. Holding abc, size 4 succeeds
    // with nothing appended, while size 3 has no terminator within its limit and is refused. An
    // empty source succeeds even then.
    const CopyCase cases[] = {
        {"appends", "ab", 8, "cd", 1, "abcd"},
        {"cut to capacity", "ab", 5, "cdef", 1, "abcd"},
        {"no room left but terminator", "abc", 4, "d", 1, "abc"},
        {"dest holding size characters", "abc", 3, "d", 0, "abc"},
        {"dest longer than size", "abcdef", 3, "d", 0, "abcdef"},
        {"empty source changes nothing", "abc", 2, "", 1, "abc"},
        {"size 0 refused", "ab", 0, "cd", 0, "ab"},
        {"null source refused", "ab", 8, nullptr, 0, "ab"},
    };
    for (const auto& c : cases) check_pair(c, KxStrCat, KxWcsCat);
    EXPECT_EQ(0u, KxStrCat(nullptr, 4, "a"));
}

TEST(StrCopyCat, CatDoesNotReadPastSizeOfUnterminatedDest) {
    // The destination holds no terminator within its capacity: refused
    // without scanning beyond it (ASan would report the over-read).
    std::vector<char> buf(4, 'a');
    EXPECT_EQ(0u, KxStrCat(buf.data(), buf.size(), "b"));
}

TEST(StrCase, CompareAndFold) {
    EXPECT_EQ(0, KxStrICmp("Hello", "hELLO"));
    EXPECT_LT(KxStrICmp("abc", "abd"), 0);
    EXPECT_GT(KxStrICmp("abd", "ABC"), 0);
    EXPECT_LT(KxStrICmp("ab", "abc"), 0);
    // A null string compares as an empty one.
    EXPECT_EQ(0, KxStrICmp(nullptr, ""));
    EXPECT_LT(KxStrICmp(nullptr, "a"), 0);
    // Bytes above 0x7F compare as unsigned and are not folded.
    EXPECT_GT(KxStrICmp("\xC9", "e"), 0);
    EXPECT_NE(0, KxStrICmp("\xC9", "\xE9"));

    // Only the ASCII letters fold; the ß is the same unit on both sides.
    EXPECT_EQ(0, KxWcsICmp(u"Straße", u"STRAßE"));
    EXPECT_NE(0, KxWcsICmp(u"\u00C9", u"\u00E9"));
    // Units compare as unsigned. As a signed 16-bit value 0xFFFF would be -1 and sort before the
    // letter.
    EXPECT_GT(KxWcsICmp(u"\uFFFF", u"a"), 0);

    char s[] = "MiXeD 123 Text";
    // The count limits the change to the first five characters, so the T of Text stays upper case.
    EXPECT_EQ(s, KxStrLower(s, 5));
    EXPECT_STREQ("mixed 123 Text", s);
    // A count beyond the end stops at the terminator.
    EXPECT_EQ(s, KxStrUpper(s, 100));
    EXPECT_STREQ("MIXED 123 TEXT", s);
    EXPECT_EQ(s, KxStrLower(s, 0));
    EXPECT_STREQ("MIXED 123 TEXT", s);
    EXPECT_EQ(nullptr, KxStrLower(nullptr, 4));

    std::u16string w = u"Ab\u00C0z";
    EXPECT_EQ(w.data(), KxWcsUpper(w.data(), w.size()));
    EXPECT_EQ(u"AB\u00C0Z", w);
    EXPECT_EQ(w.data(), KxWcsLower(w.data(), 2));
    // Only two units are lowered, so the final Z keeps its case.
    EXPECT_EQ(u"ab\u00C0Z", w);
}

TEST(StrScan, TrimFindLine) {
    EXPECT_STREQ("abc ", KxStrTrimLeftA(" \t\r\n abc "));
    EXPECT_STREQ("x", KxStrTrimLeftA("\xB0\xFF x"));  // 0x80-0xFF are skipped
    EXPECT_STREQ("", KxStrTrimLeftA("   "));
    EXPECT_STREQ("!", KxStrTrimLeftA("!"));
    EXPECT_EQ(nullptr, KxStrTrimLeftA(nullptr));

    const std::u16string w = u"\u00B0 x";
    EXPECT_EQ(w.c_str(), KxStrTrimLeftW(w.c_str()));  // stops at 0xB0
    const std::u16string w2 = u" \t\u0001y";
    // The control unit 0x0001 is skipped like the space and the tab, three units in all.
    EXPECT_EQ(w2.c_str() + 3, KxStrTrimLeftW(w2.c_str()));

    const char* s = "key=value;rest";
    // The earliest position in the text wins, not the order of the set: the semicolon is listed
    // first, but the equals sign occurs first, at index 3.
    EXPECT_EQ(s + 3, KxStrFindOneOfCharA(s, ";="));
    EXPECT_EQ(nullptr, KxStrFindOneOfCharA(s, "#"));
    EXPECT_EQ(nullptr, KxStrFindOneOfCharA(s, ""));
    const std::u16string ws = u"a\u4E2Db";
    EXPECT_EQ(ws.c_str() + 1, KxStrFindOneOfCharW(ws.c_str(), u"\u4E2Dz"));

    // The line break is not counted, and a carriage return ends the line just as a newline does.
    EXPECT_EQ(5u, KxStrGetOneLineLengthA("first\r\nsecond"));
    EXPECT_EQ(3u, KxStrGetOneLineLengthA("one\nline"));
    EXPECT_EQ(4u, KxStrGetOneLineLengthA("last"));
    EXPECT_EQ(0u, KxStrGetOneLineLengthA("\n"));
    EXPECT_EQ(2u, KxStrGetOneLineLengthW(u"ab\rc"));
}

TEST(StrScan, ReplaceChar) {
    char out[32];
    KxStringReplaceChar("C:\\dir/sub\\f", out);
    EXPECT_STREQ("C:AdirAsubAf", out);
    char inPlace[] = "/a/";
    // One character replaces one character, so the text keeps its length and can be its own
    // destination.
    KxStringReplaceChar(inPlace, inPlace);
    EXPECT_STREQ("AaA", inPlace);
}

std::vector<std::string> tokens(const char* text, const char* delims) {
    // The tokeniser puts terminators into the text it scans, so it works on a copy and not on the
    // literal.
    std::string copy = text;
    std::vector<std::string> out;
    char* ctx = nullptr;
    for (char* t = KxStrTok(copy.data(), delims, &ctx); t != nullptr; t = KxStrTok(nullptr, delims, &ctx))
        out.emplace_back(t);
    return out;
}

TEST(StrTok, Table) {
    using V = std::vector<std::string>;
    // Leading and repeated delimiters produce no empty tokens.
    EXPECT_EQ((V{"a", "b"}), tokens(",,a,,b", ","));
    EXPECT_EQ((V{"a", "b", "c"}), tokens(" a;b ;c; ", " ;"));
    EXPECT_EQ((V{"whole"}), tokens("whole", ","));
    EXPECT_EQ((V{"abc"}), tokens("abc", ""));  // only the terminator delimits
    EXPECT_EQ(V{}, tokens(",,,", ","));
    EXPECT_EQ(V{}, tokens("", ","));
    EXPECT_EQ((V{"\xC3\xA9", "\xFF"}), tokens("\xC3\xA9\x01\xFF", "\x01"));
}

TEST(StrTok, ContextAndNulls) {
    char text[] = "a,b";
    char* ctx = nullptr;
    // The refused calls must leave the text whole and the context null, since the calls below
    // start from both.
    EXPECT_EQ(nullptr, KxStrTok(text, ",", nullptr));
    EXPECT_EQ(nullptr, KxStrTok(text, nullptr, &ctx));
    EXPECT_EQ(nullptr, KxStrTok(nullptr, ",", &ctx));  // no text and no context
    char* t = KxStrTok(text, ",", &ctx);
    EXPECT_STREQ("a", t);
    // The comma at index 1 has become the terminator of the first token, and the context points
    // just behind it.
    EXPECT_EQ(text + 2, ctx);
    EXPECT_STREQ("b", KxStrTok(nullptr, ",", &ctx));
    // The last token ends at the text's own terminator. The context stays on it instead of
    // stepping past, which is why further calls keep returning null.
    EXPECT_EQ(0, *ctx);  // at the terminating zero
    EXPECT_EQ(nullptr, KxStrTok(nullptr, ",", &ctx));
    EXPECT_EQ(nullptr, KxStrTok(nullptr, ",", &ctx));  // stays at the end
}

}  // namespace
