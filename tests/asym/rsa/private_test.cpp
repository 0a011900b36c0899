// The constant-time private RSA operation (rsa/private.h) on every
// arithmetic this processor has: against OpenSSL's private operation and a
// BN reference of the CRT formula, on keys of every size (OpenSSL's, and the
// same with the primes swapped), edge and out-of-range inputs, blinded and
// not, keys whose primes do not fill their width, and the refusals.
#include <kxcommon.h>
#include <openssl/rsa.h>

#include <map>
#include <vector>

#include "../asym_peer.h"
#include "asym/rsa/arith.h"
#include "asym/rsa/private.h"

namespace {

using kx::rsa::PrivateArith;
using kxt::Bytes;
namespace peer = kxt::peer;

std::vector<PrivateArith> arithmetics() {
    std::vector<PrivateArith> all;
    for (PrivateArith a : {PrivateArith::kPortable, PrivateArith::kAdx, PrivateArith::kIfma})
        if (kx::rsa::available(a)) all.push_back(a);
    return all;
}

const char* name(PrivateArith a) {
    return a == PrivateArith::kPortable ? "portable" : a == PrivateArith::kAdx ? "adx" : "ifma";
}

kx::ossl::Bn num(const Bytes& b) { return peer::bn(b); }

// A key as the byte fields of the private operation.
struct Key {
    size_t len;
    Bytes n, d, p, q, dP, dQ, qInv;
    uint32_t e = 65537;
};

Key from_openssl(EVP_PKEY* k, size_t len) {
    const size_t h = len / 2;
    return {len,
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_N, len),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_D, len),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_FACTOR1, h),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_FACTOR2, h),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_EXPONENT1, h),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_EXPONENT2, h),
            peer::key_param(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h)};
}

// The same key with p and q exchanged: dP and dQ swap, qInv = p^-1 mod q.
Key swapped(const Key& k) {
    Key s = k;
    std::swap(s.p, s.q);
    std::swap(s.dP, s.dQ);
    kx::ossl::BnCtx ctx(BN_CTX_new());
    kx::ossl::Bn inv(BN_mod_inverse(nullptr, num(s.q).get(), num(s.p).get(), ctx.get()));
    s.qInv = peer::bn_bytes(inv.get(), k.len / 2);
    return s;
}

// OpenSSL's keys, one per size, made once.
struct Peer {
    kx::ossl::Pkey pkey;
    Key key;
};
const Peer& openssl_key(size_t bits) {
    static std::map<size_t, Peer> keys;
    auto it = keys.find(bits);
    if (it == keys.end()) {
        kx::ossl::Pkey k(EVP_RSA_gen(static_cast<unsigned>(bits)));
        Key key = from_openssl(k.get(), bits / 8);
        it = keys.emplace(bits, Peer{std::move(k), std::move(key)}).first;
    }
    return it->second;
}

// The CRT formula on BIGNUMs: m1 = c^dP mod p, m2 = c^dQ mod q,
// h = (m1 - m2) qInv mod p, m = m2 + h q; for any odd p, q.
Bytes reference_crt(const Key& k, const Bytes& c) {
    kx::ossl::BnCtx ctx(BN_CTX_new());
    auto P = num(k.p), Q = num(k.q), C = num(c);
    kx::ossl::Bn m1 = kx::ossl::new_bn(), m2 = kx::ossl::new_bn(), h = kx::ossl::new_bn();
    EXPECT_EQ(1, BN_mod_exp(m1.get(), C.get(), num(k.dP).get(), P.get(), ctx.get()));
    EXPECT_EQ(1, BN_mod_exp(m2.get(), C.get(), num(k.dQ).get(), Q.get(), ctx.get()));
    EXPECT_EQ(1, BN_mod_sub(h.get(), m1.get(), m2.get(), P.get(), ctx.get()));
    EXPECT_EQ(1, BN_mod_mul(h.get(), h.get(), num(k.qInv).get(), P.get(), ctx.get()));
    EXPECT_EQ(1, BN_mul(h.get(), h.get(), Q.get(), ctx.get()));
    EXPECT_EQ(1, BN_add(h.get(), h.get(), m2.get()));
    return peer::bn_bytes(h.get(), k.len);
}

// (c mod n)^d mod n.
Bytes reference_plain(const Bytes& n, const Bytes& d, const Bytes& c) {
    kx::ossl::BnCtx ctx(BN_CTX_new());
    kx::ossl::Bn r = kx::ossl::new_bn();
    EXPECT_EQ(1, BN_mod_exp(r.get(), num(c).get(), num(d).get(), num(n).get(), ctx.get()));
    return peer::bn_bytes(r.get(), n.size());
}

