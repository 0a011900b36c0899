// Glob matching: a table of the rules, and agreement with a direct
// backtracking matcher on random patterns.
#include <kxcommon.h>

#include <cctype>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

// A pattern has to cover the whole text to give 1; finding it somewhere inside is not enough. The
// strings are null-terminated, so NUL characters are tested separately with the counted function.
struct Case {
    const char* pattern;
    const char* text;
    int noCase;
    uint32_t expected;
};

// In the first row the star takes "x", ".c" matches itself, "b" falls in the set and the question
// mark takes "1". In "*ab" against "aab" the star first takes nothing, fails at the second
// character, then takes one "a" and succeeds.
TEST(StrMatch, Rules) {
    const Case cases[] = {
        {"*.c[a-c]?", "x.cb1", 0, 1},
        {"*.c[a-c]?", "X.CB1", 0, 0},
        {"*.c[a-c]?", "X.CB1", 1, 1},
        {"[^abc]", "d", 0, 1},
        {"[^abc]", "a", 0, 0},
        {"a\\*", "a*", 0, 1},
        {"a\\*", "ab", 0, 0},
        {"a\\*", "a", 0, 0},
        // stars
        {"*", "", 0, 1},
        {"**", "anything", 0, 1},
        {"a*", "a", 0, 1},
        {"*a", "bba", 0, 1},
        {"*a", "bab", 0, 0},
        {"a*b*c", "aXbYbZc", 0, 1},
        {"a*b*c", "aXbYbZ", 0, 0},
        {"*ab", "aab", 0, 1},  // needs backtracking past the first 'a'
        {"", "", 0, 1},
        {"", "a", 0, 0},
        {"a", "", 0, 0},
        {"a*", "", 0, 0},
        // question mark
        {"???", "abc", 0, 1},
        {"???", "ab", 0, 0},
        {"?*?", "ab", 0, 1},
        // sets and ranges
        {"[z-a]", "m", 0, 1},  // either order
        {"[a-c]", "c", 0, 1},
        {"[a-c]", "d", 0, 0},
        {"[A-C]", "b", 1, 1},
        {"[a-c]", "B", 1, 1},
        {"[xyz]", "Y", 1, 1},
        {"[xyz]", "Y", 0, 0},
        {"[a-]", "-", 0, 1},  // '-' before ']' stands for itself
        {"[\\]]", "]", 0, 1},
        {"[\\^x]", "^", 0, 1},
        {"[\\A]", "a", 1, 0},  // escaped set characters compare exactly
        {"[\\A]", "A", 1, 1},
        {"[]", "a", 0, 0},    // empty set matches nothing
        {"[^]", "a", 0, 1},   // its negation anything
        {"[abc", "b", 0, 1},  // a set may run to the end of the pattern
        {"[ab", "c", 0, 0},
        {"x[ab]y", "xby", 0, 1},
        {"[^a-c]x", "dx", 0, 1},
        // escapes outside sets
        {"\\?", "?", 0, 1},
        {"\\?", "a", 0, 0},
        {"\\A", "a", 1, 0},
        {"a\\", "a\\", 0, 1},  // a final backslash stands for itself
        {"\\[a]", "[a]", 0, 1},
        // letter case
        {"ABC", "abc", 0, 0},
        {"ABC", "abc", 1, 1},
        {"\xC9", "\xE9", 1, 0},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pattern '" << c.pattern << "' text '" << c.text << "' noCase " << c.noCase);
        EXPECT_EQ(c.expected, KxStrMatch(c.pattern, c.text, c.noCase));
        // The counted function gets the full lengths of the same strings, so both entry points
        // must give the same answer for each row.
        EXPECT_EQ(c.expected, KxStrMatchLen(c.pattern, static_cast<int32_t>(std::strlen(c.pattern)), c.text,
                                            static_cast<int32_t>(std::strlen(c.text)), c.noCase));
    }
}

// Negative counts and null pointers give 0. A null pattern is refused even with count 0, although
// an empty pattern matches an empty text.
TEST(StrMatch, CountedStringsAndNulls) {
    EXPECT_EQ(1u, KxStrMatchLen("a*zzz", 2, "abcdef", 3, 0));  // only the counted prefixes
    EXPECT_EQ(1u, KxStrMatchLen("a?b", 3, "a\0b", 3, 0));      // a NUL is an ordinary character
    EXPECT_EQ(0u, KxStrMatchLen("a", -1, "a", 1, 0));
    EXPECT_EQ(0u, KxStrMatchLen("a", 1, "a", -1, 0));
    EXPECT_EQ(0u, KxStrMatch(nullptr, "a", 0));
    EXPECT_EQ(0u, KxStrMatch("a", nullptr, 0));
    EXPECT_EQ(0u, KxStrMatchLen(nullptr, 0, "", 0, 0));
}

