// Dispatch from a registry entry to its engine.
#include "hash/engine.h"

#include <cstring>

#include "internal/secure.h"

namespace kx::hash {
namespace {

// Calls f(engine) with the engine type of info: one of the Md<...>
// instantiations, or Sponge. Identifiers without an engine do nothing.
template <class F>
void visit(const Info& info, F&& f) noexcept {
    switch (info.kind) {
        case Kind::kMd5:
            f(Md5{});
            break;
        case Kind::kSha1:
            f(Sha1{});
            break;
        case Kind::kSha256:
            f(Sha256{});
            break;
        case Kind::kSha384:
            f(Sha384{});
            break;
        case Kind::kSha512:
            f(Sha512{});
            break;
        case Kind::kSm3:
            f(Sm3{});
            break;
        case Kind::kRipemd160:
            f(Ripemd160{});
            break;
        case Kind::kSponge:
            f(Sponge{});
            break;
        case Kind::kMd5Sha1:
        case Kind::kRaw:
            break;
    }
}

// The member of the state area that holds an engine's state.
template <class E>
typename E::State& member(State& s) noexcept {
    using T = typename E::State;
    if constexpr (std::is_same_v<T, Md5::State>)
        return s.md5;
    else if constexpr (std::is_same_v<T, Sha1::State>)
        return s.sha1;
    else if constexpr (std::is_same_v<T, Sha256::State>)
        return s.sha256;
    else if constexpr (std::is_same_v<T, Sha512::State>)
        return s.sha512;
    else
        return s.sponge;
}

template <class E>
void init_engine(const Info& info, typename E::State& st) noexcept {
    if constexpr (std::is_same_v<E, Sponge>)
        Sponge::init(st, info.digest, info.domain);
    else
        E::init(st);
}

}  // namespace

void init(const Info& info, State& s, const uint8_t* initial) noexcept {
    std::memset(&s, 0, sizeof s);
    visit(info, [&](auto e) {
        using E = decltype(e);
        init_engine<E>(info, member<E>(s));
        if (initial != nullptr) E::import(member<E>(s), initial, 0);
    });
}

void update(const Info& info, State& s, const uint8_t* p, size_t n) noexcept {
    visit(info, [&](auto e) {
        using E = decltype(e);
        E::update(member<E>(s), p, n);
    });
}

void final(const Info& info, State& s, uint8_t* digest) noexcept {
    visit(info, [&](auto e) {
        using E = decltype(e);
        E::final(member<E>(s), digest);
    });
}

uint32_t export_state(const Info& info, State& s, uint8_t* out) noexcept {
    uint32_t len = 0;
    visit(info, [&](auto e) {
        using E = decltype(e);
        len = E::export_to(member<E>(s), out);
    });
    return len;
}

void import_state(const Info& info, State& s, const uint8_t* in, uint32_t len) noexcept {
    visit(info, [&](auto e) {
        using E = decltype(e);
        E::import(member<E>(s), in, len);
    });
}

uint8_t digest_once(const Info& info, const uint8_t* p, size_t n, uint8_t* digest) noexcept {
    // Only the engine's own state lives on the stack; it is wiped on return.
    visit(info, [&](auto e) {
        using E = decltype(e);
        Wiped<typename E::State> st;
        init_engine<E>(info, *st);
        E::update(*st, p, n);
        E::final(*st, digest);
    });
    return has_engine(info) ? static_cast<uint8_t>(info.digest) : 0;
}

}  // namespace kx::hash