Bytes openssl_private(EVP_PKEY* key, const Bytes& in) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(1, EVP_PKEY_decrypt_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING));
    Bytes out(in.size());
    size_t len = out.size();
    EXPECT_EQ(1, EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size()));
    return out;
}

Bytes crt(PrivateArith a, const Key& k, const Bytes& in, uint32_t e, const uint64_t* blind = nullptr,
          uint32_t* rcOut = nullptr) {
    Bytes out(k.len, 0xEE);
    const uint32_t rc =
        kx::rsa::crt_power(a, static_cast<uint32_t>(k.len), k.p.data(), k.q.data(), k.dP.data(), k.dQ.data(),
                           k.qInv.data(), e, blind, in.data(), out.data());
    if (rcOut != nullptr)
        *rcOut = rc;
    else
        EXPECT_EQ(KX_OK, rc) << kxt::code_name(rc);
    return out;
}

Bytes plain(PrivateArith a, const Bytes& n, const Bytes& d, const Bytes& in) {
    Bytes out(n.size(), 0xEE);
    EXPECT_EQ(KX_OK, kx::rsa::plain_power(a, static_cast<uint32_t>(n.size()), n.data(), d.data(), in.data(),
                                          out.data()));
    return out;
}

// n + delta (or n - delta) at the key's length; none when it does not fit.
Bytes near(const Bytes& v, long delta, size_t width) {
    kx::ossl::Bn x = num(v);
    if (delta < 0)
        BN_sub_word(x.get(), static_cast<BN_ULONG>(-delta));
    else
        BN_add_word(x.get(), static_cast<BN_ULONG>(delta));
    if (BN_num_bytes(x.get()) > static_cast<int>(width)) return {};
    return peer::bn_bytes(x.get(), width);
}

// Edge inputs of a key, and two random ones: 0, 1, 2, p - 1, p, p + 1, q,
// n - 1, and the values from n up that only the CRT takes (reduced).
std::vector<Bytes> inputs(const Key& k, kxt::Rng& rng) {
    const size_t len = k.len;
    std::vector<Bytes> in = {Bytes(len, 0), near(Bytes(len, 0), 1, len), near(Bytes(len, 0), 2, len)};
    for (long delta : {-1L, 0L, 1L}) in.push_back(near(k.p, delta, len));
    in.push_back(near(k.q, 0, len));
    for (long delta : {-1L, 0L, 1L}) in.push_back(near(k.n, delta, len));
    in.push_back(Bytes(len, 0xFF));
    in.push_back(rng.bytes(len));
    Bytes below = rng.bytes(len);
    below[0] = 0;
    in.push_back(below);
    std::erase_if(in, [](const Bytes& b) { return b.empty(); });
    return in;
}

bool below_n(const Key& k, const Bytes& in) { return BN_cmp(num(in).get(), num(k.n).get()) < 0; }

TEST(RsaPrivate, BestIsAvailable) {
    EXPECT_TRUE(kx::rsa::available(PrivateArith::kPortable));
    EXPECT_TRUE(kx::rsa::available(kx::rsa::best_private_arith()));
    EXPECT_EQ(kx::cpu::has(kx::cpu::kAvx512ifma), kx::rsa::available(PrivateArith::kIfma));
}

// Every size, OpenSSL's key and the same with p < q, each arithmetic:
// blinded with drawn randomness, blinded with given words, unblinded (an
// exponent that does not agree), and the plain exponent.
TEST(RsaPrivate, MatchesOpenSslAndTheFormula) {
    kxt::Rng rng;
    for (size_t bits : {1024, 2048, 3072, 4096}) {
        const Peer& ref = openssl_key(bits);
        for (const Key& k : {ref.key, swapped(ref.key)}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, p " << (k.p < k.q ? "<" : ">") << " q");
            for (const Bytes& in : inputs(k, rng)) {
                SCOPED_TRACE(kxt::hex(in));
                const Bytes want = reference_crt(k, in);
                if (below_n(k, in)) {
                    ASSERT_EQ(openssl_private(ref.pkey.get(), in), want);
                }
                for (PrivateArith a : arithmetics()) {
                    SCOPED_TRACE(name(a));
                    const uint64_t words[2] = {rng.next(), rng.next()};
                    ASSERT_EQ(want, crt(a, k, in, 65537));
                    ASSERT_EQ(want, crt(a, k, in, 0, words)) << "e unknown: 65537 tried";
                    ASSERT_EQ(want, crt(a, k, in, 3, words)) << "e does not agree: unblinded";
                }
            }
            // The plain exponent on fewer inputs: it is the slow one.
            const Bytes in = rng.bytes(k.len);
            const Bytes want = reference_plain(k.n, k.d, in);
            ASSERT_EQ(want, reference_crt(k, in));
            for (PrivateArith a : arithmetics()) ASSERT_EQ(want, plain(a, k.n, k.d, in)) << name(a);
        }
    }
}

