// Glob matching: '*', '?', sets with ranges and negation, '\\' escapes.
//
// Every token but '*' matches exactly one character, so the classic scan
// that remembers only the last '*' finds a match whenever any way of
// splitting the text does, in O(pattern x text) steps.
#include <kxcommon/str.h>

#include <cstring>
#include <utility>

#include "frame/text.h"

namespace {

class Glob {
public:
    Glob(const char* p, size_t pn, bool noCase) : p_(p), pn_(pn), noCase_(noCase) {}

    bool match(const char* s, size_t sn) const {
        constexpr size_t kNone = static_cast<size_t>(-1);
        size_t pi = 0, si = 0;
        size_t starP = kNone, starS = 0;
        while (si < sn) {
            if (pi < pn_ && p_[pi] == '*') {
                while (pi < pn_ && p_[pi] == '*') ++pi;
                if (pi == pn_) return true;  // a final '*' takes the rest
                starP = pi;
                starS = si;
                continue;
            }
            size_t next = 0;
            if (pi < pn_ && token(pi, s[si], next)) {
                pi = next;
                ++si;
                continue;
            }
            if (starP == kNone) return false;
            // Let the last '*' take one more character and retry from there.
            pi = starP;
            si = ++starS;
        }
        while (pi < pn_ && p_[pi] == '*') ++pi;
        return pi == pn_;
    }

private:
    unsigned char fold(char c) const { return static_cast<unsigned char>(noCase_ ? kx::text::lower(c) : c); }

    // Matches the token at p_[pi] (not '*') against c; next receives the
    // index after the token.
    bool token(size_t pi, char c, size_t& next) const {
        const char t = p_[pi];
        if (t == '?') {
            next = pi + 1;
            return true;
        }
        if (t == '[') return set(pi, c, next);
        if (t == '\\' && pi + 1 < pn_) {  // escaped: compared exactly
            next = pi + 2;
            return p_[pi + 1] == c;
        }
        next = pi + 1;
        return fold(t) == fold(c);
    }

    // A set from '[' to ']' (or to the end of the pattern).
    bool set(size_t pi, char c, size_t& next) const {
        size_t i = pi + 1;
        const bool negate = i < pn_ && p_[i] == '^';
        if (negate) ++i;
        const unsigned char fc = fold(c);
        bool hit = false;
        while (i < pn_ && p_[i] != ']') {
            if (p_[i] == '\\' && i + 1 < pn_) {
                hit |= p_[i + 1] == c;
                i += 2;
            } else if (i + 2 < pn_ && p_[i + 1] == '-' && p_[i + 2] != ']') {
                unsigned char lo = fold(p_[i]), hi = fold(p_[i + 2]);
                if (lo > hi) std::swap(lo, hi);
                hit |= fc >= lo && fc <= hi;
                i += 3;
            } else {
                hit |= fold(p_[i]) == fc;
                ++i;
            }
        }
        next = i < pn_ ? i + 1 : pn_;
        return hit != negate;
    }

    const char* p_;
    size_t pn_;
    bool noCase_;
};

}  // namespace

KX_API uint32_t KxStrMatchLen(const char* pattern, int32_t patternLength, const char* s, int32_t length,
                              int32_t noCase) {
    if (pattern == nullptr || s == nullptr || patternLength < 0 || length < 0) return 0;
    return Glob(pattern, static_cast<size_t>(patternLength), noCase != 0)
                   .match(s, static_cast<size_t>(length))
               ? 1
               : 0;
}

KX_API uint32_t KxStrMatch(const char* pattern, const char* s, int32_t noCase) {
    if (pattern == nullptr || s == nullptr) return 0;
    return Glob(pattern, std::strlen(pattern), noCase != 0).match(s, std::strlen(s)) ? 1 : 0;
}
