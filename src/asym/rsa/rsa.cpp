// Raw RSA operations and PKCS#1 v1.5 signatures (KxRsaEnc, KxRsaPubKeyDec,
// KxRsaDec, KxRsaDecD, KxRsaSign, KxRsaVerify). The private operations work
// in a BN_CTX of their own; the public ones run on the Montgomery arithmetic
// of rsa/public.h, or BN_mod_exp for a modulus shorter than its length.
#include "asym/rsa/rsa.h"

#include <kxcommon/hash.h>
#include <kxcommon/rsa.h>

#include <cstring>

#include "asym/field/bn.h"
#include "asym/rsa/public.h"
#include "asym/rsa/util.h"
#include "hash/engine.h"
#include "internal/output.h"

namespace {

using kx::asym::need;
using kx::asym::Scratch;

// A modulus of `len` bytes: zero is refused; an even one cannot be an RSA
// modulus (or prime) and has no Montgomery form.
void check_modulus(const uint8_t* m, size_t len) {
    if (kx::asym::all_zero(m, len)) kx::fail(KX_ERR_INVALID_PARAMETER);
    if ((m[len - 1] & 1) == 0) kx::fail(KX_ERR_INVALID_DATA);
}

BIGNUM* modulus(Scratch& s, const uint8_t* m, size_t len, bool secret) {
    check_modulus(m, len);
    return secret ? s.secret(m, len) : s.num(m, len);
}

// out = in^e mod n for public values of len bytes, n checked, e of eLen (1
// to 4) bytes: our Montgomery arithmetic for a modulus of the full length,
// BN_mod_exp for a shorter one. out may be in.
void public_exp(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* in,
                uint8_t* out) {
    const uint32_t exponent = kx::rsa::exponent_value(e, eLen);
    if (kx::rsa::public_power(n, in, len, exponent, out)) return;
    Scratch s(Scratch::PublicOnly);
    BIGNUM* r = s.tmp();
    BIGNUM* x = s.tmp();
    need(BN_set_word(x, exponent));
    need(BN_mod_exp(r, s.num(in, len), x, s.num(n, len), s.ctx()));
    kx::asym::store(r, out, len);
}

// r = c^x mod m with x secret, by the constant-time ladder.
void secret_power(Scratch& s, BIGNUM* r, const BIGNUM* c, const BIGNUM* x, const BIGNUM* m) {
    BIGNUM* reduced = s.tmp();
    need(BN_nnmod(reduced, c, m, s.ctx()));
    need(BN_mod_exp_mont_consttime(r, reduced, x, m, s.ctx(), nullptr));
}

// The PKCS#1 v1.5 type-1 block of t: 00 01, len - tLen - 3 bytes FF, 00, t
// (tLen + 11 <= len <= kMaxBytes).
void type1_block(const uint8_t* t, size_t tLen, size_t len, uint8_t* out) {
    out[0] = 0x00;
    out[1] = 0x01;
    std::memset(out + 2, 0xFF, len - tLen - 3);
    out[len - tLen - 1] = 0x00;
    std::memcpy(out + (len - tLen), t, tLen);
}

// True when em is 00 01, at least eight FF, 00, then exactly `expected`.
bool pkcs1_type1_matches(const uint8_t* em, uint32_t len, const uint8_t* expected, uint32_t expectedLen) {
    if (len < expectedLen + 11 || len > kx::asym::kMaxBytes) return false;
    uint8_t want[kx::asym::kMaxBytes];
    type1_block(expected, expectedLen, len, want);
    return kx::ct_equal(em, want, len);
}

}  // namespace

