// Hex text parsing: lenient, strict (narrow and wide) and the digit test;
// whatever parses strictly must write back to the same digits.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);  // may hold NULs
    const size_t clen = std::strlen(text.c_str());
    const auto n = static_cast<int32_t>(size);

    std::vector<uint8_t> out(size / 2 + 1);
    if (KxAsc2Hex(text.c_str(), out.data()) != (clen + 1) / 2) std::abort();

    uint32_t len = static_cast<uint32_t>(out.size());
    const uint32_t rc = KxAscToHexA(text.data(), n, out.data(), &len);
    if (rc == KX_OK) {
        if (len != size / 2 || KxIsHexrStringA(text.data(), n) != (size > 0 ? 1u : 0u)) std::abort();
        std::vector<char> back(size + 1);
        uint32_t blen = static_cast<uint32_t>(back.size());
        if (KxHexToAscA(out.data(), len, back.data(), &blen) != KX_OK) std::abort();
        if (strncasecmp(back.data(), text.data(), size) != 0) std::abort();
    } else if (size % 2 != 0 ? rc != KX_ERR_INVALID_DATA : len >= size / 2) {
        std::abort();  // odd text is refused first; else the bytes before the bad pair are counted
    }
    len = static_cast<uint32_t>(out.size());
    KxAscToHexA(text.c_str(), -1, out.data(), &len);
    KxIsHexrStringA(text.c_str(), -1);

    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * 2);
    len = static_cast<uint32_t>(out.size());
    KxAscToHexW(wide.data(), static_cast<int32_t>(wide.size()), out.data(), &len);
    KxAscToHexW(wide.c_str(), -1, out.data(), nullptr);
    KxIsHexStringW(wide.data(), static_cast<int32_t>(wide.size()));
    return 0;
}
