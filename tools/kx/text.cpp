// Hex, Base64 and PEM text in the kx tool, on the library's codec, and the
// display names of OIDs.
#include <kxcommon.h>

#include <algorithm>
#include <cstring>

#include "pki/oid_registry.h"
#include "tool.h"

namespace kxtool {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Appends the bytes of whole Base64 groups (padding only in the last one).
void decode_groups(std::string_view groups, Bytes& out) {
    // The piece size is a multiple of four, so no group is split between two calls. `groups`
    // itself must hold whole groups.
    constexpr size_t kPiece = 1 << 20;  // whole groups, within the int32_t length
    for (size_t done = 0; done < groups.size(); done += kPiece) {
        const std::string_view piece = groups.substr(done, kPiece);
        const size_t at = out.size();
        // Makes room for three bytes per group and one spare, then cuts back to the count the
        // decoder returns: "QQ==" gets 4 bytes of room and keeps 1.
        out.resize(at + piece.size() / 4 * 3 + 1);
        const uint32_t n = KxBase64Decode(piece.data(), static_cast<int32_t>(piece.size()), out.data() + at);
        out.resize(at + n);
    }
}

// The label of a "-----BEGIN LABEL-----" or "-----END LABEL-----" line.
std::optional<std::string_view> pem_label(std::string_view line, std::string_view kind) {
    const std::string_view dashes = "-----";
    // The length test comes first so that the opening dashes, the kind and the closing dashes
    // cannot overlap. `kind` carries its trailing space, as in "BEGIN ", so the rest is the bare
    // label, which may be empty. The result is a view into the caller's text.
    if (line.size() < 2 * dashes.size() + kind.size() || line.substr(0, dashes.size()) != dashes ||
        line.substr(dashes.size(), kind.size()) != kind || line.substr(line.size() - dashes.size()) != dashes)
        return std::nullopt;
    line.remove_prefix(dashes.size() + kind.size());
    line.remove_suffix(dashes.size());
    return line;
}

// Dotted text of OID content, or empty when it is malformed.
std::string oid_text(const uint8_t* p, uint32_t n) {
    std::string s;
    unsigned long long arc = 0;
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        // Tested before the shift: a larger value would lose its top bits when seven more come in.
        // Such an OID yields empty text instead of a wrong number.
        if (arc > (~0ull >> 7)) return {};
        arc = arc << 7 | (p[i] & 0x7F);
        if (p[i] & 0x80) continue;
        if (first) {
            // The first encoded number packs two arcs as 40 * top + second. 0x2A is 42, so top is
            // 1 and 2 remains, giving "1.2". From 80 up top stays 2 and the second arc may exceed
            // 39: 0x88 0x37 is 1079, giving "2.999".
            const unsigned long long top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            s.append(std::to_string(top));
            arc -= 40 * top;
            first = false;
        }
        s.push_back('.');
        s.append(std::to_string(arc));
        arc = 0;
    }
    // A last byte with its high bit set announces another byte that never came, so the content is
    // cut short and counts as malformed, as does empty content.
    return n > 0 && (p[n - 1] & 0x80) == 0 ? s : std::string();
}

// The display name of a dotted OID (the library's OID registry, OpenSSL's
// names), or null.
const char* oid_name(const std::string& dotted) {
    const kx::oid::Entry* e = kx::oid::find_text(dotted);
    return e != nullptr ? e->name : nullptr;
}

}  // namespace

std::string to_hex(const uint8_t* p, size_t n, bool upper) {
    constexpr size_t kPiece = 1 << 16;
    // One spare character beyond the 2n digits, removed again by pop_back. Each piece of input
    // starts its output at twice its own offset.
    std::string s(2 * n + 1, '\0');
    for (size_t done = 0; done < n; done += kPiece)
        KxHex2Asc(p + done, static_cast<uint32_t>(std::min(kPiece, n - done)), s.data() + 2 * done);
    s.pop_back();
    if (!upper)
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c);
    return s;
}

std::optional<Bytes> from_hex(std::string_view text) {
    HexDecoder d;
    Bytes out;
    if (!d.feed(text, out) || !d.finish(out)) return std::nullopt;
    return out;
}

