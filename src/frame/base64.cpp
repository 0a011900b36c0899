// Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
#include <kxcommon/codec.h>

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each byte; characters outside the alphabet read as 0
// (the decoder does not validate).
constexpr std::array<uint8_t, 256> kValues = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
    return t;
}();

inline uint32_t value(char c) { return kValues[static_cast<uint8_t>(c)]; }

}  // namespace

KX_API uint32_t KxBase64Encode(const uint8_t* data, int32_t length, char* out, uint32_t capacity) {
    if (data == nullptr || length <= 0 || out == nullptr || capacity == 0) return 0;
    const uint64_t n = static_cast<uint32_t>(length);
    const uint64_t chars = (n + 2) / 3 * 4;
    if (chars + 1 > capacity) {
        out[0] = 0;
        return 0;
    }
    char* o = out;
    uint64_t i = 0;
    for (; n - i > 3; i += 3) {  // the last one to three bytes form the final group
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    const uint64_t rest = n - i;
    const uint32_t v = uint32_t{data[i]} << 16 | (rest > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                       (rest > 2 ? uint32_t{data[i + 2]} : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = rest > 2 ? kAlphabet[v & 63] : '=';
    o[4] = 0;
    return static_cast<uint32_t>(chars);
}

KX_API uint32_t KxBase64Decode(const char* text, int32_t length, uint8_t* out) {
    if (text == nullptr || length <= 0 || out == nullptr) return 0;
    const uint32_t n = static_cast<uint32_t>(length);
    // Every group of four before the final one (of one to four characters)
    // gives three bytes.
    const uint32_t lastStart = (n - 1) / 4 * 4;
    uint8_t* o = out;
    for (uint32_t i = 0; i < lastStart; i += 4) {
        const uint32_t v =
            value(text[i]) << 18 | value(text[i + 1]) << 12 | value(text[i + 2]) << 6 | value(text[i + 3]);
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
        o += 3;
    }
    const char* g = text + lastStart;
    const uint32_t rest = n - lastStart;
    if (rest >= 2) {
        *o++ = static_cast<uint8_t>(value(g[0]) << 2 | value(g[1]) >> 4);
        if (rest >= 3 && g[1] != '=' && g[2] != '=') {
            *o++ = static_cast<uint8_t>(value(g[1]) << 4 | value(g[2]) >> 2);
            if (rest == 4 && g[3] != '=') *o++ = static_cast<uint8_t>(value(g[2]) << 6 | value(g[3]));
        }
    }
    *o = 0;
    return static_cast<uint32_t>(o - out);
}
