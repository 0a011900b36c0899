// RSA key generation and completion of a key from its primes (KxRsaGen,
// KxRsaPQGetKey).
#include "asym/rsa/key.h"

#include <kxcommon/rsa.h>

#include <cstring>

#include "asym/field/bn.h"
#include "asym/rsa/util.h"
#include "internal/endian.h"
#include "internal/secure.h"

namespace {

using kx::asym::need;
using kx::asym::Scratch;

constexpr uint32_t kGenExponent = 65537;

// The private half derived from e, p and q.
struct Derived {
    BIGNUM* n;
    BIGNUM* d;
    BIGNUM* dP;
    BIGNUM* dQ;
    BIGNUM* qInv;
};

// n = p q, d = e^-1 mod (p-1)(q-1), dP = d mod (p-1), dQ = d mod (q-1),
// qInv = q^-1 mod p. False when e has no inverse or q none modulo p.
bool derive(Scratch& s, const BIGNUM* p, const BIGNUM* q, uint32_t e, Derived& k) {
    BIGNUM* p1 = s.tmp();
    BIGNUM* q1 = s.tmp();
    BIGNUM* phi = s.tmp();
    BIGNUM* E = s.tmp();
    BIGNUM* g = s.tmp();
    k = {s.tmp(), s.tmp(), s.tmp(), s.tmp(), s.tmp()};
    for (BIGNUM* secret : {p1, q1, phi, k.d, k.dP, k.dQ, k.qInv}) BN_set_flags(secret, BN_FLG_CONSTTIME);
    need(BN_mul(k.n, p, q, s.ctx()));
    need(BN_sub(p1, p, BN_value_one()));
    need(BN_sub(q1, q, BN_value_one()));
    need(BN_mul(phi, p1, q1, s.ctx()));
    need(BN_set_word(E, e));
    need(BN_gcd(g, E, phi, s.ctx()));
    if (!BN_is_one(g)) return false;
    need(BN_gcd(g, q, p, s.ctx()));
    if (!BN_is_one(g)) return false;
    if (BN_mod_inverse(k.d, E, phi, s.ctx()) == nullptr) throw std::bad_alloc();
    need(BN_nnmod(k.dP, k.d, p1, s.ctx()));
    need(BN_nnmod(k.dQ, k.d, q1, s.ctx()));
    if (BN_mod_inverse(k.qInv, q, p, s.ctx()) == nullptr) throw std::bad_alloc();
    return true;
}

// True when e divides p - 1 (e > 0).
bool divides_predecessor(uint32_t e, const BIGNUM* p) { return BN_mod_word(p, e) == 1 % e; }

// A prime of exactly `bits` bits whose predecessor e does not divide.
void generate_prime(Scratch& s, BIGNUM* p, int bits, uint32_t e) {
    do {
        // The top two bits are set, so the product of two such primes has
        // exactly 2 * bits bits.
        need(BN_generate_prime_ex2(p, bits, 0, nullptr, nullptr, nullptr, s.ctx()));
    } while (divides_predecessor(e, p));
}

}  // namespace

namespace kx::rsa {

void generate(uint32_t bits, uint8_t* nOut, uint8_t* eOut, uint8_t* dOut, uint8_t* pOut, uint8_t* qOut,
              uint8_t* dPOut, uint8_t* dQOut, uint8_t* qInvOut) {
    const int half = static_cast<int>(bits / 2);
    Scratch s;
    BIGNUM* p = s.tmp();
    BIGNUM* q = s.tmp();
    BN_set_flags(p, BN_FLG_CONSTTIME);
    BN_set_flags(q, BN_FLG_CONSTTIME);
    Derived k{};
    for (;;) {
        generate_prime(s, p, half, kGenExponent);
        do {
            generate_prime(s, q, half, kGenExponent);
        } while (BN_cmp(p, q) == 0);
        if (derive(s, p, q, kGenExponent, k) && BN_num_bits(k.n) == static_cast<int>(bits)) break;
    }
    const size_t len = bits / 8;
    asym::store(k.n, nOut, len);
    asym::store(k.d, dOut, len);
    asym::store(p, pOut, len / 2);
    asym::store(q, qOut, len / 2);
    asym::store(k.dP, dPOut, len / 2);
    asym::store(k.dQ, dQOut, len / 2);
    asym::store(k.qInv, qInvOut, len / 2);
    kx::store_be32(eOut, kGenExponent);
}

}  // namespace kx::rsa

KX_API uint32_t KxRsaGen(uint32_t bits, uint8_t* nOut, void* eOut, uint8_t* dOut, uint8_t* pOut,
                         uint8_t* qOut, uint8_t* dPOut, uint8_t* dQOut, uint8_t* qInvOut) {
    if ((bits != 1024 && bits != 2048 && bits != 4096) || nOut == nullptr || eOut == nullptr ||
        dOut == nullptr || pOut == nullptr || qOut == nullptr || dPOut == nullptr || dQOut == nullptr ||
        qInvOut == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&] {
        kx::rsa::generate(bits, nOut, static_cast<uint8_t*>(eOut), dOut, pOut, qOut, dPOut, dQOut, qInvOut);
        return KX_OK;
    });
}

KX_API uint32_t KxRsaPQGetKey(uint32_t e, const uint8_t* p, const uint8_t* q, uint32_t len,
                              KX_ASYM_KEY* keyOut) {
    if (p == nullptr || q == nullptr || keyOut == nullptr || !kx::rsa::valid_len(len))
        return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(*keyOut);
    return kx::guarded<kx::ossl::Engine>([&] {
        const size_t half = len / 2;
        Scratch s;
        BIGNUM* P = s.secret(p, half);
        BIGNUM* Q = s.secret(q, half);
        const int primeBits = static_cast<int>(len * 4);
        auto acceptable = [&](const BIGNUM* prime) {
            return BN_num_bits(prime) == primeBits && !divides_predecessor(e, prime) &&
                   BN_check_prime(prime, s.ctx(), nullptr) == 1;
        };
        Derived k{};
        if (e == 0 || BN_cmp(P, Q) == 0 || !acceptable(P) || !acceptable(Q) || !derive(s, P, Q, e, k) ||
            BN_num_bits(k.n) != static_cast<int>(len * 8))
            return KX_ERR_INVALID_DATA;
        // Fill a scratch record first, so that a failure leaves keyOut all zero.
        kx::Wiped<KX_ASYM_KEY> key;
        key->type = KX_ASYM_RSA;
        key->keyLen = len;
        key->rsa.eLen = 4;
        kx::store_be32(key->rsa.e, e);
        kx::asym::store(k.n, key->rsa.n, len);
        kx::asym::store(k.d, key->rsa.d, len);
        std::memcpy(key->rsa.p, p, half);
        std::memcpy(key->rsa.q, q, half);
        kx::asym::store(k.dP, key->rsa.dP, half);
        kx::asym::store(k.dQ, key->rsa.dQ, half);
        kx::asym::store(k.qInv, key->rsa.qInv, half);
        std::memcpy(keyOut, &*key, sizeof *keyOut);
        return KX_OK;
    });
}
