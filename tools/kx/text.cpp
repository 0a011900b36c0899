// Hex and Base64 text in the kx tool, on the library's codec.
#include <kxcommon.h>

#include <algorithm>
#include <cstring>

#include "tool.h"

namespace kxtool {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Appends the bytes of whole Base64 groups (padding only in the last one).
void decode_groups(std::string_view groups, Bytes& out) {
    constexpr size_t kPiece = 1 << 20;  // whole groups, within the int32_t length
    for (size_t done = 0; done < groups.size(); done += kPiece) {
        const std::string_view piece = groups.substr(done, kPiece);
        const size_t at = out.size();
        out.resize(at + piece.size() / 4 * 3 + 1);
        const uint32_t n = KxBase64Decode(piece.data(), static_cast<int32_t>(piece.size()), out.data() + at);
        out.resize(at + n);
    }
}

}  // namespace

std::string to_hex(const uint8_t* p, size_t n, bool upper) {
    constexpr size_t kPiece = 1 << 16;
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
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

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
        if (c == '=' ? group_.size() < 2 : padding || !is_base64_digit(c)) return false;
        group_.push_back(c);
        if (group_.size() == 4) {
            groups += group_;
            done_ = group_.back() == '=';
            group_.clear();
        }
    }
    decode_groups(groups, out);
    return true;
}

bool Base64Decoder::finish(Bytes& out) {
    if (group_.empty()) return true;
    if (group_.size() == 1 || group_.back() == '=') return false;
    group_.append(4 - group_.size(), '=');
    decode_groups(group_, out);
    group_.clear();
    done_ = true;
    return true;
}

}  // namespace kxtool
