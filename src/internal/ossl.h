// RAII ownership of OpenSSL objects.
//
// OpenSSL is the big-number and elliptic-curve engine (and the reference peer
// of the tests). Every object it hands out is owned by one of these
// unique_ptr aliases; secret numbers and points use the clearing free.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "internal/guard.h"

namespace kx::ossl {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const noexcept { Free(p); }
};

template <class T, void (*Free)(T*)>
using Ptr = std::unique_ptr<T, Deleter<T, Free>>;

using Bn = Ptr<BIGNUM, BN_clear_free>;  // always cleared: may hold secrets
using BnCtx = Ptr<BN_CTX, BN_CTX_free>;
using BnMont = Ptr<BN_MONT_CTX, BN_MONT_CTX_free>;
using EcGroup = Ptr<EC_GROUP, EC_GROUP_free>;
using EcPoint = Ptr<EC_POINT, EC_POINT_clear_free>;
using EcdsaSig = Ptr<ECDSA_SIG, ECDSA_SIG_free>;
using Pkey = Ptr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Ptr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtx = Ptr<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtx = Ptr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// A fresh BIGNUM; throws std::bad_alloc when OpenSSL cannot allocate.
inline Bn new_bn() {
    Bn b(BN_new());
    if (!b) throw std::bad_alloc();
    return b;
}

// A fresh BIGNUM flagged for constant-time use (private scalars, nonces,
// RSA primes and exponents).
inline Bn new_secret_bn() {
    Bn b = new_bn();
    BN_set_flags(b.get(), BN_FLG_CONSTTIME);
    return b;
}

inline BnCtx new_bn_ctx() {
    BnCtx c(BN_CTX_secure_new());
    if (!c) c.reset(BN_CTX_new());
    if (!c) throw std::bad_alloc();
    return c;
}

// Scoped BN_CTX_start / BN_CTX_end.
class BnFrame {
public:
    explicit BnFrame(BN_CTX* ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~BnFrame() { BN_CTX_end(ctx_); }
    BnFrame(const BnFrame&) = delete;
    BnFrame& operator=(const BnFrame&) = delete;
    // A temporary from the frame; throws std::bad_alloc on failure.
    BIGNUM* get() {
        BIGNUM* b = BN_CTX_get(ctx_);
        if (!b) throw std::bad_alloc();
        return b;
    }

private:
    BN_CTX* ctx_;
};

// The barrier policy of code that drives OpenSSL (kx::guarded<ossl::Engine>):
// the default codes, and whatever the engine put on OpenSSL's error queue
// during the call is removed again, so the caller's queue is as it was.
struct Engine : Codes {
    struct Scope {
        Scope() noexcept { ERR_set_mark(); }
        ~Scope() { ERR_pop_to_mark(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

}  // namespace kx::ossl
