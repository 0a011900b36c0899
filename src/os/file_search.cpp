// Directory search: the entries of one directory whose names match a
// wildcard pattern (fnmatch rules, no special treatment of leading dots, and
// a trailing ".*" that also matches names without an extension), in the
// order the system lists them. "." and ".." and subdirectories are
// returned like files when the pattern matches them.
#include <kxcommon/file.h>
#include <kxcommon/str.h>

#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>

#include <cstring>
#include <new>
#include <string>

#include "internal/guard.h"
#include "os/wide_text.h"

namespace {

// What the caller sees of a search record: the A or the W form, both
// beginning with the find handle.
struct SearchHead {
    union {
        KX_FILE_SEARCH a;
        KX_FILE_SEARCHW w;
    };
};

// Every search record, A or W, is of this one type, so either release
// function frees either. The W search keeps the locale-charset forms of
// its directory and pattern, made by the first search.
struct SearchRecord : SearchHead {
    std::string narrow_directory;
    std::string narrow_pattern;
};

// The record of a pointer handed out by an Init function.
template <class Public>
SearchRecord* record_of(Public* search) {
    return static_cast<SearchRecord*>(reinterpret_cast<SearchHead*>(search));
}

DIR* dir_of(void* handle) {
    return handle == nullptr || handle == KX_FILE_SEARCH_INVALID ? nullptr : static_cast<DIR*>(handle);
}

void close_dir(void*& handle) {
    if (DIR* d = dir_of(handle)) closedir(d);
    handle = nullptr;
}

// Whether a file name matches a wildcard pattern: fnmatch's rules, plus the
// one callers of the directory search rely on that fnmatch lacks: a pattern
// ending in ".*" also matches names without an extension, so "*.*" matches
// every name and "readme.*" also "readme".
bool matches(const char* pattern, const char* name) {
    if (fnmatch(pattern, name, 0) == 0) return true;
    const size_t p = std::strlen(pattern);
    if (p < 2 || pattern[p - 2] != '.' || pattern[p - 1] != '*') return false;
    // "stem.*" matches name + "." exactly when the pattern missed name and
    // "stem" matches name: a match at an earlier dot would have matched name.
    char dotted[NAME_MAX + 2];
    const size_t n = std::strlen(name);
    if (n > NAME_MAX) return false;
    std::memcpy(dotted, name, n);
    dotted[n] = '.';
    dotted[n + 1] = '\0';
    return fnmatch(pattern, dotted, 0) == 0;
}

// The next entry name of the open search that matches pattern, or null.
const char* next_match(void* handle, const char* pattern) {
    DIR* d = dir_of(handle);
    if (d == nullptr) return nullptr;
    while (const dirent* e = readdir(d))
        if (matches(pattern, e->d_name)) return e->d_name;
    return nullptr;
}

// Starts a search of directory; the handle is the invalid value when the
// directory cannot be listed.
void open_dir(void*& handle, const char* directory) {
    close_dir(handle);
    DIR* d = opendir(directory);
    handle = d != nullptr ? static_cast<void*>(d) : KX_FILE_SEARCH_INVALID;
}

// After a first look that found nothing, the search stays at the invalid value.
void fail_first(void*& handle) {
    close_dir(handle);
    handle = KX_FILE_SEARCH_INVALID;
}

const char* result_a(KX_FILE_SEARCH* s, const char* name) {
    if (name == nullptr) return nullptr;
    KxStrCopy(s->result, KX_MAX_PATH, s->directory);
    KxStrCat(s->result, KX_MAX_PATH, name);
    return s->result;
}

// Stores directory + name in the W record. A name the UTF-16 form cannot
// hold is skipped: the caller could not name it.
const KX_WCHAR* result_w(SearchRecord* r, bool first) {
    KX_FILE_SEARCHW& s = r->w;
    for (;;) {
        const char* name = next_match(s.handle, r->narrow_pattern.c_str());
        std::u16string wide;
        if (name == nullptr) {
            if (first) fail_first(s.handle);
            return nullptr;
        }
        if (kx::os::widen(name, wide) != 0) continue;
        KxWcsCopy(s.result, KX_MAX_PATH, s.directory);
        KxWcsCat(s.result, KX_MAX_PATH, wide.c_str());
        return s.result;
    }
}

// Ends the search of either form and frees its record.
template <class Public>
uint32_t release(Public** search) {
    if (search == nullptr || *search == nullptr) return 0;
    SearchRecord* r = record_of(*search);
    close_dir(r->a.handle);  // the handle leads both forms
    delete r;
    *search = nullptr;
    return 0;
}

}  // namespace