TEST(StrMatch, ManyStarsStayFast) {
    // Exponential for naive backtracking; linear-times-pattern here.
    const std::string text(2000, 'a');
    // The text holds no "b", so a naive matcher would try every way of sharing the characters
    // among the stars before giving up. The next pattern ends in a star and can succeed.
    EXPECT_EQ(0u, KxStrMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), 0));
    EXPECT_EQ(1u, KxStrMatch("*a*a*a*a*a*a*a*a*a*a*a*a*", text.c_str(), 0));
}

// Direct reading of the rules: at a '*' try every split, shortest first.
class Reference {
public:
    Reference(const std::string& p, bool noCase) : p_(p), nc_(noCase) {}
    // Tells whether the pattern from pi on matches the text from si on. Outside the star branch,
    // each call consumes one pattern element and one character and leaves the rest to a recursive
    // call; both strings must run out together.
    bool match(size_t pi, const std::string& s, size_t si) const {
        if (pi == p_.size()) return si == s.size();
        if (p_[pi] == '*') {
            while (pi < p_.size() && p_[pi] == '*') ++pi;
            // k includes s.size(), so the star may take all that remains. For "a*" against "a", k
            // starts at 1, which is already the end, and the empty rest matches.
            for (size_t k = si; k <= s.size(); ++k)
                if (match(pi, s, k)) return true;
            return false;
        }
        // This test must follow the star branch: a star can match an empty rest, while every other
        // element needs a character.
        if (si == s.size()) return false;
        const char c = s[si];
        size_t next = pi + 1;
        bool ok;
        if (p_[pi] == '?') {
            ok = true;
        } else if (p_[pi] == '[') {
            size_t i = pi + 1;
            bool neg = i < p_.size() && p_[i] == '^';
            if (neg) ++i;
            bool hit = false;
            // The loop goes on after a hit, because i must reach the closing bracket for the match
            // to resume at the right place.
            for (; i < p_.size() && p_[i] != ']';) {
                // An escaped member is compared without folding, and it is how a set can contain
                // "]". A backslash at the very end of the pattern falls through and counts as a
                // plain member.
                if (p_[i] == '\\' && i + 1 < p_.size()) {
                    hit = hit || p_[i + 1] == c;
                    i += 2;
                } else if (i + 2 < p_.size() && p_[i + 1] == '-' && p_[i + 2] != ']') {
                    // Both ends are folded before they are ordered. With noCase, "[A-C]" becomes
                    // 97 to 99, and "b" is 98. In "[a-]" the bracket follows the dash, so this
                    // branch is skipped and both characters are single members.
                    int a = f(p_[i]), b = f(p_[i + 2]);
                    if (a > b) std::swap(a, b);
                    hit = hit || (f(c) >= a && f(c) <= b);
                    i += 3;
                } else {
                    hit = hit || f(p_[i]) == f(c);
                    ++i;
                }
            }
            // An unclosed set leaves i at the pattern's end. Adding one there would step past it,
            // and the end test at the top of match would no longer hold.
            next = i < p_.size() ? i + 1 : i;
            // An empty set has no hit, so "[]" rejects each character and "[^]" accepts each one.
            ok = hit != neg;
        } else if (p_[pi] == '\\' && pi + 1 < p_.size()) {
            ok = p_[pi + 1] == c;
            next = pi + 2;
        } else {
            // A final backslash also arrives here, since the escape branch needs a character after
            // it.
            ok = f(p_[pi]) == f(c);
        }
        return ok && match(next, s, si + 1);
    }

private:
    // Works on unsigned values so that bytes above 0x7F order correctly in ranges. With noCase,
    // "A" (65) becomes 97, while 0xC9 stays as it is and so differs from 0xE9.
    int f(char c) const {
        const auto u = static_cast<unsigned char>(c);
        return nc_ && u >= 'A' && u <= 'Z' ? u + 32 : u;
    }
    std::string p_;
    bool nc_;
};

TEST(StrMatch, AgreesWithBacktrackingReference) {
    kxt::Rng rng;
    // Few distinct characters, mostly special ones, make sets, escapes and matches likely. The
    // sizeof - 1 below keeps the terminator from being drawn, which would cut the string short for
    // KxStrMatch.
    const char patternAlphabet[] = "ab*?[]^-\\A";
    const char textAlphabet[] = "abAB-]^\\";
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string p, s;
        // Short patterns and texts keep the reference affordable over 20000 rounds, as its cost
        // can grow exponentially with the stars.
        for (uint32_t i = rng.below(9); i > 0; --i)
            p += patternAlphabet[rng.below(sizeof patternAlphabet - 1)];
        for (uint32_t i = rng.below(8); i > 0; --i) s += textAlphabet[rng.below(sizeof textAlphabet - 1)];
        const int noCase = static_cast<int>(rng.below(2));
        const uint32_t expected = Reference(p, noCase != 0).match(0, s, 0) ? 1 : 0;
        matches += static_cast<int>(expected);
        ASSERT_EQ(expected, KxStrMatch(p.c_str(), s.c_str(), noCase))
            << "pattern '" << p << "' text '" << s << "' noCase " << noCase;
    }
    EXPECT_GT(matches, 500);  // the random cases exercise both outcomes
}

}  // namespace