// The blinding words are free (any value gives the same result), and the
// exported functions take what the records hold.
TEST(RsaPrivate, BlindingWordsAndExportedFunctions) {
    kxt::Rng rng;
    const Key& k = openssl_key(2048).key;
    const Bytes in = rng.bytes(256);
    const Bytes want = reference_crt(k, in);
    for (PrivateArith a : arithmetics()) {
        SCOPED_TRACE(name(a));
        for (uint64_t w : {uint64_t{0}, ~uint64_t{0}, uint64_t{1} << 63, rng.next()}) {
            const uint64_t words[2] = {w, ~w};
            EXPECT_EQ(want, crt(a, k, in, 65537, words));
        }
    }
    Bytes out(256);
    ASSERT_EQ(KX_OK, KxRsaDec(256, k.p.data(), k.q.data(), k.dP.data(), k.dQ.data(), k.qInv.data(), in.data(),
                              out.data()));
    EXPECT_EQ(want, out);
    Bytes same = in;
    ASSERT_EQ(KX_OK, KxRsaDec(256, k.p.data(), k.q.data(), k.dP.data(), k.dQ.data(), k.qInv.data(),
                              same.data(), same.data()));
    EXPECT_EQ(want, same) << "in place";
    ASSERT_EQ(KX_OK, KxRsaDecD(256, k.n.data(), k.d.data(), in.data(), out.data()));
    EXPECT_EQ(reference_plain(k.n, k.d, in), out);
    // A record with an exponent that does not belong to the key still gives
    // the CRT formula's result.
    KX_ASYM_KEY rec{};
    rec.type = KX_ASYM_RSA;
    rec.keyLen = 256;
    for (const auto& [field, value] : {std::pair{rec.rsa.n, &k.n}, {rec.rsa.d, &k.d}})
        std::copy(value->begin(), value->end(), field);
    for (const auto& [field, value] : {std::pair{rec.rsa.p, &k.p},
                                       {rec.rsa.q, &k.q},
                                       {rec.rsa.dP, &k.dP},
                                       {rec.rsa.dQ, &k.dQ},
                                       {rec.rsa.qInv, &k.qInv}})
        std::copy(value->begin(), value->end(), field);
    for (const Bytes& e : {Bytes{0x01, 0x00, 0x01}, Bytes{0x03}, Bytes{0x01, 0x00, 0x00, 0x01}, Bytes{}}) {
        SCOPED_TRACE(kxt::hex(e));
        rec.rsa.eLen = static_cast<uint32_t>(e.size());
        std::copy(e.begin(), e.end(), rec.rsa.e);
        uint32_t outLen = 256;
        ASSERT_EQ(KX_OK, KxAsymDec(&rec, in.data(), 256, out.data(), &outLen));
        EXPECT_EQ(want, out);
    }
}

// Moduli that do not fill their width (a 1023-bit key: q has 511 bits in a
// 64-byte field), and small odd ones, against the formula: the arithmetic
// takes any odd modulus; such a half is not blinded.
TEST(RsaPrivate, ShortAndSmallModuli) {
    kxt::Rng rng;
    kx::ossl::Pkey short1023(EVP_RSA_gen(1023));
    Key k1023 = from_openssl(short1023.get(), 128);
    ASSERT_LT(k1023.n[0], 0x80);
    std::vector<Key> keys = {k1023, swapped(k1023)};
    // Small odd "primes" in wide fields, with arbitrary exponents: what comes
    // out is still the formula's.
    for (uint64_t pv : {1u, 3u, 65537u}) {
        Key k{128, {}, {}, Bytes(64, 0), Bytes(64, 0), rng.bytes(64), rng.bytes(64), rng.bytes(64)};
        for (int i = 0; i < 8; ++i) k.p[63 - i] = static_cast<uint8_t>(pv >> (8 * i));
        k.q = rng.bytes(64);
        k.q[0] = 0;
        k.q[63] |= 1;
        keys.push_back(k);
    }
    for (const Key& k : keys) {
        SCOPED_TRACE(kxt::hex(k.p));
        for (int i = 0; i < 4; ++i) {
            const Bytes in = i == 0 ? Bytes(128, 0xFF) : rng.bytes(128);
            const Bytes want = reference_crt(k, in);
            for (PrivateArith a : arithmetics()) ASSERT_EQ(want, crt(a, k, in, 65537)) << name(a);
        }
    }
    // The plain exponent on a modulus shorter than its length.
    const Bytes in = rng.bytes(128);
    for (PrivateArith a : arithmetics())
        EXPECT_EQ(reference_plain(k1023.n, k1023.d, in), plain(a, k1023.n, k1023.d, in)) << name(a);
}

