// The algorithm registry and the hash context: one fixed-size record for
// every identifier, and the operations that dispatch on its engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hash/engines.h"
#include "internal/handle.h"

namespace kx::hash {

enum class Kind : uint8_t {
    kMd5,
    kSha1,
    kSha256,
    kSha384,
    kSha512,
    kSm3,
    kRipemd160,
    kSponge,
    kMd5Sha1,
    kRaw
};

// One registry entry. block/state/digest are the sizes the size query
// reports (for KX_HASH_RAW state and digest follow the held value).
struct Info {
    uint32_t id;
    Kind kind;
    uint8_t domain;  // sponge domain byte: 0x06 SHA-3, 0x01 Keccak
    uint16_t block;
    uint16_t state;
    uint16_t digest;
    bool sizeQuery;  // answered by KxHashGetInfo / KxHashGetParam
};

// The entry of an identifier, or nullptr when unknown.
const Info* find_info(uint32_t id) noexcept;

inline bool has_engine(const Info& info) noexcept {
    return info.kind != Kind::kMd5Sha1 && info.kind != Kind::kRaw;
}

// The DER DigestInfo prefix of an identifier (empty when it has none).
struct OidPrefix {
    const uint8_t* data;
    uint8_t len;
};
OidPrefix digest_info_prefix(uint32_t id) noexcept;

constexpr uint32_t kRawMax = 716;

struct RawState {
    uint32_t len;
    uint8_t value[kRawMax];
};

// The state area shared by all engines: one member per state shape.
union State {
    Md5::State md5;
    Sha1::State sha1;      // also RIPEMD-160
    Sha256::State sha256;  // also SM3
    Sha512::State sha512;  // also SHA-384
    SpongeState sponge;
    RawState raw;
};
static_assert(std::is_same_v<Sha1::State, Ripemd160::State> && std::is_same_v<Sha256::State, Sm3::State> &&
              std::is_same_v<Sha512::State, Sha384::State>);

// Standard initial values, or the chaining value `initial` (State bytes)
// with the message count at zero; MD5-SHA1 and RAW start empty.
void init(const Info& info, State& s, const uint8_t* initial = nullptr) noexcept;
// The following need an engine (has_engine).
void update(const Info& info, State& s, const uint8_t* p, size_t n) noexcept;
void final(const Info& info, State& s, uint8_t* digest) noexcept;
// Writes info.state bytes and returns the mid length.
uint32_t export_state(const Info& info, State& s, uint8_t* out) noexcept;
// Loads info.state bytes as the chaining value with mid length len.
void import_state(const Info& info, State& s, const uint8_t* in, uint32_t len) noexcept;
// Digest of one message on a local, wiped state; returns the digest length.
uint8_t digest_once(const Info& info, const uint8_t* p, size_t n, uint8_t* digest) noexcept;

}  // namespace kx::hash

// The opaque context behind KX_HASH_CTX.
struct KxHashCtx : kx::Tagged<0x4148584Bu> {  // "KXHA"
    uint32_t id;
    kx::hash::State state;
};
