// Raw RSA operations and PKCS#1 v1.5 signatures (KxRsaEnc, KxRsaPubKeyDec,
// KxRsaDec, KxRsaDecD, KxRsaSign, KxRsaVerify). The private operations work
// in a BN_CTX of their own; the public ones run on the Montgomery arithmetic
// of rsa/public.h, or BN_mod_exp for a modulus shorter than its length.
#include <kxcommon/hash.h>
#include <kxcommon/padding.h>
#include <kxcommon/rsa.h>

#include <cstring>
#include <vector>

#include "asym/field/bn.h"
#include "asym/rsa/public.h"
#include "asym/rsa/util.h"
#include "internal/output.h"

namespace {

using kx::asym::Scratch;
using kx::asym::need;

// A modulus of `len` bytes: zero is refused; an even one cannot be an RSA
// modulus (or prime) and has no Montgomery form.
void check_modulus(const uint8_t* m, size_t len) {
    if (kx::asym::all_zero(m, len)) kx::asym::fail(KX_ERR_INVALID_PARAMETER);
    if ((m[len - 1] & 1) == 0) kx::asym::fail(KX_ERR_INVALID_DATA);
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

// True when em is 00 01, at least eight FF, 00, then exactly `expected`.
bool pkcs1_type1_matches(const uint8_t* em, uint32_t len, const uint8_t* expected,
                         uint32_t expectedLen) {
    if (len < expectedLen + 11 || len > kx::asym::kMaxBytes) return false;
    uint8_t want[kx::asym::kMaxBytes];
    std::memset(want, 0xFF, len);
    want[0] = 0x00;
    want[1] = 0x01;
    want[len - expectedLen - 1] = 0x00;
    std::memcpy(want + (len - expectedLen), expected, expectedLen);
    return kx::ct_equal(em, want, len);
}

uint32_t public_op(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                   const uint8_t* in, uint8_t* out) {
    if (!kx::rsa::valid_len(len) || n == nullptr || e == nullptr || in == nullptr || out == nullptr ||
        eLen < 1 || eLen > 4)
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        check_modulus(n, len);
        public_exp(len, n, e, eLen, in, out);
        return KX_OK;
    });
}

}  // namespace

KX_API uint32_t KxRsaEnc(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                         const uint8_t* in, uint8_t* out) {
    return public_op(len, n, e, eLen, in, out);
}

KX_API uint32_t KxRsaPubKeyDec(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                               const uint8_t* in, uint8_t* out) {
    return public_op(len, n, e, eLen, in, out);
}

KX_API uint32_t KxRsaDec(uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP,
                         const uint8_t* dQ, const uint8_t* qInv, const uint8_t* in, uint8_t* out) {
    if (!kx::rsa::valid_len(len) || p == nullptr || q == nullptr || dP == nullptr || dQ == nullptr ||
        qInv == nullptr || in == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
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
        kx::asym::store(h, out, len);  // below p q < 256^len
        return KX_OK;
    });
}

KX_API uint32_t KxRsaDecD(uint32_t len, const uint8_t* n, const uint8_t* d, const uint8_t* in,
                          uint8_t* out) {
    if (!kx::rsa::valid_len(len) || n == nullptr || d == nullptr || in == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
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
    return kx::guarded([&] {
        // T = DigestInfo prefix || the digest; the prefix ends with the digest length.
        uint8_t t[KX_HASH_MAX_OID + KX_HASH_MAX_DIGEST];
        const uint32_t prefixLen = KxHashGetOid(hashId, t);
        if (prefixLen == 0) return KX_ERR_INVALID_PARAMETER;
        const uint32_t digestLen = t[prefixLen - 1];
        if (digestLen > KX_HASH_MAX_DIGEST) return KX_ERR_INVALID_PARAMETER;
        std::memcpy(t + prefixLen, digest, digestLen);
        const uint32_t len = key->keyLen;
        std::vector<uint8_t> block(len);
        uint32_t blockLen = 0;
        uint32_t rc = KxPadding(t, prefixLen + digestLen, KX_PAD_PKCS1_TYPE1, len, block.data(), &blockLen);
        if (rc != KX_OK) return rc;
        const KX_RSA_KEY_FIELDS& k = key->rsa;
        rc = KxRsaDec(len, k.p, k.q, k.dP, k.dQ, k.qInv, block.data(), out);
        if (rc == KX_OK) kx::out::report(outLen, len);
        return rc;
    });
}

KX_API uint32_t KxRsaVerify(uint32_t len, const uint8_t* n, const uint8_t* e, uint32_t eLen,
                            const uint8_t* expected, uint32_t expectedLen, const uint8_t* sig,
                            uint32_t sigLen) {
    if (n == nullptr || e == nullptr || expected == nullptr || sig == nullptr || eLen == 0 ||
        eLen > 4 || expectedLen == 0 || sigLen == 0 || sigLen != len || sigLen < expectedLen ||
        !kx::rsa::valid_len(len))
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        check_modulus(n, len);
        // A signature representative must lie below n; otherwise s + n would
        // verify as well as s. (Both are big-endian at len bytes.)
        if (std::memcmp(sig, n, len) >= 0) return KX_ERR_VERIFY_FAILED;
        uint8_t em[kx::asym::kMaxBytes];
        public_exp(len, n, e, eLen, sig, em);
        return pkcs1_type1_matches(em, len, expected, expectedLen) ? KX_OK : KX_ERR_VERIFY_FAILED;
    });
}