// Blinding is on exactly when e and the CRT exponents agree: with a
// composite "prime" whose dP does agree with e, the blinding factor shows in
// the result (r^(e dP - 1) is not 1), and a disagreeing e leaves it out.
TEST(RsaPrivate, BlindingFollowsTheExponentCheck) {
    kxt::Rng rng;
    const Key& good = openssl_key(1024).key;
    Key k = good;
    kx::ossl::BnCtx ctx(BN_CTX_new());
    kx::ossl::Bn composite = kx::ossl::new_bn(), p1 = kx::ossl::new_bn(), e = kx::ossl::new_bn();
    BN_set_word(e.get(), 65537);
    for (;;) {
        // An odd composite with its top bit set and 65537 invertible modulo
        // composite - 1.
        Bytes c = rng.bytes(64);
        c[0] |= 0x80;
        c[63] |= 1;
        BN_bin2bn(c.data(), 64, composite.get());
        if (BN_check_prime(composite.get(), ctx.get(), nullptr) == 1) continue;
        BN_sub(p1.get(), composite.get(), BN_value_one());
        kx::ossl::Bn dp(BN_mod_inverse(nullptr, e.get(), p1.get(), ctx.get()));
        if (!dp) continue;
        k.p = c;
        k.dP = peer::bn_bytes(dp.get(), 64);
        break;
    }
    const Bytes in = rng.bytes(128);
    const Bytes unblinded = reference_crt(k, in);
    for (PrivateArith a : arithmetics()) {
        SCOPED_TRACE(name(a));
        const uint64_t w1[2] = {1, 2}, w2[2] = {3, 2};
        const Bytes b1 = crt(a, k, in, 65537, w1), b2 = crt(a, k, in, 65537, w2);
        EXPECT_NE(b1, b2) << "the p half was not blinded";
        EXPECT_NE(unblinded, b1);
        EXPECT_EQ(unblinded, crt(a, k, in, 3, w1));
        EXPECT_EQ(unblinded, crt(a, k, in, 3, w2));
    }
}

// Zero and even primes: the code, p before q and zero before even, and out
// left as it was.
TEST(RsaPrivate, ZeroAndEvenPrimes) {
    const Key& good = openssl_key(1024).key;
    const Bytes zero(64, 0);
    Bytes even = good.p;
    even[63] &= 0xFE;
    const struct {
        const char* name;
        Bytes p, q;
        uint32_t rc;
    } cases[] = {
        {"p zero", zero, good.q, KX_ERR_INVALID_PARAMETER},
        {"p even", even, good.q, KX_ERR_INVALID_DATA},
        {"q zero", good.p, zero, KX_ERR_INVALID_PARAMETER},
        {"q even", good.p, even, KX_ERR_INVALID_DATA},
        {"p even, q zero", even, zero, KX_ERR_INVALID_DATA},
        {"p zero, q even", zero, even, KX_ERR_INVALID_PARAMETER},
    };
    const Bytes in(128, 0x33);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Key k = good;
        k.p = c.p;
        k.q = c.q;
        for (PrivateArith a : arithmetics()) {
            uint32_t rc = 0;
            EXPECT_EQ(Bytes(128, 0xEE), crt(a, k, in, 65537, nullptr, &rc)) << name(a);
            EXPECT_EQ(c.rc, rc) << name(a);
        }
    }
    const Bytes n(128, 0), d(128, 1);
    Bytes out(128, 0xEE);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              kx::rsa::plain_power(PrivateArith::kPortable, 128, n.data(), d.data(), in.data(), out.data()));
    Bytes evenN = good.n;
    evenN[127] &= 0xFE;
    EXPECT_EQ(KX_ERR_INVALID_DATA, kx::rsa::plain_power(PrivateArith::kPortable, 128, evenN.data(), d.data(),
                                                        in.data(), out.data()));
    EXPECT_EQ(Bytes(128, 0xEE), out);
}

