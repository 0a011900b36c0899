// The DER reader: a bounds-checked cursor over a byte span.
//
// Every read checks the element's header against what remains, and a read
// that fails leaves the cursor where it was. An OPTIONAL or DEFAULT element
// is therefore a read whose failure is not an error:
//
//     Reader tbs;                                   // inside the certificate
//     if (!cert.sequence(tbs)) return KX_ERR_INVALID_DATA;
//     Reader version;
//     if (tbs.enter(Tag::context(0), version)) { ... }   // [0] EXPLICIT, optional
//     Bytes serial;
//     if (!tbs.integer(serial)) return KX_ERR_INVALID_DATA;
//     ...
//     if (!tbs.end()) return KX_ERR_INVALID_DATA;  // nothing unread
//
// A malformed element in an optional place is not mistaken for an absent
// one as long as the walk ends with end(): the element is neither read nor
// skipped, so the cursor never reaches the end.
//
// Reads report success as a bool; false means malformed, missing or not
// the element asked for, which the caller turns into its own code
// (usually KX_ERR_INVALID_DATA).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pki/der/codec.h"

namespace kx::der {

// Deepest nesting of constructed elements the tree and well_formed accept
// (the outermost element is level 1).
constexpr unsigned kMaxDepth = 64;

// One element as found in the input.
struct Element {
    uint16_t tag = 0;
    bool constructed = false;
    Bytes content;  // the content bytes
    Bytes raw;      // header and content: what a signature covers
};

// Content of an unsigned INTEGER without one leading zero byte.
inline Bytes drop_sign_byte(Bytes v) noexcept { return !v.empty() && v[0] == 0 ? v.subspan(1) : v; }
// Content without any leading zero bytes.
inline Bytes drop_leading_zeros(Bytes v) noexcept {
    size_t i = 0;
    while (i < v.size() && v[i] == 0) ++i;
    return v.subspan(i);
}

// Two's complement value of at most four INTEGER content bytes (empty
// reads 0); false when there are more.
inline bool small_integer_value(Bytes content, int32_t& value) noexcept {
    if (content.size() > 4) return false;
    uint32_t v = !content.empty() && (content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0;  // sign extension
    for (const uint8_t b : content) v = v << 8 | b;
    value = static_cast<int32_t>(v);
    return true;
}

class Reader {
public:
    Reader() noexcept = default;
    Reader(const uint8_t* data, size_t len, unsigned lengthBytes = kFlatLengthBytes) noexcept
        : p_(data), n_(data != nullptr ? len : 0), lengthBytes_(lengthBytes) {}
    explicit Reader(Bytes data, unsigned lengthBytes = kFlatLengthBytes) noexcept
        : Reader(data.data(), data.size(), lengthBytes) {}

    bool empty() const noexcept { return n_ == 0; }
    size_t remaining() const noexcept { return n_; }
    // What is still unread.
    Bytes rest() const noexcept { return {p_, n_}; }
    // True when everything has been read ("expect the end").
    [[nodiscard]] bool end() const noexcept { return n_ == 0; }

    // The next element without consuming it.
    [[nodiscard]] bool peek(Element& e) const noexcept {
        Header h;
        if (n_ == 0 || read_header(p_, n_, lengthBytes_, h) != KX_OK) return false;
        e.tag = h.tag;
        e.constructed = h.constructed;
        e.content = Bytes(p_ + h.headerLen, h.contentLen);
        e.raw = Bytes(p_, h.headerLen + size_t{h.contentLen});
        return true;
    }
    // True when the next element is well-formed and carries tag.
    bool at(uint16_t tag) const noexcept {
        Element e;
        return peek(e) && e.tag == tag;
    }

    // The next element, whatever its tag.
    [[nodiscard]] bool next(Element& e) noexcept {
        return take([](const Element&) { return true; }, e);
    }
    // The next element, which must carry tag.
    [[nodiscard]] bool read(uint16_t tag, Element& e) noexcept {
        return take([tag](const Element& x) { return x.tag == tag; }, e);
    }
    [[nodiscard]] bool read(uint16_t tag, Bytes& content) noexcept {
        Element e;
        if (!read(tag, e)) return false;
        content = e.content;
        return true;
    }
    [[nodiscard]] bool skip(uint16_t tag) noexcept {
        Element e;
        return read(tag, e);
    }
    [[nodiscard]] bool skip() noexcept {
        Element e;
        return next(e);
    }

    // Enters the element of tag (SEQUENCE, SET, [n] EXPLICIT or a
    // constructed [n] IMPLICIT): inner walks its content with the same
    // length rules.
    [[nodiscard]] bool enter(uint16_t tag, Reader& inner) noexcept {
        Element e;
        if (!read(tag, e)) return false;
        inner = inside(e);
        return true;
    }
    [[nodiscard]] bool sequence(Reader& inner) noexcept { return enter(Tag::kSequence, inner); }
    [[nodiscard]] bool set(Reader& inner) noexcept { return enter(Tag::kSet, inner); }
    // A reader over the content of an element this reader returned.
    Reader inside(const Element& e) const noexcept { return Reader(e.content, lengthBytes_); }

    // INTEGER content as stored (possibly empty, which DER forbids but the
    // key and signature readers have always let through to their checks).
    [[nodiscard]] bool integer(Bytes& content) noexcept { return read(Tag::kInteger, content); }
    // The library's reading of an unsigned INTEGER: the content without one
    // leading zero byte (the sign byte of a value whose top bit is set).
    [[nodiscard]] bool unsigned_integer(Bytes& value) noexcept {
        Bytes c;
        if (!integer(c)) return false;
        value = drop_sign_byte(c);
        return true;
    }
    // A small INTEGER: at most four content bytes, two's complement; empty
    // content reads 0.
    [[nodiscard]] bool small_integer(int32_t& value) noexcept {
        Element e;
        int32_t v = 0;
        auto fits = [&v](const Element& x) {
            return x.tag == Tag::kInteger && small_integer_value(x.content, v);
        };
        if (!take(fits, e)) return false;
        value = v;
        return true;
    }

    // OBJECT IDENTIFIER content (compare it with oid::Entry::content()).
    [[nodiscard]] bool oid(Bytes& content) noexcept { return read(Tag::kOid, content); }
    [[nodiscard]] bool octet_string(Bytes& content) noexcept { return read(Tag::kOctetString, content); }
    [[nodiscard]] bool null() noexcept {
        Element e;
        return take([](const Element& x) { return x.tag == Tag::kNull && x.content.empty(); }, e);
    }
    // A BIT STRING of whole bytes (keys, signatures): the content must start
    // with the unused-bits byte 0, and bits gets what follows it. Named-bit
    // lists (KeyUsage) carry other unused-bit counts: read them with
    // read(Tag::kBitString, ...).
    [[nodiscard]] bool bit_string(Bytes& bits) noexcept {
        Element e;
        auto whole = [](const Element& x) {
            return x.tag == Tag::kBitString && !x.content.empty() && x.content[0] == 0;
        };
        if (!take(whole, e)) return false;
        bits = e.content.subspan(1);
        return true;
    }

private:
    // Consumes the next element when it is well-formed and accept(it) holds.
    template <class Accept>
    bool take(Accept accept, Element& e) noexcept {
        Element found;
        if (!peek(found) || !accept(found)) return false;
        p_ += found.raw.size();
        n_ -= found.raw.size();
        e = found;
        return true;
    }

    const uint8_t* p_ = nullptr;
    size_t n_ = 0;
    unsigned lengthBytes_ = kFlatLengthBytes;
};

// True when der is exactly one element that the ASN.1 tree parses: the
// tree's length forms, every constructed content made of whole elements
// all the way down, no deeper than kMaxDepth. Lets a cursor walk refuse
// what the tree refuses without building it.
bool well_formed(Bytes der) noexcept;

}  // namespace kx::der