KX_API uint32_t KxFileSearchInitA(const char* directory, const char* pattern, KX_FILE_SEARCH** out) {
    if (directory == nullptr || pattern == nullptr || out == nullptr) return 0;
    auto* r = new (std::nothrow) SearchRecord;
    if (r == nullptr) return 0;
    KX_FILE_SEARCH* s = &(r->a = KX_FILE_SEARCH{});
    KxStrCopy(s->directory, KX_MAX_PATH, directory);
    const size_t n = std::char_traits<char>::length(s->directory);
    if (n == 0 || s->directory[n - 1] != '/') KxStrCat(s->directory, KX_MAX_PATH, "/");
    KxStrCopy(s->pattern, KX_MAX_PATH, pattern);
    *out = s;
    return 0;
}

KX_API const char* KxFileSearchFirstA(KX_FILE_SEARCH* search) {
    if (search == nullptr) return nullptr;
    open_dir(search->handle, search->directory);
    const char* found = result_a(search, next_match(search->handle, search->pattern));
    if (found == nullptr) fail_first(search->handle);
    return found;
}

KX_API const char* KxFileSearchNextA(KX_FILE_SEARCH* search) {
    if (search == nullptr) return nullptr;
    return result_a(search, next_match(search->handle, search->pattern));
}

KX_API uint32_t KxFileSearchReleaseA(KX_FILE_SEARCH** search) { return release(search); }

KX_API uint32_t KxFileSearchInitW(const KX_WCHAR* directory, const KX_WCHAR* pattern, KX_FILE_SEARCHW** out) {
    if (directory == nullptr || pattern == nullptr || out == nullptr) return 0;
    auto* r = new (std::nothrow) SearchRecord;
    if (r == nullptr) return 0;
    KX_FILE_SEARCHW* s = &(r->w = KX_FILE_SEARCHW{});
    KxWcsCopy(s->directory, KX_MAX_PATH, directory);
    const size_t n = std::char_traits<char16_t>::length(s->directory);
    if (n == 0 || s->directory[n - 1] != u'/') KxWcsCat(s->directory, KX_MAX_PATH, u"/");
    KxWcsCopy(s->pattern, KX_MAX_PATH, pattern);
    *out = s;
    return 0;
}

KX_API const KX_WCHAR* KxFileSearchFirstW(KX_FILE_SEARCHW* search) {
    if (search == nullptr) return nullptr;
    SearchRecord* r = record_of(search);
    return kx::guarded_value<const KX_WCHAR*>(nullptr, [&]() -> const KX_WCHAR* {
        if (kx::os::narrow(search->directory, r->narrow_directory) != 0 ||
            kx::os::narrow(search->pattern, r->narrow_pattern) != 0) {
            fail_first(search->handle);
            return nullptr;
        }
        open_dir(search->handle, r->narrow_directory.c_str());
        return result_w(r, true);
    });
}

KX_API const KX_WCHAR* KxFileSearchNextW(KX_FILE_SEARCHW* search) {
    if (search == nullptr) return nullptr;
    return kx::guarded_value<const KX_WCHAR*>(nullptr, [&] { return result_w(record_of(search), false); });
}

KX_API uint32_t KxFileSearchReleaseW(KX_FILE_SEARCHW** search) { return release(search); }
