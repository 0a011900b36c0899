// SM3 for the library's own use: a streaming hasher on a local state that is
// wiped when it goes out of scope, and the digest of a message given in
// pieces. The other areas (SM2, SM9, the PKI formats) hash with SM3 through
// this header, never through the exported KxHash functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "hash/engines.h"
#include "internal/secure.h"

namespace kx::hash {

using ByteView = std::span<const uint8_t>;
// A message given as consecutive pieces, hashed as their concatenation.
using Pieces = std::initializer_list<ByteView>;

constexpr size_t kSm3Digest = 32;

class Sm3Hasher {
public:
    Sm3Hasher() noexcept { Sm3::init(*s_); }
    // A copy goes on from the same point: a common prefix is hashed once.
    Sm3Hasher(const Sm3Hasher& other) noexcept { *s_ = other.s_.value; }
    Sm3Hasher& operator=(const Sm3Hasher& other) noexcept {
        *s_ = other.s_.value;
        return *this;
    }

    Sm3Hasher& update(const uint8_t* p, size_t n) noexcept {
        if (n != 0) Sm3::update(*s_, p, n);
        return *this;
    }
    Sm3Hasher& update(ByteView b) noexcept { return update(b.data(), b.size()); }
    Sm3Hasher& update(Pieces z) noexcept {
        for (ByteView b : z) update(b);
        return *this;
    }
    // Writes the digest of everything absorbed; start again from a fresh
    // hasher (or a copy) for another message.
    void final(uint8_t out[kSm3Digest]) noexcept { Sm3::final(*s_, out); }

private:
    Wiped<Sm3::State> s_;
};

// SM3 of the concatenated pieces.
inline void sm3_digest(Pieces z, uint8_t out[kSm3Digest]) noexcept { Sm3Hasher().update(z).final(out); }

}  // namespace kx::hash
