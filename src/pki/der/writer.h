// The DER writer: builds an encoding straight into the caller's buffer.
//
// A build is a function of a Writer that states the structure in document
// order; `produce` runs it once to measure and once to write, under the
// length query:
//
//     return kx::der::produce(out, outLen, [&](Writer& w) {
//         w.sequence([&](Writer& seq) {
//             seq.integer(n);
//             seq.integer(e);
//         });
//     });
//
// A constructed element needs its content length before its content, so
// the writing pass measures each body before writing it (a nested body is
// measured once per enclosing level; measuring writes nothing and costs a
// scan of each INTEGER's leading zeros). The build must make the same calls
// in both passes, and must not read from the output buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "internal/output.h"
#include "pki/der/codec.h"

namespace kx::der {

class Writer {
public:
    // A writer into out, or (out null) one that only measures.
    explicit Writer(uint8_t* out = nullptr) noexcept : out_(out) {}

    // Bytes written (or measured) so far.
    uint64_t size() const noexcept { return pos_; }

    // A primitive element with its content as given.
    void element(uint16_t tag, Bytes content) noexcept {
        header(tag, content.size());
        put(content);
    }
    // Bytes that are already DER (one element or several), copied as they are.
    void raw(Bytes der) noexcept { put(der); }

    // INTEGER of an unsigned big-endian value by the writer's rule (leading
    // zeros dropped, 00 in front of a top bit); an empty value writes 02 01 00.
    void integer(Bytes value) noexcept {
        static constexpr uint8_t kZero = 0;
        if (value.empty()) value = Bytes(&kZero, 1);
        const IntegerForm f = integer_form(value.data(), static_cast<uint32_t>(value.size()));
        header(Tag::kInteger, f.contentLen());
        if (f.zeroPrefix) put(Bytes(&kZero, 1));
        put(Bytes(f.digits, f.digitLen));
    }
    // BIT STRING of whole bytes: the unused-bits byte 00, then the bytes.
    void bit_string(Bytes bytes) noexcept {
        static constexpr uint8_t kNoUnusedBits = 0;
        header(Tag::kBitString, uint64_t{1} + bytes.size());
        put(Bytes(&kNoUnusedBits, 1));
        put(bytes);
    }
    void octet_string(Bytes bytes) noexcept { element(Tag::kOctetString, bytes); }
    void null() noexcept { header(Tag::kNull, 0); }
    // OBJECT IDENTIFIER of its content (oid::Entry::content()).
    void oid(Bytes content) noexcept { element(Tag::kOid, content); }

    // A constructed element of tag whose content body(writer) writes.
    template <class Body>
    void constructed(uint16_t tag, Body&& body) {
        if (out_ == nullptr) {
            const uint64_t start = pos_;
            body(*this);
            pos_ += header_size(tag, pos_ - start);
            return;
        }
        Writer measure;
        body(measure);
        header(tag, measure.size());
        body(*this);
    }
    template <class Body>
    void sequence(Body&& body) {
        constructed(Tag::kSequence, body);
    }
    template <class Body>
    void set(Body&& body) {
        constructed(Tag::kSet, body);
    }
    // [n] EXPLICIT around what body writes.
    template <class Body>
    void explicit_tagged(unsigned n, Body&& body) {
        constructed(Tag::context(n), body);
    }

private:
    static uint64_t header_size(uint16_t tag, uint64_t len) noexcept {
        return tag_size(tag) + (len > UINT32_MAX ? 5 : length_size(static_cast<uint32_t>(len)));
    }
    void header(uint16_t tag, uint64_t len) noexcept {
        if (out_ == nullptr || len > UINT32_MAX) {
            pos_ += header_size(tag, len);  // a length beyond 32 bits never reaches the writing pass
            return;
        }
        pos_ += write_header(out_ + pos_, tag, static_cast<uint32_t>(len));
    }
    void put(Bytes b) noexcept {
        if (out_ != nullptr && !b.empty()) std::memcpy(out_ + pos_, b.data(), b.size());
        pos_ += b.size();
    }

    uint8_t* out_;
    uint64_t pos_ = 0;
};

// Runs build under the length query: measures, reserves the caller's
// buffer (kx::out::reserve) and writes. Results beyond 32 bits are
// KX_ERR_INVALID_LENGTH.
template <class Build>
uint32_t produce(void* out, uint32_t* outLen, Build&& build) {
    Writer measure;
    build(measure);
    if (measure.size() > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    const kx::out::Slot slot = kx::out::reserve(out, outLen, static_cast<size_t>(measure.size()));
    if (!slot) return slot.rc;
    Writer w(slot.data);
    build(w);
    return KX_OK;
}

}  // namespace kx::der
