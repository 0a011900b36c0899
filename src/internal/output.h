// The length-query output convention, implemented once, with the named
// rules that some producers follow instead.
//
// A producer computes the length of its result, asks `reserve` for a place
// to write it, and writes only when it gets one:
//
//     auto slot = kx::out::reserve(out, lenInOut, need);
//     if (!slot) return slot.rc;          // query, too small or bad argument
//     write need bytes to slot.data;      // *lenInOut already holds need
//     return KX_OK;
//
// `bytes`, `text` and `count` hand out an existing buffer in one call; the
// exported KxGetReturnData/String/Count are thin wrappers around them.
//
// The standard rule (Rule::Standard): a null length pointer is
// KX_ERR_INVALID_PARAMETER; a null buffer asks for the length (KX_OK); a
// capacity below the length gives KX_ERR_BUFFER_TOO_SMALL; the required
// length is stored in every one of these outcomes.
//
// Every other way a producer hands out a result is one of the rules below,
// and the producer names it where it reserves, so `grep Rule::` (and the
// helper names) finds them all:
//
// - Rule::KeepLengthWhenShort: a short buffer leaves *lenInOut as it was.
// - Rule::LengthOnSuccess: nothing is stored until the producer calls
//   `slot.written(n)` after it has succeeded, so a failure leaves the length
//   as it was. A query then gives a slot with rc KX_OK and no data, and the
//   producer goes on (to check its input) before storing the length: test
//   `slot.rc`, not the slot.
// - Rule::NoQuery: the capacity is tested first, and only then the buffer:
//   a null buffer with a sufficient capacity is KX_ERR_INVALID_PARAMETER
//   (nothing stored), with a short capacity KX_ERR_BUFFER_TOO_SMALL.
// - Rule::LengthOptional: a null length pointer means the caller sized the
//   buffer: nothing is checked and nothing stored.
// - Upper bound, then exact length: the producer reserves the most its
//   result can take and, once written, stores what it wrote with
//   `slot.written(n)`. `slot.capacity` is the caller's capacity on entry, for
//   a producer that passes the buffer on to a call with its own length query.
// - `report`: caller-sized output without a capacity; the length is stored
//   when a pointer is given.
// - `cut_text`: a fixed capacity; text that does not fit is cut and
//   terminated, and KX_ERR_BUFFER_TOO_SMALL returned.
// - `Listing`: a partial list; elements go out while they fit, the count of
//   all is stored, KX_ERR_BUFFER_TOO_SMALL when some were left out.
// - `count_errno`: signed character counts with errno results, where a
//   capacity of 0 asks.
//
// Rules combine with `|`.
#pragma once

#include <kxcommon/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx::out {

enum class Rule : unsigned {
    Standard = 0,
    KeepLengthWhenShort = 1u << 0,
    LengthOnSuccess = 1u << 1,
    NoQuery = 1u << 2,
    LengthOptional = 1u << 3,
};

constexpr Rule operator|(Rule a, Rule b) noexcept {
    return static_cast<Rule>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// True when `set` includes any rule of `r`.
constexpr bool has(Rule set, Rule r) noexcept {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(r)) != 0;
}

struct Slot {
    uint32_t rc = KX_OK;      // what to return when data is null
    uint8_t* data = nullptr;  // where to write the result, or null
    uint32_t capacity = 0;    // the caller's capacity on entry (rc KX_OK; no length: need)
    uint32_t* len = nullptr;  // the caller's length (rc KX_OK only; may be null)
    explicit operator bool() const { return data != nullptr; }
    // Stores the length actually written.
    void written(size_t n) const noexcept {
        if (len != nullptr) *len = static_cast<uint32_t>(n);
    }
};

// Applies the convention to a result of `need` bytes (units of the caller's
// length). Results beyond 4 GiB cannot be described and give
// KX_ERR_INVALID_LENGTH (under KeepLengthWhenShort a buffer of any capacity
// is too small for them). A zero-length result with a buffer gives a usable
// slot pointing at the caller's buffer.
Slot reserve(void* out, uint32_t* lenInOut, size_t need, Rule rule = Rule::Standard) noexcept;

// Copies `src` out (overlap-safe).
uint32_t bytes(std::span<const uint8_t> src, void* out, uint32_t* lenInOut,
               Rule rule = Rule::Standard) noexcept;
inline uint32_t bytes(const void* src, size_t len, void* out, uint32_t* lenInOut,
                      Rule rule = Rule::Standard) noexcept {
    return bytes(std::span<const uint8_t>(static_cast<const uint8_t*>(src), len), out, lenInOut, rule);
}

// Copies `len` characters and a terminating zero; the length counts it.
uint32_t text(const void* src, size_t len, char* out, uint32_t* lenInOut,
              Rule rule = Rule::Standard) noexcept;

// Copies `count` elements of `elemSize` bytes; lengths count elements.
uint32_t count(const void* src, uint32_t count, void* out, uint32_t* countInOut, uint32_t elemSize,
               Rule rule = Rule::Standard) noexcept;

// Caller-sized output: the buffer has no capacity argument (its size is the
// function's documented one), so only the length is handed back, and only
// when the caller asks for it. Some interfaces count in int32_t.
template <class Length>
inline void report(Length* lenOut, size_t n) noexcept {
    if (lenOut != nullptr) *lenOut = static_cast<Length>(n);
}

// Writes `len` characters and a terminating zero into `capacity` (at least
// 1) bytes, cutting what does not fit: KX_ERR_BUFFER_TOO_SMALL when cut.
uint32_t cut_text(const char* src, size_t len, char* out, uint32_t capacity) noexcept;

// A list handed out element by element: while the caller's capacity lasts
// they are stored; `finish` stores the count of all (for a null buffer, only
// that) and returns KX_ERR_BUFFER_TOO_SMALL when some did not fit.
template <class T>
class Listing {
public:
    // countInOut must not be null.
    Listing(T* out, uint32_t* countInOut) noexcept
        : out_(out), capacity_(out != nullptr ? *countInOut : 0), count_(countInOut) {}
    void add(const T& item) noexcept {
        if (n_ < capacity_) out_[n_] = item;
        ++n_;
    }
    uint32_t finish() noexcept {
        *count_ = n_;
        return out_ == nullptr || n_ <= capacity_ ? KX_OK : KX_ERR_BUFFER_TOO_SMALL;
    }

private:
    T* out_;
    uint32_t capacity_;
    uint32_t* count_;
    uint32_t n_ = 0;
};

// `n` characters of `charSize` bytes (terminator included) under signed
// counts with errno results: capacity 0 asks (0), a short capacity gives
// E2BIG, a count beyond INT32_MAX EOVERFLOW; the count is stored in the
// first two outcomes and on success.
uint32_t count_errno(const void* src, size_t n, size_t charSize, void* dest, int32_t* countInOut) noexcept;

}  // namespace kx::out
