// Bounded copy and concatenation, case, comparison and scanning helpers.
// Each narrow/wide pair shares one template.
#include <kxcommon/str.h>

#include <cstring>

#include "frame/text.h"

namespace {

using kx::text::length;
using kx::text::length_within;

template <class C>
uint32_t copy(C* dest, size_t size, const C* src) {
    if (dest == nullptr || size == 0 || src == nullptr) return 0;
    const size_t n = length_within(src, size - 1);
    std::memmove(dest, src, n * sizeof(C));
    dest[n] = 0;
    return 1;
}

template <class C>
uint32_t cat(C* dest, size_t size, const C* src) {
    if (dest == nullptr || src == nullptr || size == 0) return 0;
    if (src[0] == 0) return 1;
    const size_t have = length_within(dest, size);
    if (have >= size) return 0;
    const size_t n = length_within(src, size - have - 1);
    std::memmove(dest + have, src, n * sizeof(C));
    dest[have + n] = 0;
    return 1;
}

template <class C>
int32_t icmp(const C* a, const C* b) {
    static const C empty[1] = {0};
    if (a == nullptr) a = empty;
    if (b == nullptr) b = empty;
    using U = std::make_unsigned_t<C>;
    for (;; ++a, ++b) {
        const int32_t x = static_cast<U>(kx::text::lower(*a));
        const int32_t y = static_cast<U>(kx::text::lower(*b));
        if (x != y || x == 0) return x - y;
    }
}

template <class C, C (*Fold)(C)>
C* fold(C* buf, size_t max) {
    if (buf == nullptr) return nullptr;
    for (size_t i = 0; i < max && buf[i] != 0; ++i) buf[i] = Fold(buf[i]);
    return buf;
}

template <class C>
const C* find_one_of(const C* s, const C* set) {
    if (s == nullptr || set == nullptr || set[0] == 0) return nullptr;
    for (; *s != 0; ++s)
        for (const C* p = set; *p != 0; ++p)
            if (*p == *s) return s;
    return nullptr;
}

template <class C>
uint32_t line_length(const C* s) {
    if (s == nullptr) return 0;
    uint32_t n = 0;
    while (s[n] != 0 && s[n] != '\n' && s[n] != '\r' && n < UINT32_MAX) ++n;
    return n;
}

}  // namespace

KX_API uint32_t KxStrCopy(char* dest, size_t size, const char* src) { return copy(dest, size, src); }
KX_API uint32_t KxWcsCopy(KX_WCHAR* dest, size_t size, const KX_WCHAR* src) { return copy(dest, size, src); }

KX_API uint32_t KxStrCat(char* dest, size_t size, const char* src) { return cat(dest, size, src); }
KX_API uint32_t KxWcsCat(KX_WCHAR* dest, size_t size, const KX_WCHAR* src) { return cat(dest, size, src); }

KX_API int32_t KxStrICmp(const char* a, const char* b) { return icmp(a, b); }
KX_API int32_t KxWcsICmp(const KX_WCHAR* a, const KX_WCHAR* b) { return icmp(a, b); }

KX_API char* KxStrLower(char* buf, size_t max) { return fold<char, kx::text::lower>(buf, max); }
KX_API KX_WCHAR* KxWcsLower(KX_WCHAR* buf, size_t max) { return fold<KX_WCHAR, kx::text::lower>(buf, max); }
KX_API char* KxStrUpper(char* buf, size_t max) { return fold<char, kx::text::upper>(buf, max); }
KX_API KX_WCHAR* KxWcsUpper(KX_WCHAR* buf, size_t max) { return fold<KX_WCHAR, kx::text::upper>(buf, max); }

KX_API const char* KxStrTrimLeftA(const char* s) {
    if (s == nullptr) return nullptr;
    // Read as signed bytes, so 0x80-0xFF are negative and skipped too.
    while (*s != 0 && static_cast<signed char>(*s) <= 32) ++s;
    return s;
}

KX_API const KX_WCHAR* KxStrTrimLeftW(const KX_WCHAR* s) {
    if (s == nullptr) return nullptr;
    while (*s != 0 && *s <= 32) ++s;
    return s;
}

KX_API const char* KxStrFindOneOfCharA(const char* s, const char* set) { return find_one_of(s, set); }
KX_API const KX_WCHAR* KxStrFindOneOfCharW(const KX_WCHAR* s, const KX_WCHAR* set) {
    return find_one_of(s, set);
}

KX_API uint32_t KxStrGetOneLineLengthA(const char* s) { return line_length(s); }
KX_API uint32_t KxStrGetOneLineLengthW(const KX_WCHAR* s) { return line_length(s); }

KX_API void KxStringReplaceChar(const char* src, char* dest) {
    if (src == nullptr || dest == nullptr) return;
    size_t i = 0;
    for (;; ++i) {
        const char c = src[i];
        dest[i] = (c == '/' || c == '\\') ? 'A' : c;
        if (c == 0) break;
    }
}

KX_API char* KxStrTok(char* s, const char* delimiters, char** context) {
    if (context == nullptr || delimiters == nullptr) return nullptr;
    if (s == nullptr) s = *context;
    if (s == nullptr) return nullptr;

    bool delim[256] = {};
    delim[0] = true;
    for (const char* d = delimiters; *d != 0; ++d) delim[static_cast<unsigned char>(*d)] = true;
    auto is_delim = [&](char c) { return delim[static_cast<unsigned char>(c)]; };

    while (*s != 0 && is_delim(*s)) ++s;
    if (*s == 0) {
        *context = s;
        return nullptr;
    }
    char* token = s;
    while (!is_delim(*s)) ++s;
    if (*s != 0) *s++ = 0;
    *context = s;
    return token;
}
