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
    [[nodiscard]] bool peek(Element& e) const noexcept;
    // True when the next element is well-formed and carries tag.
    bool at(uint16_t tag) const noexcept;

    // The next element, whatever its tag.
    [[nodiscard]] bool next(Element& e) noexcept;
    // The next element, which must carry tag.
    [[nodiscard]] bool read(uint16_t tag, Element& e) noexcept;
    [[nodiscard]] bool read(uint16_t tag, Bytes& content) noexcept;
    [[nodiscard]] bool skip(uint16_t tag) noexcept;
    [[nodiscard]] bool skip() noexcept;

    // Enters the element of tag (SEQUENCE, SET, [n] EXPLICIT or a
    // constructed [n] IMPLICIT): inner walks its content with the same
    // length rules.
    [[nodiscard]] bool enter(uint16_t tag, Reader& inner) noexcept;
    [[nodiscard]] bool sequence(Reader& inner) noexcept { return enter(Tag::kSequence, inner); }
    [[nodiscard]] bool set(Reader& inner) noexcept { return enter(Tag::kSet, inner); }
    // A reader over the content of an element this reader returned.
    Reader inside(const Element& e) const noexcept { return Reader(e.content, lengthBytes_); }

    // INTEGER content as stored (possibly empty, which DER forbids but the
    // key and signature readers have always let through to their checks).
    [[nodiscard]] bool integer(Bytes& content) noexcept;
    // The library's reading of an unsigned INTEGER: the content without one
    // leading zero byte (the sign byte of a value whose top bit is set).
    [[nodiscard]] bool unsigned_integer(Bytes& value) noexcept;
    // A small INTEGER: at most four content bytes, two's complement; empty
    // content reads 0.
    [[nodiscard]] bool small_integer(int32_t& value) noexcept;

    // OBJECT IDENTIFIER content (compare it with oid::Entry::content()).
    [[nodiscard]] bool oid(Bytes& content) noexcept { return read(Tag::kOid, content); }
    [[nodiscard]] bool octet_string(Bytes& content) noexcept { return read(Tag::kOctetString, content); }
    [[nodiscard]] bool null() noexcept;
    // A BIT STRING of whole bytes (keys, signatures): the content must start
    // with the unused-bits byte 0, and bits gets what follows it. Named-bit
    // lists (KeyUsage) carry other unused-bit counts: read them with
    // read(Tag::kBitString, ...).
    [[nodiscard]] bool bit_string(Bytes& bits) noexcept;

private:
    void advance(const Element& e) noexcept {
        p_ += e.raw.size();
        n_ -= e.raw.size();
    }

    const uint8_t* p_ = nullptr;
    size_t n_ = 0;
    unsigned lengthBytes_ = kFlatLengthBytes;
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
bool small_integer_value(Bytes content, int32_t& value) noexcept;

// True when der is exactly one element that the ASN.1 tree parses: the
// tree's length forms, every constructed content made of whole elements
// all the way down, no deeper than kMaxDepth. Lets a cursor walk refuse
// what the tree refuses without building it.
bool well_formed(Bytes der) noexcept;

}  // namespace kx::der
