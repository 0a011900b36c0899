// Character-set conversion of arbitrary bytes, both ways: whatever converts
// must convert back to the same text.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool to_wide(const char* s, std::u16string& w) {
    int32_t count = 0;
    if (KxChar2WChar(s, nullptr, &count) != 0) return false;
    w.assign(static_cast<size_t>(count), u'\0');
    if (KxChar2WChar(s, w.data(), &count) != 0 || static_cast<size_t>(count) != w.size()) std::abort();
    return true;
}

bool to_narrow(const KX_WCHAR* w, std::string& s) {
    int32_t count = 0;
    if (KxWChar2Char(w, nullptr, &count) != 0) return false;
    s.assign(static_cast<size_t>(count), '\0');
    if (KxWChar2Char(w, s.data(), &count) != 0 || static_cast<size_t>(count) != s.size()) std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    std::u16string w;
    std::string back;
    if (to_wide(narrow.c_str(), w)) {
        if (!to_narrow(w.c_str(), back) || std::strcmp(back.c_str(), narrow.c_str()) != 0) std::abort();
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string text(units.c_str());  // up to the first NUL
    std::u16string again;
    if (to_narrow(text.c_str(), back)) {
        if (!to_wide(back.c_str(), again) || again != text + u'\0') std::abort();
    }
    return 0;
}
