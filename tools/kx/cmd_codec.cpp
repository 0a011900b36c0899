// Text encodings, paddings and random bytes: `kx hex`, `kx base64`,
// `kx rand`, and their self-tests.
#include <kxcommon.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tool.h"

namespace kxtool {
namespace {

// The options of a filter command: -d, and its input and output.
std::optional<Options> filter_options(const Args& args) {
    return parse_options(args, {"-in", "-out"}, {"-d"});
}

// Streams the input through `feed` to the output, then `finish`; the
// output is kept only when both succeed.
template <class Feed, class Finish>
int filter(const Options& o, Feed feed, Finish finish) {
    const auto in = input_path(o);
    if (!in) return kExitUsage;
    Output out;
    if (!out.open(o.get("-out").value_or("-"))) return kExitFailed;
    const bool ok =
        stream_input(*in, [&](const uint8_t* p, size_t n) { return feed(p, n, out); }) && finish(out);
    return ok && out.close() ? 0 : kExitFailed;
}

// The decoding filter of a text decoder (HexDecoder, Base64Decoder).
template <class Decoder>
int decode(const Options& o, const char* invalid) {
    Decoder decoder;
    Bytes bytes;
    auto written = [&](bool decoded, Output& out) {
        const bool ok = decoded ? out.write(bytes.data(), bytes.size()) : refuse(invalid);
        bytes.clear();
        return ok;
    };
    return filter(
        o,
        [&](const uint8_t* p, size_t n, Output& out) {
            return written(decoder.feed(std::string_view(reinterpret_cast<const char*>(p), n), bytes), out);
        },
        [&](Output& out) { return written(decoder.finish(bytes), out); });
}

int run_hex(const Args& args) {
    auto o = filter_options(args);
    if (!o) return kExitUsage;
    if (o->has("-d")) return decode<HexDecoder>(*o, "invalid hex text");
    return filter(
        *o, [](const uint8_t* p, size_t n, Output& out) { return out.write(to_hex(p, n, true)); },
        [](Output& out) { return out.write("\n"); });
}

int run_base64(const Args& args) {
    auto o = filter_options(args);
    if (!o) return kExitUsage;
    if (o->has("-d")) return decode<Base64Decoder>(*o, "invalid Base64 text");
    Blocks groups(3);
    std::string text;
    auto encode = [&](const uint8_t* p, size_t n, Output& out) {
        text.assign(n / 3 * 4 + 5, '\0');
        text.resize(
            KxBase64Encode(p, static_cast<int32_t>(n), text.data(), static_cast<uint32_t>(text.size())));
        return out.write(text);
    };
    return filter(
        *o,
        [&](const uint8_t* p, size_t n, Output& out) {
            return groups.feed(p, n, [&](const uint8_t* q, size_t m) { return encode(q, m, out); });
        },
        [&](Output& out) {
            const Bytes& rest = groups.rest();
            return (rest.empty() || encode(rest.data(), rest.size(), out)) && out.write("\n");
        });
}

int run_rand(const Args& args) {
    constexpr unsigned long kMax = 1ul << 24;
    if (args.size() != 1) return fail(kExitUsage, "usage: kx rand N");
    const std::string& a = args[0];
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(a.c_str(), &end, 10);
    if (a.empty() || a[0] < '0' || a[0] > '9' || *end != 0 || errno != 0 || n > kMax)
        return fail(kExitUsage, "N must be a number from 0 to " + std::to_string(kMax));
    Bytes data(n);
    KxGetRand(data.data(), static_cast<uint32_t>(n));
    return write_all("-", to_hex(data, true) + "\n") ? 0 : kExitFailed;
}

// ---- self-tests ------------------------------------------------------------

bool kat_hex() {
    const uint8_t data[] = {0x00, 0xAB, 0x5C};
    char text[8];
    uint32_t len = sizeof text;
    if (KxHexToAscA(data, 3, text, &len) != KX_OK || len != 7 || std::strcmp(text, "00AB5C") != 0)
        return false;
    uint8_t back[3];
    len = 3;
    if (KxAscToHexA("00ab5C", -1, back, &len) != KX_OK || len != 3 || std::memcmp(back, data, 3) != 0)
        return false;
    if (KxAscToHexA("0G", -1, back, nullptr) != KX_ERR_INVALID_DATA) return false;
    return KxAsc2Hex("abc", back) == 2 && back[0] == 0xAB && back[1] == 0xC0;
}

bool kat_base64() {
    const auto* foobar = reinterpret_cast<const uint8_t*>("foobar");
    char text[16];
    if (KxBase64Encode(foobar, 6, text, sizeof text) != 8 || std::strcmp(text, "Zm9vYmFy") != 0) return false;
    if (KxBase64Encode(foobar, 1, text, sizeof text) != 4 || std::strcmp(text, "Zg==") != 0) return false;
    uint8_t out[16];
    return KxBase64Decode("Zm9vYmE=", 8, out) == 5 && std::memcmp(out, "fooba", 5) == 0 && out[5] == 0;
}

bool kat_base58() {
    char text[32];
    uint32_t len = sizeof text;
    const auto* hello = reinterpret_cast<const uint8_t*>("Hello World!");
    if (KxBase58Encode(hello, 12, text, &len) != KX_OK || std::strcmp(text, "2NEpo7TZRRrLZSi2U") != 0)
        return false;
    const uint8_t zeros[] = {0, 0, 1};
    len = 4;  // below the bound of 5
    if (KxBase58Encode(zeros, 3, text, &len) != KX_ERR_BUFFER_TOO_SMALL) return false;
    len = 5;
    return KxBase58Encode(zeros, 3, text, &len) == KX_OK && len == 4 && std::strcmp(text, "112") == 0;
}

bool kat_padding() {
    const uint8_t data[] = {1, 2, 3};
    uint8_t out[16];
    uint32_t len = 0;
    const uint8_t pkcs5[] = {1, 2, 3, 5, 5, 5, 5, 5};
    if (KxPadding(data, 3, KX_PAD_PKCS5, 8, out, &len) != KX_OK || len != 8 ||
        std::memcmp(out, pkcs5, 8) != 0)
        return false;
    const uint8_t iso[] = {1, 2, 3, 0x80, 0, 0, 0, 0};
    if (KxPadding(data, 3, KX_PAD_ISO9797_M2, 8, out, &len) != KX_OK || std::memcmp(out, iso, 8) != 0)
        return false;
    const uint8_t type1[] = {0, 1, 0xFF, 0xFF, 0, 1, 2, 3};
    if (KxPadding(data, 3, KX_PAD_PKCS1_TYPE1, 8, out, &len) != KX_OK || std::memcmp(out, type1, 8) != 0)
        return false;
    uint8_t plain[16];
    if (KxPaddingRemove(type1, 8, KX_PAD_PKCS1_TYPE1, 8, plain, &len) != KX_OK || len != 3) return false;
    if (KxPadding(data, 3, KX_PAD_PKCS1_TYPE2, 16, out, &len) != KX_OK) return false;
    if (KxPaddingRemove(out, 16, KX_PAD_PKCS1_TYPE2, 16, plain, &len) != KX_OK || len != 3 ||
        std::memcmp(plain, data, 3) != 0)
        return false;
    const uint8_t bad5[] = {1, 3, 3, 2};
    return KxPaddingRemove(bad5, 4, KX_PAD_PKCS5, 4, plain, &len) == KX_ERR_INVALID_DATA;
}

bool kat_strings() {
    char buf[4];
    if (KxStrCopy(buf, sizeof buf, "abcdef") != 1 || std::strcmp(buf, "abc") != 0) return false;
    if (KxStrPrintf(buf, sizeof buf, "%d", 1234) != 0 || std::strcmp(buf, "123") != 0) return false;
    if (KxStrMatch("*.c[a-c]?", "x.cb1", 0) != 1 || KxStrMatch("*.c[a-c]?", "X.CB1", 0) != 0) return false;
    KX_WCHAR w[4];
    int32_t count = 4;
    return KxChar2WChar("ab", w, &count) == 0 && count == 3 && w[0] == u'a' && w[2] == 0;
}

bool kat_random() {
    uint8_t r[1024];
    KxGetRand(r, sizeof r);
    for (uint8_t v : r)
        if (v == 0x00 || v == 0xFF) return false;
    return true;
}

}  // namespace

KX_COMMAND(hex, "hex [-d] [-in FILE | FILE] [-out FILE]   hex-encode (-d: decode) FILE or standard input",
           run_hex);
KX_COMMAND(base64,
           "base64 [-d] [-in FILE | FILE] [-out FILE]   Base64-encode (-d: decode) FILE or standard input",
           run_base64);
KX_COMMAND(rand, "rand N   N random bytes (1..254 each) as hex", run_rand);

KX_SELFTEST(hex, 20, "hex text", kat_hex);
KX_SELFTEST(base64, 20, "Base64", kat_base64);
KX_SELFTEST(base58, 20, "Base58", kat_base58);
KX_SELFTEST(padding, 20, "paddings", kat_padding);
KX_SELFTEST(strings, 20, "strings and charsets", kat_strings);
KX_SELFTEST(random, 20, "random bytes", kat_random);

}  // namespace kxtool
