// DER in the tool: `kx asn1parse` prints an element tree the way
// `openssl asn1parse` does, and a self-test of the DER primitives.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "pki/oid_registry.h"
#include "tool.h"

namespace kxtool {
namespace {

// The display name of a dotted OID (the library's OID registry, OpenSSL's
// names), or null.
const char* oid_name(const std::string& dotted) {
    const kx::oid::Entry* e = kx::oid::find_text(dotted);
    return e != nullptr ? e->name : nullptr;
}

// Dotted text of OID content, or empty when it is malformed.
std::string oid_text(const uint8_t* p, uint32_t n) {
    std::string s;
    unsigned long long arc = 0;
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        // Checked before the shift by 7 bits, so that no bits are lost at the top: a number that
        // would outgrow 64 bits makes the whole OID malformed.
        if (arc > (~0ull >> 7)) return {};
        arc = arc << 7 | (p[i] & 0x7F);
        // A set high bit means that more bytes of the same number follow. The bytes 81 1C give 1 *
        // 128 + 28 = 156, and CF 55 give 79 * 128 + 85 = 10197.
        if (p[i] & 0x80) continue;
        if (first) {
            // The first number packs two arcs as 40 * top + second. 2A is 42, so top is 1 and the
            // second arc 2, printed "1.2". The top arc ends at 2 and takes all the rest, so 1079
            // becomes "2.999".
            const unsigned long long top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            s.append(std::to_string(top));
            arc -= 40 * top;
            first = false;
        }
        s.push_back('.');
        s.append(std::to_string(arc));
        arc = 0;
    }
    // Content that is empty or ends in the middle of a number is malformed, even if earlier arcs
    // were read.
    return n > 0 && (p[n - 1] & 0x80) == 0 ? s : std::string();
}

// Prefers the registry's name, falls back to the dotted form for an OID it does not know, and
// marks malformed content so that the listing can go on.
std::string oid_display(const uint8_t* p, uint32_t n) {
    const std::string dotted = oid_text(p, n);
    if (dotted.empty()) return "BAD OBJECT";
    const char* name = oid_name(dotted);
    return name != nullptr ? name : dotted;
}

const char* universal_name(unsigned number) {
    switch (number) {
        case 1:
            return "BOOLEAN";
        case 2:
            return "INTEGER";
        case 3:
            return "BIT STRING";
        case 4:
            return "OCTET STRING";
        case 5:
            return "NULL";
        case 6:
            return "OBJECT";
        case 10:
            return "ENUMERATED";
        case 12:
            return "UTF8STRING";
        case 16:
            return "SEQUENCE";
        case 17:
            return "SET";
        case 18:
            return "NUMERICSTRING";
        case 19:
            return "PRINTABLESTRING";
        case 20:
            return "T61STRING";
        case 22:
            return "IA5STRING";
        case 23:
            return "UTCTIME";
        case 24:
            return "GENERALIZEDTIME";
        case 26:
            return "VISIBLESTRING";
        case 28:
            return "UNIVERSALSTRING";
        case 30:
            return "BMPSTRING";
        default:
            return nullptr;
    }
}

std::string tag_name(uint16_t tag) {
    // A tag above 0xFF holds two bytes: the class is in the high one and the number in the low 7
    // bits of the other. 0x9F21 gives first = 0x9F and prints "cont [ 33 ]". In a one-byte tag the
    // number is the low 5 bits, so 0x30 is universal 16, SEQUENCE.
    const uint8_t first = static_cast<uint8_t>(tag > 0xFF ? tag >> 8 : tag);
    const unsigned number = tag > 0xFF ? (tag & 0x7F) : (first & 0x1F);
    switch (first & 0xC0) {
        case 0x80:
            return "cont [ " + std::to_string(number) + " ]";
        case 0x40:
            return "appl [ " + std::to_string(number) + " ]";
        case 0xC0:
            return "priv [ " + std::to_string(number) + " ]";
        default:
            break;
    }
    const char* name = universal_name(number);
    return name != nullptr ? name : "[UNIVERSAL " + std::to_string(number) + "]";
}

// BMPSTRING (30) and UNIVERSALSTRING (28) are left out because their characters take two and four
// bytes; content_text shows them in hex.
bool is_text(unsigned number) {
    return number == 12 || number == 18 || number == 19 || number == 20 || number == 22 || number == 23 ||
           number == 24 || number == 26;
}

// The content column of a primitive element.
std::string content_text(uint16_t tag, const uint8_t* p, uint32_t n) {
    // The low 5 bits are the number for one-byte tags alone. The universal flag below excludes
    // longer tags, so the wrong number they would give here is not used.
    const unsigned number = tag & 0x1F;
    const bool universal = tag <= 0xFF && (tag & 0xC0) == 0;
    std::string s;
    if (universal && number == 5) return s;
    // These types are shown by value after a colon. Bit strings, octet strings and tags of other
    // classes fall through to the hex dump, because their content has no text form that can be
    // known from the tag.
    if (universal && (number == 6 || number == 1 || number == 2 || number == 10 || is_text(number))) {
        s.push_back(':');
        if (number == 6) {
            s.append(oid_display(p, n));
        } else if (is_text(number)) {
            for (uint32_t i = 0; i < n; ++i)
                s.push_back((p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.');
        } else {
            // Booleans, integers and enumerated values are the raw content bytes in hex, with any
            // leading sign byte: the integer 128 appears as 0080.
            s.append(to_hex(p, n, true));
        }
        return s;
    }
    if (n > 0) s.append("[HEX DUMP]:").append(to_hex(p, n, true));
    return s;
}

// Prints the elements of data[0, len) found at `base` in the input; false
// (with a message) at the first malformed element.
bool print_elements(const uint8_t* data, uint32_t len, size_t base, unsigned depth) {
    // Walks the elements side by side and calls itself for the content of constructed ones. pos
    // counts within data, while base + pos is the place in the whole input, so printed offsets
    // stay absolute at any depth.
    uint32_t pos = 0;
    while (pos < len) {
        uint16_t tag = 0;
        uint32_t content = 0, header = 0;
        if (KxDerGetTagAndLen(data + pos, len - pos, &tag, &content, &header) != KX_OK) {
            fail(kExitFailed, "malformed element at offset " + std::to_string(base + pos));
            return false;
        }
        // The constructed bit is 0x20 of the first tag byte. In a two-byte tag that byte sits in
        // the high half, which makes it 0x2000.
        const bool constructed = tag > 0xFF ? (tag & 0x2000) != 0 : (tag & 0x20) != 0;
        // A SEQUENCE at offset 0 with a 2-byte header and 10 bytes of content prints as "    0:d=0
        // hl=2 l=  10 cons: SEQUENCE".
        char head[64];
        std::snprintf(head, sizeof head, "%5zu:d=%-2u hl=%u l=%4u %s: ", base + pos, depth, header, content,
                      constructed ? "cons" : "prim");
        std::string line = head;
        std::string name = tag_name(tag);
        // Names are padded to 18 columns so that contents line up, and longer names are kept
        // whole. The padding is stripped again below where no content follows.
        name.resize(name.size() < 18 ? 18 : name.size(), ' ');
        line += name;
        if (!constructed) line += content_text(tag, data + pos + header, content);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
        if (constructed) {
            // Limits the recursion, since the nesting comes from the input. The top level is depth
            // 0, so the deepest elements printed are at kMaxDepth - 1. The line of the element
            // that goes too deep is already out by then.
            if (depth + 1 >= kMaxDepth) {
                fail(kExitFailed, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
                return false;
            }
            if (!print_elements(data + pos + header, content, base + pos + header, depth + 1)) return false;
        }
        // Moves past the header and the content, including the children just printed. A DER header
        // has at least two bytes, so the loop advances even over empty elements.
        pos += header + content;
    }
    return true;
}

// The label of a "-----BEGIN LABEL-----" or "-----END LABEL-----" line.
std::optional<std::string_view> pem_label(std::string_view line, std::string_view kind) {
    const std::string_view dashes = "-----";
    // The length test makes sure that the leading and trailing dashes are different characters of
    // the line; it also covers the substr calls behind it.
    if (line.size() < 2 * dashes.size() + kind.size() || line.substr(0, dashes.size()) != dashes ||
        line.substr(dashes.size(), kind.size()) != kind || line.substr(line.size() - dashes.size()) != dashes)
        return std::nullopt;
    // kind carries its own trailing space, so "-----BEGIN PKCS7-----" loses 11 characters in front
    // and 5 behind and leaves "PKCS7". The result points into the caller's text and lives no
    // longer than that.
    line.remove_prefix(dashes.size() + kind.size());
    line.remove_suffix(dashes.size());
    return line;
}

// The DER inside PEM text: the Base64 lines of the first BEGIN ... END block
// (its labels the same; text before it is ignored) or, without a BEGIN line,
// all lines. Header lines ("Name: value") are skipped. Prints why and gives
// nullopt when the text does not decode.
std::optional<Bytes> pem_to_der(const Bytes& in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    // Decided once for the whole text: with a BEGIN marker the surrounding lines are ignored,
    // without one every line has to be Base64.
    const bool framed = text.find("-----BEGIN ") != std::string_view::npos;
    std::optional<std::string_view> label;  // of the open BEGIN line
    bool ended = false;
    Base64Decoder base64;
    Bytes der;
    while (!text.empty() && !ended) {
        std::string_view line = next_line(text);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        // Until a complete BEGIN line is found nothing is decoded. If the marker occurs but no
        // line has the full form, the loop runs out and the missing END line is reported.
        if (framed && !label) {  // before the block
            label = pem_label(line, "BEGIN ");
            continue;
        }
        if (framed && line.rfind("-----END", 0) == 0) {
            // A damaged END line gives nullopt, which differs from the label held here, so it is
            // refused just like a different label.
            if (pem_label(line, "END ") != label) {
                fail(kExitFailed, "the PEM END line does not match its BEGIN line");
                return std::nullopt;
            }
            ended = true;
        } else if (line.find(':') == std::string_view::npos && !base64.feed(line, der)) {
            fail(kExitFailed, "invalid PEM or Base64 input");
            return std::nullopt;
        }
    }
    // Text that stops before its END line is treated as cut off, even if the Base64 so far would
    // decode.
    if (framed && !ended) {
        fail(kExitFailed, "the PEM text has no END line");
        return std::nullopt;
    }
    // finish has to be called after the last line, since a group of four Base64 characters may run
    // across lines and feed cannot know which line is the last. An empty result is an error as
    // well.
    if (!base64.finish(der) || der.empty()) {
        fail(kExitFailed, "invalid PEM or Base64 input");
        return std::nullopt;
    }
    return der;
}

// PEM is the default form, as in openssl. Either way the input ends up as DER in one buffer, which
// print_elements walks from offset 0 and depth 0.
int run_asn1parse(const Args& args) {
    auto opts = parse_options(args, {"-in", "-inform"}, {});
    if (!opts) return kExitUsage;
    const std::string form = opts->get("-inform").value_or("pem");
    if (form != "der" && form != "pem" && form != "DER" && form != "PEM")
        return fail(kExitUsage, "-inform must be der or pem");
    const auto path = input_path(*opts);
    if (!path) return kExitUsage;
    auto in = read_all(*path);
    if (!in) return kExitFailed;
    if (form == "pem" || form == "PEM") {
        in = pem_to_der(*in);
        if (!in) return kExitFailed;
    }
    if (in->empty()) return fail(kExitFailed, "no input");
    // print_elements counts in 32 bits, so a larger input is refused before the cast could shorten
    // its length.
    if (in->size() > UINT32_MAX) return fail(kExitFailed, "input too large");
    return print_elements(in->data(), static_cast<uint32_t>(in->size()), 0, 0) ? 0 : kExitFailed;
}

// ---- self-test -------------------------------------------------------------

bool kat_der() {
    uint8_t out[32];
    // The integer must come out in its shortest form: of the two leading zeros one is dropped, and
    // the other stays because 0x80 alone would read as negative. That gives 2 content bytes and 4
    // in all.
    const uint8_t value[] = {0x00, 0x00, 0x80};
    if (KxDerEncode(2, value, 3, out) != 4 || std::memcmp(out, "\x02\x02\x00\x80", 4) != 0) return false;
    // The OID goes in as text, with 0 for the length. The same bytes then serve to test the header
    // reader: tag 6, 8 bytes of content after a header of 2.
    const uint8_t oid[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};
    if (KxDerEncode(6, "1.2.156.10197.1.501", 0, out) != sizeof oid || std::memcmp(out, oid, sizeof oid) != 0)
        return false;
    uint16_t tag = 0;
    uint32_t content = 0, header = 0;
    if (KxDerGetTagAndLen(oid, sizeof oid, &tag, &content, &header) != KX_OK || tag != 6 || content != 8 ||
        header != 2)
        return false;
    // Both integer rules in one signature with 4-byte halves: r starts with 0x80 and gains a zero
    // byte, s loses its three leading zeros. The content is 2 + 5 + 2 + 1 = 10 bytes, the 0x0A of
    // the expected header.
    uint8_t raw[8] = {0x80, 1, 2, 3, 0, 0, 0, 9};
    uint8_t der[16];
    uint32_t len = sizeof der;
    const uint8_t expected[] = {0x30, 0x0A, 0x02, 0x05, 0x00, 0x80, 1, 2, 3, 0x02, 0x01, 0x09};
    if (KxDerEncodeEccSignature(raw, 8, der, &len) != KX_OK || len != sizeof expected ||
        std::memcmp(der, expected, len) != 0)
        return false;
    uint8_t back[8];
    len = sizeof back;
    // Decoding is told the field length 4, so s is padded from one byte back to four and the
    // result equals raw again.
    return KxDerDecodeEccSignatureEx(der, sizeof expected, 4, back, &len) == KX_OK && len == 8 &&
           std::memcmp(back, raw, 8) == 0;
}

}  // namespace

KX_COMMAND(asn1parse, "asn1parse [-in FILE | FILE] [-inform der|pem]   print the DER element tree",
           run_asn1parse);
KX_SELFTEST(der, 60, "DER encodings", kat_der);

}  // namespace kxtool
