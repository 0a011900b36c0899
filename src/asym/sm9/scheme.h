// Pieces shared by the SM9 schemes, and their deterministic cores.
//
// Each scheme that draws a random value has a core taking that value as an
// argument (32 bytes, big-endian); the exported function draws it from the
// kernel's generator and calls the core. The cores are internal symbols: the
// known-answer tests reach them through the static library. They may throw
// (an allocation); the exported functions hold the barrier.
#pragma once

#include <kxcommon/sm9.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "asym/sm9/hash.h"
#include "asym/sm9/pairing.h"
#include "internal/guard.h"
#include "internal/secure.h"

namespace kx::sm9 {

constexpr size_t kScalarBytes = 32;

// SM9's codes for an exception leaving an exported body: every one (an
// allocation, the random generator) is KX_SM9_ERR_MEMORY.
struct Failures : kx::Codes {
    static constexpr uint32_t kNoMemory = KX_SM9_ERR_MEMORY;
    static constexpr uint32_t kOther = KX_SM9_ERR_MEMORY;
};

// Zeroes kClearedStack bytes of the stack below the caller's frame: the
// frames of a computation that has returned.
constexpr size_t kClearedStack = 32 * 1024;
void clear_stack() noexcept;

namespace detail {
template <class Body>
[[gnu::noinline]] uint32_t run_apart(Body& body) {
    return body();
}
}  // namespace detail

// The barrier of an exported function whose body handles secrets. Holders
// wipe the values the body names, but the arithmetic below it leaves copies
// of keys, randoms and pairing values in compiler temporaries of its own
// frames; so the body runs in a frame of its own, below this one, and that
// stack is cleared when it returns or throws. The body, with everything it
// calls, must stay within kClearedStack bytes of stack (the deepest, the
// responder's step of the key exchange, takes about 16 KB). Clearing costs
// about a microsecond.
template <class Body>
uint32_t guarded_secret(Body&& body) noexcept {
    const uint32_t rc = guarded<Failures>([&] { return detail::run_apart(body); });
    clear_stack();
    return rc;
}

// Null-terminated identity to bytes; false for a null pointer.
inline bool identity(const char* id, std::string_view& out) {
    if (id == nullptr) return false;
    out = std::string_view(id, std::strlen(id));
    return true;
}
// A message argument: msg may be null only when len is 0.
inline bool message(const uint8_t* msg, int32_t len, Bytes& out) {
    if (len < 0 || (msg == nullptr && len != 0)) return false;
    out = Bytes(msg, static_cast<size_t>(len));
    return true;
}

// A uniform scalar in [1, N − 1] from the kernel's generator.
void random_scalar(uint8_t out[kScalarBytes]);
// A scalar from its 32 bytes, taken modulo N; false when it is 0 mod N.
bool read_scalar(const uint8_t in[kScalarBytes], Fn& out);
// As read_scalar, but an all-zero buffer is first filled with a random
// scalar (master keys, exchange randoms).
bool take_scalar(uint8_t buf[kScalarBytes], Fn& out);

// H1(ID ‖ hid, N), hid being one byte.
Fn h1_identity(std::string_view id, uint32_t hid);
// H1(ID ‖ hid)·P1 + Ppub-e: the point an identity is encrypted to.
G1Proj identity_point(std::string_view id, uint32_t hid, const G1Affine& ppubE);
// The sender's half of encryption, encapsulation and the key exchange:
// r·(H1(ID ‖ hid)·P1 + Ppub-e) in its 64-byte form, and e(Ppub-e, P2)^r.
void masked_point(const G1Affine& ppubE, std::string_view id, uint32_t hid, const Fn& r, uint8_t out[64]);
uint32_t masked_pairing(const G1Affine& ppubE, const Fn& r, Fq12& out);
// The user key t2·base, t2 = k / (H1(ID ‖ hid) + k) mod N; false when the
// denominator is 0 mod N.
bool user_key_scalar(std::string_view id, uint32_t hid, const Fn& k, Fn& t2);

// Multiplications by a secret scalar, the integer form wiped afterwards.
template <class C>
Affine<C> mul_secret(const Affine<C>& p, const Fn& k) {
    Wiped<Limbs256> e;
    *e = k.to_int();
    return mul(p, *e);
}
inline Fq12 pow_secret(const Fq12& g, const Fn& k) {
    Wiped<Limbs256> e;
    *e = k.to_int();
    return g.cyclotomic_pow(*e);
}

// A GT value in its 384-byte form, wiped after use.
struct GtBytes {
    Wiped<uint8_t[Fq12::kBytes]> b;
    explicit GtBytes(const Fq12& f) { f.to_bytes(*b); }
    Bytes bytes() { return Bytes(*b, Fq12::kBytes); }
};

// ------------------------------------------------------------ the cores

// Runs core(r) on a scalar r from draw(r), drawing again while the core
// reports an all-zero derived key (KX_SM9_ERR_KDF_ZERO): the sender picks
// another r, as the standard's encryption and encapsulation steps say. The
// exported functions pass random_scalar; the tests a scripted source.
template <class Draw, class Core>
uint32_t redraw_while_key_zero(Draw&& draw, Core&& core) {
    Wiped<uint8_t[kScalarBytes]> r;
    for (;;) {
        draw(*r);
        if (const uint32_t rc = core(*r); rc != KX_SM9_ERR_KDF_ZERO) return rc;
    }
}

uint32_t sign_core(const uint8_t ppubS[128], const uint8_t ds[64], const uint8_t* msg, int32_t msgLen,
                   const uint8_t r[kScalarBytes], uint8_t h[32], uint8_t S[64]);
uint32_t encrypt_core(uint32_t hid, const uint8_t ppubE[64], const char* id, const uint8_t* msg,
                      int32_t msgLen, int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len,
                      int32_t k2Len, const uint8_t r[kScalarBytes], uint8_t* cipher, int32_t* cLen);
uint32_t encap_core(uint32_t hid, const uint8_t ppubE[64], const char* id, int32_t kLen,
                    const uint8_t r[kScalarBytes], uint8_t capsule[64], uint8_t* K);

}  // namespace kx::sm9
