// Hexadecimal text <-> bytes ("Asc" is the text, "Hex" the bytes).
#include <kxcommon/codec.h>

#include <cstring>

#include "frame/text.h"
#include "internal/output.h"

namespace {

using kx::text::hex_value;
using kx::text::kHexDigits;

// The capacity is tested before the buffer is needed, and without a length
// the caller sized the buffer.
constexpr kx::out::Rule kHexRule = kx::out::Rule::NoQuery | kx::out::Rule::LengthOptional;

template <class C>
void put_hex(const uint8_t* data, size_t length, C* out) {
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<C>(kHexDigits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<C>(kHexDigits[data[i] & 15]);
    }
    out[2 * length] = 0;
}

template <class C>
uint32_t asc_to_hex(const C* text, int32_t length, uint8_t* out, uint32_t* outLen) {
    if (text == nullptr || length < -1) return KX_ERR_INVALID_PARAMETER;
    const size_t n = length == -1 ? kx::text::length(text) : static_cast<size_t>(length);
    if (n % 2 != 0) return KX_ERR_INVALID_DATA;
    const size_t need = n / 2;
    const kx::out::Slot slot = kx::out::reserve(out, outLen, need, kHexRule);
    if (!slot) return slot.rc;
    slot.written(0);  // counts the bytes as they are written
    for (size_t i = 0; i < need; ++i) {
        // The second character is read only after a valid first one, so a
        // terminator inside the given length ends the scan.
        const int hi = hex_value(text[2 * i]);
        const int lo = hi < 0 ? -1 : hex_value(text[2 * i + 1]);
        if (lo < 0) return KX_ERR_INVALID_DATA;
        slot.data[i] = static_cast<uint8_t>(hi << 4 | lo);
        slot.written(i + 1);
    }
    return KX_OK;
}

template <class C>
uint32_t is_hex(const C* text, int32_t length) {
    if (text == nullptr || length == 0 || length < -1) return 0;
    if (length == -1) {
        for (; *text != 0; ++text)
            if (hex_value(*text) < 0) return 0;
        return 1;
    }
    for (int32_t i = 0; i < length; ++i)
        if (hex_value(text[i]) < 0) return 0;  // a terminator is not a digit either
    return 1;
}

template <class C>
uint32_t hex_to_asc(const uint8_t* data, uint32_t length, C* out, uint32_t* outLen) {
    if (data == nullptr && length > 0) return KX_ERR_INVALID_PARAMETER;
    const uint64_t need = 2 * static_cast<uint64_t>(length) + 1;  // characters
    const kx::out::Slot slot = kx::out::reserve(out, outLen, need, kHexRule);
    if (!slot) return slot.rc;
    put_hex(data, length, out);
    return KX_OK;
}

}  // namespace

KX_API uint32_t KxAsc2Hex(const char* text, uint8_t* out) {
    if (text == nullptr || out == nullptr) return 0;
    uint32_t n = 0;
    for (; text[0] != 0; text += 2) {
        const int hi = hex_value(text[0]);
        const int lo = text[1] != 0 ? hex_value(text[1]) : 0;
        out[n++] = static_cast<uint8_t>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
        if (text[1] == 0) break;
    }
    return n;
}

KX_API uint32_t KxAscToHexA(const char* text, int32_t length, uint8_t* out, uint32_t* outLen) {
    return asc_to_hex(text, length, out, outLen);
}

KX_API uint32_t KxAscToHexW(const KX_WCHAR* text, int32_t length, uint8_t* out, uint32_t* outLen) {
    return asc_to_hex(text, length, out, outLen);
}

KX_API uint32_t KxIsHexrStringA(const char* text, int32_t length) { return is_hex(text, length); }
KX_API uint32_t KxIsHexStringW(const KX_WCHAR* text, int32_t length) { return is_hex(text, length); }

// The digit count of both must fit the 32-bit result.
constexpr uint32_t kMaxBytes = UINT32_MAX / 2;

KX_API uint32_t KxHex2Asc(const uint8_t* data, uint32_t length, char* out) {
    if (out == nullptr || (data == nullptr && length > 0) || length > kMaxBytes) return 0;
    put_hex(data, length, out);
    return 2 * length;
}

KX_API uint32_t KxHex2AscNoZeroLeading(const uint8_t* data, uint32_t length, char* out) {
    if (out == nullptr || (data == nullptr && length > 0)) return 0;
    uint32_t skip = 0;
    while (skip < length && data[skip] == 0) ++skip;
    if (length - skip > kMaxBytes) return 0;
    put_hex(data + skip, length - skip, out);
    return 2 * (length - skip);
}

KX_API uint32_t KxHexToAscA(const uint8_t* data, uint32_t length, char* out, uint32_t* outLen) {
    return hex_to_asc(data, length, out, outLen);
}

KX_API uint32_t KxHexToAscW(const uint8_t* data, uint32_t length, KX_WCHAR* out, uint32_t* outLen) {
    return hex_to_asc(data, length, out, outLen);
}