std::string_view next_line(std::string_view& text) {
    // Without a line break the rest of the text is the line, and the clamp below keeps the cut
    // within it. A blank line and exhausted text both return an empty view, so callers loop on
    // text.empty(). A '\r' stays on the line.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// Between successful calls held_ has fewer than unit_ bytes. With a unit of 2, one byte held and
// four fed, the sink first gets the completed pair, then two bytes straight from `p`, and the last
// one is held.
bool Blocks::feed(const uint8_t* p, size_t n, const Sink& sink) {
    if (!held_.empty()) {
        const size_t take = std::min(n, unit_ - held_.size());
        held_.insert(held_.end(), p, p + take);
        p += take;
        n -= take;
        if (held_.size() < unit_) return true;
        if (!sink(held_.data(), held_.size())) return false;
        held_.clear();
    }
    const size_t whole = n - n % unit_;
    if (whole > 0 && !sink(p, whole)) return false;
    held_.assign(p + whole, p + n);
    return true;
}

bool HexDecoder::feed(std::string_view text, Bytes& out) {
    // Blanks are dropped before pairs are cut, so the two digits of a byte may stand on different
    // lines or come in different feeds.
    std::string digits;
    for (char c : text)
        if (!is_blank(c)) digits.push_back(c);
    return pairs_.feed(reinterpret_cast<const uint8_t*>(digits.data()), digits.size(),
                       [&](const uint8_t* p, size_t n) {
                           constexpr size_t kPiece = 1 << 20;  // even, and within the int32_t length
                           for (size_t done = 0; done < n; done += kPiece) {
                               const size_t piece = std::min(kPiece, n - done);
                               const size_t at = out.size();
                               out.resize(at + piece / 2);
                               // Carries the room available into the call, which is exactly half
                               // the number of digits.
                               uint32_t len = static_cast<uint32_t>(piece / 2);
                               if (KxAscToHexA(reinterpret_cast<const char*>(p + done),
                                               static_cast<int32_t>(piece), out.data() + at, &len) != KX_OK)
                                   return false;
                           }
                           return true;
                       });
}

bool Base64Decoder::feed(std::string_view text, Bytes& out) {
    std::string groups;
    for (char c : text) {
        if (is_blank(c)) continue;
        if (done_) return false;
        const bool padding = !group_.empty() && group_.back() == '=';
        // '=' may stand only third or fourth in a group, and after one '=' only another may
        // follow. So "QQ==" and "QUI=" pass, while "Q===" and "QQ=A" are refused.
        if (c == '=' ? group_.size() < 2 : padding || !is_base64_digit(c)) return false;
        group_.push_back(c);
        if (group_.size() == 4) {
            groups += group_;
            done_ = group_.back() == '=';
            group_.clear();
        }
    }
    // Decoding waits until the whole text has been checked, so a refused feed adds nothing to
    // `out`.
    decode_groups(groups, out);
    return true;
}

bool Base64Decoder::finish(Bytes& out) {
    if (group_.empty()) return true;
    // One character holds only 6 bits, less than a byte, and padding once begun must be complete.
    // Two or three characters are filled up: "QUI" becomes "QUI=" and gives two bytes.
    if (group_.size() == 1 || group_.back() == '=') return false;
    group_.append(4 - group_.size(), '=');
    decode_groups(group_, out);
    group_.clear();
    done_ = true;
    return true;
}

std::string oid_display(const uint8_t* p, uint32_t n) {
    const std::string dotted = oid_text(p, n);
    if (dotted.empty()) return "BAD OBJECT";
    const char* name = oid_name(dotted);
    return name != nullptr ? name : dotted;
}

std::optional<std::string> dn_text(const uint8_t* p, uint32_t n) {
    uint32_t len = 0;
    // The first call passes no buffer and only asks for the length; the second fills the text.
    // That length includes the terminator, which the final resize drops.
    if (KxCertParseDn(p, n, nullptr, &len) != KX_OK) return std::nullopt;
    std::string text(len, '\0');
    if (KxCertParseDn(p, n, text.data(), &len) != KX_OK) return std::nullopt;
    text.resize(len - 1);
    return text;
}

namespace {

// Decodes the Base64 lines of one PEM body into `der`: up to the END line of
// `label`, or without a label to the end of the text. Header lines ("Name:
// value") are skipped and noted in `headers`. `der` is given room for the
// whole text first, so the bytes of a key are not left behind in a smaller
// buffer as it grows.
bool decode_body(std::string_view& text, std::optional<std::string_view> label, Bytes& der, bool& headers) {
    // Three bytes per four characters, plus four for an unpadded last group and the spare byte of
    // decode_groups: seven characters reserve 7 bytes, just what they need at the peak.
    der.reserve(text.size() / 4 * 3 + 4);
    Base64Decoder base64;
    bool ended = false;
    while (!text.empty() && !ended) {
        std::string_view line = next_line(text);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (label && line.rfind("-----END", 0) == 0) {
            // A malformed END line yields no label at all, which also differs from the expected
            // one and is refused.
            if (pem_label(line, "END ") != label)
                return refuse("the PEM END line does not match its BEGIN line");
            ended = true;
        } else if (line.find(':') != std::string_view::npos) {
            headers = true;
        } else if (!base64.feed(line, der)) {
            return refuse("invalid PEM or Base64 input");
        }
    }
    if (label && !ended) return refuse("the PEM text has no END line");
    if (!base64.finish(der) || der.empty()) return refuse("invalid PEM or Base64 input");
    return true;
}

}  // namespace

std::optional<Bytes> pem_to_der(const Bytes& in) {
    std::string_view text = text_of(in);
    std::optional<std::string_view> label;
    if (text.find("-----BEGIN ") != std::string_view::npos)
        while (!text.empty() && !label) label = pem_label(next_line(text), "BEGIN ");
    Bytes der;
    bool headers = false;
    if (!decode_body(text, label, der, headers)) return std::nullopt;
    return der;
}

std::optional<std::vector<PemBlock>> pem_blocks(const Bytes& in) {
    std::vector<PemBlock> blocks;
    std::string_view text = text_of(in);
    while (!text.empty()) {
        std::string_view line = next_line(text);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        const auto label = pem_label(line, "BEGIN ");
        if (!label) continue;
        PemBlock b;
        b.label = *label;
        // decode_body moves `text` past the END line, so the loop looks for the next BEGIN from
        // there. One bad block discards the blocks already read.
        if (!decode_body(text, label, b.der, b.headers)) return std::nullopt;
        // Moving hands over the buffer of `der`, so the decoded bytes are not copied.
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::string to_pem(std::string_view label, const Bytes& der) {
    constexpr size_t kLine = 48;  // bytes per line of 64 characters
    std::string s = "-----BEGIN " + std::string(label) + "-----\n";
    // Holds 64 characters and the terminator that the append below relies on. 48 is divisible by
    // three, so only the last line can carry padding.
    char line[65];
    for (size_t at = 0; at < der.size(); at += kLine) {
        const size_t n = std::min(kLine, der.size() - at);
        KxBase64Encode(der.data() + at, static_cast<int32_t>(n), line, sizeof line);
        s += line;
        s += '\n';
    }
    return s + "-----END " + std::string(label) + "-----\n";
}

}  // namespace kxtool