namespace kx::rsa {

uint32_t public_op(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* in,
                   uint8_t* out) {
    if (eLen < 1 || eLen > 4) return KX_ERR_INVALID_PARAMETER;
    check_modulus(n, len);
    public_exp(len, n, e, eLen, in, out);
    return KX_OK;
}

uint32_t recover(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* sig,
                 uint8_t* em) {
    if (eLen < 1 || eLen > 4) return KX_ERR_INVALID_PARAMETER;
    check_modulus(n, len);
    // Both are big-endian at len bytes.
    if (std::memcmp(sig, n, len) >= 0) return KX_ERR_VERIFY_FAILED;
    public_exp(len, n, e, eLen, sig, em);
    return KX_OK;
}

uint32_t private_op(uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP, const uint8_t* dQ,
                    const uint8_t* qInv, const uint8_t* in, uint8_t* out) {
    const size_t half = len / 2;
    Scratch s;
    BIGNUM* P = modulus(s, p, half, true);
    BIGNUM* Q = modulus(s, q, half, true);
    BIGNUM* c = s.num(in, len);
    // Garner: m1 = c^dP mod p, m2 = c^dQ mod q, h = (m1 - m2) qInv mod p,
    // m = m2 + h q.
    BIGNUM* m1 = s.tmp();
    BIGNUM* m2 = s.tmp();
    BIGNUM* h = s.tmp();
    BN_set_flags(m1, BN_FLG_CONSTTIME);
    BN_set_flags(m2, BN_FLG_CONSTTIME);
    BN_set_flags(h, BN_FLG_CONSTTIME);
    secret_power(s, m1, c, s.secret(dP, half), P);
    secret_power(s, m2, c, s.secret(dQ, half), Q);
    need(BN_mod_sub(h, m1, m2, P, s.ctx()));
    need(BN_mod_mul(h, h, s.secret(qInv, half), P, s.ctx()));
    need(BN_mul(h, h, Q, s.ctx()));
    need(BN_add(h, h, m2));
    asym::store(h, out, len);  // below p q < 256^len
    return KX_OK;
}

size_t digest_info(uint32_t hashId, const uint8_t* digest, uint8_t* t) {
    const hash::OidPrefix prefix = hash::digest_info_prefix(hashId);
    if (prefix.len == 0) return 0;
    const size_t digestLen = prefix.data[prefix.len - 1];
    std::memcpy(t, prefix.data, prefix.len);
    std::memcpy(t + prefix.len, digest, digestLen);
    return prefix.len + digestLen;
}

uint32_t sign(const KX_ASYM_KEY& key, uint32_t hashId, const uint8_t* digest, uint8_t* out) {
    uint8_t t[KX_HASH_MAX_OID + KX_HASH_MAX_DIGEST];
    const size_t tLen = digest_info(hashId, digest, t);
    if (tLen == 0) return KX_ERR_INVALID_PARAMETER;
    const uint32_t len = key.keyLen;
    uint8_t block[asym::kMaxBytes];
    type1_block(t, tLen, len, block);
    const KX_RSA_KEY_FIELDS& k = key.rsa;
    return private_op(len, k.p, k.q, k.dP, k.dQ, k.qInv, block, out);
}

}  // namespace kx::rsa

using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxRsaEnc(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen, const uint8_t* in,
                         uint8_t* out) {
    if (!kx::rsa::valid_len(len) || n == nullptr || e == nullptr || in == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::rsa::public_op(len, n, e, eLen, in, out); });
}

KX_API uint32_t KxRsaPubKeyDec(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                               const uint8_t* in, uint8_t* out) {
    return KxRsaEnc(len, n, e, eLen, in, out);
}

KX_API uint32_t KxRsaDec(uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP,
                         const uint8_t* dQ, const uint8_t* qInv, const uint8_t* in, uint8_t* out) {
    if (!kx::rsa::valid_len(len) || p == nullptr || q == nullptr || dP == nullptr || dQ == nullptr ||
        qInv == nullptr || in == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::rsa::private_op(len, p, q, dP, dQ, qInv, in, out); });
}

KX_API uint32_t KxRsaDecD(uint32_t len, const uint8_t* n, const uint8_t* d, const uint8_t* in, uint8_t* out) {
    if (!kx::rsa::valid_len(len) || n == nullptr || d == nullptr || in == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        Scratch s;
        BIGNUM* r = s.tmp();
        secret_power(s, r, s.num(in, len), s.secret(d, len), modulus(s, n, len, false));
        kx::asym::store(r, out, len);
        return KX_OK;
    });
}

KX_API uint32_t KxRsaSign(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest, uint8_t* out,
                          uint32_t* outLen) {
    if (key == nullptr || digest == nullptr || out == nullptr || key->type != KX_ASYM_RSA ||
        !kx::rsa::valid_len(key->keyLen))
        return KX_ERR_INVALID_PARAMETER;
    const uint32_t rc = guarded<Engine>([&] { return kx::rsa::sign(*key, hashId, digest, out); });
    if (rc == KX_OK) kx::out::report(outLen, key->keyLen);
    return rc;
}

KX_API uint32_t KxRsaVerify(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                            const uint8_t* expected, uint32_t expectedLen, const uint8_t* sig,
                            uint32_t sigLen) {
    if (n == nullptr || e == nullptr || expected == nullptr || sig == nullptr || eLen == 0 || eLen > 4 ||
        expectedLen == 0 || sigLen == 0 || sigLen != len || sigLen < expectedLen || !kx::rsa::valid_len(len))
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        uint8_t em[kx::asym::kMaxBytes];
        const uint32_t rc = kx::rsa::recover(len, n, e, eLen, sig, em);
        if (rc != KX_OK) return rc;
        return pkcs1_type1_matches(em, len, expected, expectedLen) ? KX_OK : KX_ERR_VERIFY_FAILED;
    });
}