// The arithmetics against each other and a BN reference, one operation at a
// time, on values at their bounds: each result times R is the product (or
// sum) modulo m, and below 2^(64 L + 1) once stored.
TEST(RsaPrivate, ArithmeticsAgree) {
    kxt::Rng rng;
    for (size_t L : {8, 16, 24, 32, 48, 64}) {
        for (int lanes : {1, 2}) {
            if (lanes == 2 && L > 32) continue;
            SCOPED_TRACE(testing::Message() << "L " << L << " lanes " << lanes);
            std::vector<std::vector<kx::rsa::Limb>> m(2), top(2);
            for (int l = 0; l < 2; ++l) {
                m[l].resize(L);
                for (auto& x : m[l]) x = rng.next();
                m[l][0] |= 1;
                if (l == 1) m[l][L - 1] >>= 3;  // not filling its width
                top[l] = m[l];
                while ((top[l][L - 1] >> 63) == 0) {
                    for (size_t i = L; i-- > 1;) top[l][i] = top[l][i] << 1 | top[l][i - 1] >> 63;
                    top[l][0] <<= 1;
                }
            }
            const kx::rsa::Moduli mods{lanes, L, {m[0].data(), m[1].data()}, {top[0].data(), top[1].data()}};
            std::vector<kx::rsa::Limb> scratch(4 * L), scratchAdx(4 * L);
            std::vector<std::unique_ptr<kx::rsa::Arith>> impls;
            impls.push_back(kx::rsa::limb_arith(mods, kx::rsa::addmul_row, scratch.data()));
#if defined(__x86_64__)
            if (kx::fp256::has_adx())
                impls.push_back(kx::rsa::limb_arith(mods, kx::rsa::addmul_row_adx, scratchAdx.data()));
#endif
            if (auto f = kx::rsa::ifma_arith(mods)) impls.push_back(std::move(f));
            for (auto& A : impls) {
                const size_t words = A->words();
                std::vector<uint64_t> buf(4 * words + 8);
                uint64_t* base = buf.data() + (8 - reinterpret_cast<uintptr_t>(buf.data()) / 8 % 8) % 8;
                uint64_t *x = base, *y = base + words, *r = base + 2 * words;
                // The largest value a number takes in, 1 and random ones; the
                // largest plus 1 carries through every digit.
                for (int kind = 0; kind < 4; ++kind) {
                    std::vector<std::vector<kx::rsa::Limb>> a(2, std::vector<kx::rsa::Limb>(L)), b = a;
                    for (int l = 0; l < 2; ++l)
                        for (size_t i = 0; i < L; ++i) {
                            const kx::rsa::Limb one = i == 0 ? 1 : 0;
                            a[l][i] = kind == 0 || kind == 3 ? ~uint64_t{0} : rng.next();
                            b[l][i] = kind == 1 ? ~uint64_t{0} : kind >= 2 ? one : rng.next();
                        }
                    const kx::rsa::Limb* av[2] = {a[0].data(), a[1].data()};
                    const kx::rsa::Limb* bv[2] = {b[0].data(), b[1].data()};
                    A->load(x, av);
                    A->load(y, bv);
                    for (int op = 0; op < 3; ++op) {
                        if (op == 0) A->mul(r, x, y);
                        if (op == 1) A->sqr(r, x);
                        if (op == 2) A->add(r, x, y);
                        std::vector<kx::rsa::Limb> out0(L + 1), out1(L + 1);
                        kx::rsa::Limb* outs[2] = {out0.data(), out1.data()};
                        A->store(outs, r);
                        for (int l = 0; l < lanes; ++l) {
                            SCOPED_TRACE(testing::Message()
                                         << "kind " << kind << " op " << op << " lane " << l);
                            auto big = [&](const kx::rsa::Limb* v, size_t n) {
                                Bytes le(8 * n);
                                std::memcpy(le.data(), v, le.size());
                                return kx::ossl::Bn(
                                    BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
                            };
                            kx::ossl::BnCtx ctx(BN_CTX_new());
                            auto M = big(m[l].data(), L), got = big(outs[l], L + 1);
                            kx::ossl::Bn want = kx::ossl::new_bn(), R = kx::ossl::new_bn();
                            const kx::rsa::Limb* second = op == 1 ? a[l].data() : b[l].data();
                            if (op == 2)
                                BN_mod_add(want.get(), big(a[l].data(), L).get(), big(second, L).get(),
                                           M.get(), ctx.get());
                            else
                                BN_mod_mul(want.get(), big(a[l].data(), L).get(), big(second, L).get(),
                                           M.get(), ctx.get());
                            BN_lshift(R.get(), BN_value_one(), static_cast<int>(64 * L + A->extra_bits()));
                            if (op != 2) BN_mod_mul(got.get(), got.get(), R.get(), M.get(), ctx.get());
                            BN_nnmod(got.get(), got.get(), M.get(), ctx.get());
                            EXPECT_EQ(0, BN_cmp(want.get(), got.get()));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
