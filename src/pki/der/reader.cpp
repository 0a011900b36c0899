// The DER reader: element reads over the shared header codec.
#include "pki/der/reader.h"

namespace kx::der {

bool Reader::peek(Element& e) const noexcept {
    Header h;
    if (n_ == 0 || read_header(p_, n_, lengthBytes_, h) != KX_OK) return false;
    e.tag = h.tag;
    e.constructed = h.constructed;
    e.content = Bytes(p_ + h.headerLen, h.contentLen);
    e.raw = Bytes(p_, h.headerLen + size_t{h.contentLen});
    return true;
}

bool Reader::at(uint16_t tag) const noexcept {
    Element e;
    return peek(e) && e.tag == tag;
}

bool Reader::next(Element& e) noexcept {
    if (!peek(e)) return false;
    advance(e);
    return true;
}

bool Reader::read(uint16_t tag, Element& e) noexcept {
    Element found;
    if (!peek(found) || found.tag != tag) return false;
    advance(found);
    e = found;
    return true;
}

bool Reader::read(uint16_t tag, Bytes& content) noexcept {
    Element e;
    if (!read(tag, e)) return false;
    content = e.content;
    return true;
}

bool Reader::skip(uint16_t tag) noexcept {
    Element e;
    return read(tag, e);
}

bool Reader::skip() noexcept {
    Element e;
    return next(e);
}

bool Reader::enter(uint16_t tag, Reader& inner) noexcept {
    Element e;
    if (!read(tag, e)) return false;
    inner = inside(e);
    return true;
}

bool Reader::integer(Bytes& content) noexcept { return read(Tag::kInteger, content); }

bool Reader::unsigned_integer(Bytes& value) noexcept {
    Bytes c;
    if (!integer(c)) return false;
    value = drop_sign_byte(c);
    return true;
}

bool Reader::small_integer(int32_t& value) noexcept {
    Element e;
    int32_t v = 0;
    if (!peek(e) || e.tag != Tag::kInteger || !small_integer_value(e.content, v)) return false;
    advance(e);
    value = v;
    return true;
}

bool Reader::null() noexcept {
    Element e;
    if (!peek(e) || e.tag != Tag::kNull || !e.content.empty()) return false;
    advance(e);
    return true;
}

bool Reader::bit_string(Bytes& bits) noexcept {
    Element e;
    if (!peek(e) || e.tag != Tag::kBitString || e.content.empty() || e.content[0] != 0) return false;
    advance(e);
    bits = e.content.subspan(1);
    return true;
}

bool small_integer_value(Bytes content, int32_t& value) noexcept {
    if (content.size() > 4) return false;
    uint32_t v = !content.empty() && (content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0;  // sign extension
    for (const uint8_t b : content) v = v << 8 | b;
    value = static_cast<int32_t>(v);
    return true;
}

namespace {

// Every element of r is well-formed; r's elements sit at nesting level depth.
bool elements_well_formed(Reader r, unsigned depth) noexcept {
    Element e;
    while (!r.empty()) {
        if (!r.next(e)) return false;
        if (e.constructed && !e.content.empty() &&
            (depth >= kMaxDepth || !elements_well_formed(r.inside(e), depth + 1)))
            return false;
    }
    return true;
}

}  // namespace

bool well_formed(Bytes der) noexcept {
    Reader r(der, kTreeLengthBytes);
    Element e;
    if (!r.peek(e) || e.raw.size() != der.size()) return false;
    return elements_well_formed(r, 1);
}

}  // namespace kx::der
