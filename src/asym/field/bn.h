// Big-number plumbing shared by the public-key code: engine calls checked
// into the error channel of internal/guard.h, and unsigned big-endian byte
// strings in and out of BIGNUMs.
//
// The public-key code runs on OpenSSL: each exported body holds one
// kx::guarded<ossl::Engine> barrier, and the internal code under it reports
// results of its Part by kx::fail (or a returned code) and lack of memory by
// std::bad_alloc.
#pragma once

#include <kxcommon/types.h>
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "internal/guard.h"
#include "internal/ossl.h"
#include "internal/secure.h"

namespace kx::asym {

// Largest operand of the public-key code: 4096 bits.
constexpr size_t kMaxBytes = 512;

// An engine call that can only fail for lack of memory.
inline void need(int ok) {
    if (ok != 1) throw std::bad_alloc();
}
// An engine call whose failure means `code` (thrown as kx::Failure).
inline void check(int ok, uint32_t code) {
    if (ok != 1) fail(code);
}

inline bool all_zero(const uint8_t* p, size_t len) noexcept {
    uint8_t acc = 0;
    for (size_t i = 0; i < len; ++i) acc |= p[i];
    return acc == 0;
}

// r := the len big-endian bytes at p.
inline void load(BIGNUM* r, const uint8_t* p, size_t len) {
    if (BN_bin2bn(p, static_cast<int>(len), r) == nullptr) throw std::bad_alloc();
}

// A fresh number from bytes; `secret` flags it for the constant-time paths.
inline ossl::Bn number(const uint8_t* p, size_t len, bool secret = false) {
    ossl::Bn r = secret ? ossl::new_secret_bn() : ossl::new_bn();
    load(r.get(), p, len);
    return r;
}

// Writes v right-justified at `width` bytes with zero fill. The caller has
// made sure v fits; a value that does not is an internal fault.
inline void store(const BIGNUM* v, uint8_t* out, size_t width) {
    if (BN_bn2binpad(v, out, static_cast<int>(width)) < 0) fail(KX_ERR_OPERATION_FAILED);
}

// Writes the low-order `width` bytes of v (v may be wider).
inline void store_low(const BIGNUM* v, uint8_t* out, size_t width) {
    const size_t len = static_cast<size_t>(BN_num_bytes(v));
    if (len <= width) return store(v, out, width);
    SecureBytes full(len);
    store(v, full.data(), len);
    std::memcpy(out, full.data() + (len - width), width);
}

// A BN_CTX with one frame open: temporaries for a single computation. A
// computation on public values only (a signature check) may do without the
// clearing of freed temporaries that secret ones get.
class Scratch {
public:
    enum Use { Secrets, PublicOnly };
    explicit Scratch(Use use = Secrets)
        : ctx_(use == Secrets ? ossl::new_bn_ctx() : public_ctx()), frame_(ctx_.get()) {}
    BN_CTX* ctx() const { return ctx_.get(); }
    BIGNUM* tmp() { return frame_.get(); }
    BIGNUM* num(const uint8_t* p, size_t len) {
        BIGNUM* r = tmp();
        load(r, p, len);
        return r;
    }
    BIGNUM* secret(const uint8_t* p, size_t len) {
        BIGNUM* r = num(p, len);
        BN_set_flags(r, BN_FLG_CONSTTIME);
        return r;
    }

private:
    static ossl::BnCtx public_ctx() {
        ossl::BnCtx c(BN_CTX_new());
        if (!c) throw std::bad_alloc();
        return c;
    }
    ossl::BnCtx ctx_;
    ossl::BnFrame frame_;
};

// Temporaries from a frame of a long-lived BN_CTX (an elliptic-curve
// context's) for secret values: flagged for the constant-time paths and
// cleared when the frame closes, so no secret stays behind in the pool.
class SecretFrame {
public:
    explicit SecretFrame(BN_CTX* ctx) : frame_(ctx) {}
    SecretFrame(const SecretFrame&) = delete;
    SecretFrame& operator=(const SecretFrame&) = delete;
    ~SecretFrame() {
        for (size_t i = 0; i < count_; ++i) BN_clear(used_[i]);
    }
    BIGNUM* get() {
        if (count_ == kMax) throw std::bad_alloc();
        BIGNUM* b = frame_.get();
        BN_set_flags(b, BN_FLG_CONSTTIME);
        used_[count_++] = b;
        return b;
    }

private:
    static constexpr size_t kMax = 16;
    ossl::BnFrame frame_;
    BIGNUM* used_[kMax] = {};
    size_t count_ = 0;
};

}  // namespace kx::asym
