// The constant-time private RSA operation of rsa/private.h over the
// arithmetic of rsa/arith.h.
//
// Every number below is fixed width (L limbs for a modulus of 64 L bits) and
// every loop runs a count given by L alone. Moduli need not fill their width:
// a prime shifted up until its top bit is set (by a barrel shift steered by
// masks) is a multiple of it that serves where a normalised modulus is
// needed, namely for 2^(64 L) and 2 R modulo it, from which R^2 follows by
// squarings. Corrections are masked subtractions; the one choice made on a
// secret, whether a half is blinded, is a mask on the blinding factor.
#include "asym/rsa/private.h"

#include <kxcommon/types.h>

#include <cstring>
#include <memory>
#include <vector>

#include "asym/rsa/arith.h"
#include "internal/cpu.h"
#include "internal/guard.h"
#include "internal/random.h"
#include "internal/secure.h"

namespace kx::rsa {

namespace {

// ------------------------------------------------------------- limb helpers

// All-ones when x[0..n) is zero.
Limb zero_mask(const Limb* x, size_t n) {
    Limb acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= x[i];
    return mask_of(((acc | (0 - acc)) >> 63) ^ 1);
}

Limb bit_mask(Limb x, unsigned bit) { return mask_of((x >> bit) & 1); }

// Leading zero bits of a limb, 64 for zero.
Limb clz64(Limb x) {
    Limb n = 0;
    for (unsigned s = 32; s > 0; s /= 2) {
        const Limb high = x >> (64 - s);
        const Limb m = mask_of(((high | (0 - high)) >> 63) ^ 1);  // the top s bits are zero
        n += s & m;
        x = ((x << s) & m) | (x & ~m);
    }
    return n + ((x >> 63) ^ 1);
}

// Leading zero bits of x[0..L), 64 L for zero.
Limb clz_n(const Limb* x, size_t L) {
    Limb n = 0, found = 0;
    for (size_t i = L; i-- > 0;) {
        n += clz64(x[i]) & ~found;
        found |= ~zero_mask(x + i, 1);
    }
    return n;
}

// r = x << s for s below 64 L, one masked stage per bit of s.
void shift_up(Limb* r, const Limb* x, size_t L, Limb s) {
    Limb t[kMaxLimbs];
    std::memcpy(r, x, L * sizeof(Limb));
    for (size_t step = 1, bit = 0; step < 64 * L; step *= 2, ++bit) {
        const size_t limbs = step / 64, bits = step % 64;
        for (size_t i = L; i-- > 0;) {
            const Limb lo = i >= limbs ? r[i - limbs] : 0;
            const Limb below = i >= limbs + 1 ? r[i - limbs - 1] : 0;
            t[i] = bits == 0 ? lo : (lo << bits | below >> (64 - bits));
        }
        select_n(r, bit_mask(s, static_cast<unsigned>(bit)), t, r, L);
    }
    wipe(t, sizeof t);
}

// x := 2 x, less m when that is not negative, for x below m with its top bit
// set: stays below m.
void double_below(Limb* x, const Limb* m, size_t L) {
    const Limb top = x[L - 1] >> 63;
    for (size_t i = L; i-- > 1;) x[i] = x[i] << 1 | x[i - 1] >> 63;
    x[0] <<= 1;
    Limb t[kMaxLimbs];
    const Limb borrow = sub_n(t, x, m, L);
    select_n(x, mask_of(top | (borrow ^ 1)), t, x, L);
    wipe(t, sizeof t);
}

// Bits pos .. pos + w - 1 of x[0..L).
uint32_t bits_at(const Limb* x, size_t L, size_t pos, unsigned w) {
    const size_t i = pos / 64, off = pos % 64;
    Limb v = x[i] >> off;
    if (off + w > 64 && i + 1 < L) v |= x[i + 1] << (64 - off);
    return static_cast<uint32_t>(v & ((Limb{1} << w) - 1));
}

// ---------------------------------------------------------------- blinding

// All-ones when e dP = 1 mod p - 1, for p with its top bit set (else
// meaningless): e dP, below 2^(64 L + 32), less the multiples of p - 1 by
// the 33 bits of the quotient, one masked subtraction each.
Limb exponent_agrees(uint32_t e, const Limb* dP, const Limb* p, size_t L) {
    Limb t[kMaxLimbs + 1] = {}, p1[kMaxLimbs + 1], s[kMaxLimbs + 1], d[kMaxLimbs + 1];
    t[L] = addmul_row(t, dP, L, e);
    std::memcpy(p1, p, L * sizeof(Limb));
    p1[0] &= ~Limb{1};
    p1[L] = 0;
    for (unsigned j = 33; j-- > 0;) {
        for (size_t i = L + 1; i-- > 0;)
            s[i] = j == 0 ? p1[i] : (p1[i] << j | (i > 0 ? p1[i - 1] >> (64 - j) : 0));
        const Limb borrow = sub_n(d, t, s, L + 1);
        select_n(t, mask_of(borrow ^ 1), d, t, L + 1);
    }
    t[0] ^= 1;
    const Limb agrees = zero_mask(t, L + 1);
    for (Limb* v : {t, p1, s, d}) wipe(v, (kMaxLimbs + 1) * sizeof(Limb));
    return agrees;
}

// h^-1 mod r for 0 < h < r, r odd, by the binary extended Euclid: a = u h
// and b = v h mod r throughout; every step halves a after taking the smaller
// of a, b off it when a is odd, so 128 steps bring a to zero and leave
// b = gcd(h, r) = 1 and v = h^-1.
Limb inverse_mod_word(Limb h, Limb r) {
    Limb a = h, b = r, u = 1, v = 0;
    for (int step = 0; step < 128; ++step) {
        const Limb odd = mask_of(a & 1);
        Limb below = 0;
        (void)fp256::subb(a, b, below);
        const Limb swap = odd & mask_of(below);
        const Limb ab = (a ^ b) & swap, uv = (u ^ v) & swap;
        a ^= ab;
        b ^= ab;
        u ^= uv;
        v ^= uv;
        a -= b & odd;
        Limb under = 0;
        u = fp256::subb(u, v & odd, under);
        u += r & mask_of(under);
        a >>= 1;
        u = (u >> 1) + (((r >> 1) + 1) & mask_of(u & 1));
    }
    return v;
}

// x = r^-1 mod p for p of L limbs prime to r, r odd and at least 2^63:
// h = p 2^(-64 L) mod r by L Montgomery steps modulo r, t = -p^-1 mod r from
// h^-1, then x = (1 + p t) / r, an exact division, below p.
void small_inverse(Limb* x, const Limb* p, size_t L, Limb r) {
    const Limb n0 = fp256::neg_inv64(r);  // -r^-1 mod 2^64
    auto reduce_once = [&](Limb v) {
        Limb borrow = 0;
        const Limb d = fp256::subb(v, r, borrow);
        const Limb keep = mask_of(borrow);
        return (v & keep) | (d & ~keep);
    };
    auto step = [&](Limb v, Limb add) {  // (v + add) / 2^64 mod r, v below r
        u128 s = static_cast<u128>(v) + add;
        s += static_cast<u128>(static_cast<Limb>(s) * n0) * r;
        return reduce_once(static_cast<Limb>(s >> 64));
    };
    Limb h = 0;
    for (size_t i = 0; i < L; ++i) h = step(h, p[i]);
    Limb t = inverse_mod_word(h, r);
    for (size_t i = 0; i < L; ++i) t = step(t, 0);
    t = (r - t) & ~zero_mask(&t, 1);  // -t mod r
    Limb y[kMaxLimbs + 1] = {};
    y[L] = addmul_row(y, p, L, t);
    Limb carry = 1;
    for (size_t i = 0; i <= L; ++i) y[i] = fp256::addc(y[i], 0, carry);
    // Exact division by the odd r, limb by limb from the bottom.
    const Limb rInv = 0 - n0;
    Limb owed = 0;
    for (size_t i = 0; i < L; ++i) {
        Limb borrow = 0;
        const Limb s = fp256::subb(y[i], owed, borrow);
        const Limb q = s * rInv;
        x[i] = q;
        owed = static_cast<Limb>((static_cast<u128>(q) * r) >> 64) + borrow;
    }
    wipe(y, sizeof y);
}

// ---------------------------------------------------------- the arithmetic

std::unique_ptr<Arith> make_arith(PrivateArith a, const Moduli& m, Limb* scratch) {
    if (a == PrivateArith::kIfma) {
        if (std::unique_ptr<Arith> fast = ifma_arith(m)) return fast;
    }
    RowFn row = addmul_row;
#if defined(__x86_64__)
    if (a != PrivateArith::kPortable && fp256::has_adx()) row = addmul_row_adx;
#endif
    return limb_arith(m, row, scratch);
}

// Numbers of one arithmetic in a wiped, 64-byte aligned block.
class Numbers {
public:
    Numbers(const Arith& a, size_t count) : words_(a.words()), block_(count * words_ + 8) {
        const auto at = reinterpret_cast<uintptr_t>(block_.data());
        base_ = block_.data() + ((64 - at % 64) % 64) / sizeof(uint64_t);
    }
    uint64_t* operator[](size_t i) { return base_ + i * words_; }

private:
    size_t words_;
    std::vector<uint64_t, WipingAllocator<uint64_t>> block_;
    uint64_t* base_;
};

unsigned window_bits(size_t L) { return L <= 8 ? 4 : 5; }

// The numbers every run keeps.
enum Slot : size_t { kRR, kOne, kTmp, kAcc, kAux, kTable };

// Lane limbs the setup works on.
struct LaneLimbs {
    Limb top[kMaxLanes][kMaxLimbs];  // the modulus shifted up to fill its width
    Limb x0[kMaxLanes][kMaxLimbs];   // 2^(64 L) reduced below top
    Limb two[kMaxLanes][kMaxLimbs];  // 2 R reduced below top
};

// Fills `top` for the lanes' moduli and nums[kRR] = R^2, nums[kOne] = R
// (both mod m, almost reduced).
void setup(const Arith& A, const Limb* const* m, LaneLimbs& s, Numbers& nums) {
    const size_t L = A.limbs();
    const int lanes = A.lanes();
    const Limb zero[kMaxLimbs] = {};
    for (int l = 0; l < lanes; ++l) {
        shift_up(s.top[l], m[l], L, clz_n(m[l], L));
        // 2^(64 L) - top, below 2^(64 L - 1); once more below top (only a
        // modulus of 1 needs it).
        sub_n(s.x0[l], zero, s.top[l], L);
        Limb t[kMaxLimbs];
        const Limb borrow = sub_n(t, s.x0[l], s.top[l], L);
        select_n(s.x0[l], mask_of(borrow), s.x0[l], t, L);
        wipe(t, sizeof t);
        std::memcpy(s.two[l], s.x0[l], L * sizeof(Limb));
        for (unsigned i = 0; i <= A.extra_bits(); ++i) double_below(s.two[l], s.top[l], L);
    }
    const Limb* two[kMaxLanes] = {s.two[0], s.two[lanes - 1]};
    uint64_t* m2 = nums[kTmp];
    uint64_t* rr = nums[kRR];
    A.load(m2, two);
    // 2 R squared up to 2^(64 L + extra) R = R^2, over the bits of the public
    // exponent 64 L + extra.
    const size_t e = 64 * L + A.extra_bits();
    std::memcpy(rr, m2, A.words() * sizeof(uint64_t));
    int top = 63 - __builtin_clzll(e);
    for (int bit = top - 1; bit >= 0; --bit) {
        A.sqr(rr, rr);
        if ((e >> bit) & 1) A.mul(rr, rr, m2);
    }
    const Limb one[kMaxLimbs] = {1};
    const Limb* ones[kMaxLanes] = {one, one};
    A.load(nums[kTmp], ones);
    A.mul(nums[kOne], nums[kTmp], rr);
}

// One run: the arithmetic for the lanes' moduli, its numbers, R^2 and R.
class Run {
public:
    Run(PrivateArith a, const Moduli& m, Limb* scratch, LaneLimbs& lanes)
        : arith_(make_arith(a, m, scratch)), nums_(*arith_, kTable + (size_t{1} << window_bits(m.L))) {
        setup(*arith_, m.m, lanes, nums_);
    }
    const Arith& arith() const { return *arith_; }
    Numbers& nums() { return nums_; }

    // nums[slot] times plain 1: out of Montgomery form, at most the modulus.
    void times_one(size_t slot, size_t scratchSlot) {
        const Limb one[kMaxLimbs] = {1};
        const Limb* ones[kMaxLanes] = {one, one};
        arith_->load(nums_[scratchSlot], ones);
        arith_->mul(nums_[slot], nums_[slot], nums_[scratchSlot]);
    }

private:
    std::unique_ptr<Arith> arith_;
    Numbers nums_;
};

// nums[kAcc] = nums[kAcc]^exp[l] in each lane (Montgomery form in and out),
// exponents of L limbs read as 64 L bits in fixed windows; the table of
// powers is read in full at each window.
void power(const Arith& A, Numbers& nums, const Limb* const* exp) {
    const size_t L = A.limbs(), words = A.words();
    const int lanes = A.lanes();
    const unsigned w = window_bits(L);
    const size_t count = size_t{1} << w;
    uint64_t* table = nums[kTable];
    auto entry = [&](size_t i) { return table + i * words; };
    std::memcpy(entry(0), nums[kOne], words * sizeof(uint64_t));
    std::memcpy(entry(1), nums[kAcc], words * sizeof(uint64_t));
    for (size_t i = 2; i < count; ++i) {
        if (i % 2 == 0)
            A.sqr(entry(i), entry(i / 2));
        else
            A.mul(entry(i), entry(i - 1), entry(1));
    }
    const size_t bits = 64 * L, windows = (bits + w - 1) / w;
    uint32_t idx[kMaxLanes];
    auto pick = [&](size_t win, uint64_t* to) {
        for (int l = 0; l < lanes; ++l) idx[l] = bits_at(exp[l], L, win * w, w);
        A.select(to, table, count, idx);
    };
    pick(windows - 1, nums[kAcc]);
    for (size_t win = windows - 1; win-- > 0;) {
        for (unsigned i = 0; i < w; ++i) A.sqr(nums[kAcc], nums[kAcc]);
        pick(win, nums[kTmp]);
        A.mul(nums[kAcc], nums[kAcc], nums[kTmp]);
    }
    wipe(idx, sizeof idx);
}

// out[l] = lane l of x reduced below m[l], for x below 2 m[l].
void canonical(const Arith& A, const uint64_t* x, const Limb* const* m, Limb* const* out) {
    const size_t L = A.limbs();
    Limb v[kMaxLanes][kMaxLimbs + 1], d[kMaxLimbs + 1], mm[kMaxLimbs + 1];
    Limb* vs[kMaxLanes] = {v[0], v[1]};
    A.store(vs, x);
    for (int l = 0; l < A.lanes(); ++l) {
        std::memcpy(mm, m[l], L * sizeof(Limb));
        mm[L] = 0;
        const Limb borrow = sub_n(d, v[l], mm, L + 1);
        select_n(out[l], mask_of(borrow), v[l], d, L);
    }
    wipe(v, sizeof v);
    wipe(d, sizeof d);
}

// Randomness for the blinding factors.
void draw(uint64_t* words, size_t n) {
    if (system_random(words, n * sizeof(uint64_t)) != 0) fail(KX_ERR_OPERATION_FAILED);
}

// Everything a CRT run holds in limbs, wiped when it ends.
struct CrtLimbs {
    Limb p[kMaxLimbs], q[kMaxLimbs], dP[kMaxLimbs], dQ[kMaxLimbs], qInv[kMaxLimbs];
    Limb c[2 * kMaxLimbs];
    Limb r[kMaxLanes][kMaxLimbs], rInv[kMaxLanes][kMaxLimbs];
    Limb m[kMaxLanes][kMaxLimbs], h[kMaxLimbs], result[2 * kMaxLimbs];
    Limb scratch[2 * kMaxLanes * kMaxLimbs];
    LaneLimbs lanes;
};

}  // namespace

bool available(PrivateArith a) {
    switch (a) {
        case PrivateArith::kPortable:
            return true;
#if defined(__x86_64__)
        case PrivateArith::kAdx:
            return fp256::has_adx();
        case PrivateArith::kIfma:
            return cpu::has(cpu::kAvx512ifma);
#endif
        default:
            return false;
    }
}

PrivateArith best_private_arith() {
    if (available(PrivateArith::kIfma)) return PrivateArith::kIfma;
    if (available(PrivateArith::kAdx)) return PrivateArith::kAdx;
    return PrivateArith::kPortable;
}

uint32_t crt_power(PrivateArith a, uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP,
                   const uint8_t* dQ, const uint8_t* qInv, uint32_t e, const uint64_t* blind,
                   const uint8_t* in, uint8_t* out) {
    const size_t L = len / 16;
    auto owned = std::make_unique<Wiped<CrtLimbs>>();
    CrtLimbs& s = **owned;
    load_be(s.p, p, L);
    load_be(s.q, q, L);
    load_be(s.dP, dP, L);
    load_be(s.dQ, dQ, L);
    load_be(s.qInv, qInv, L);
    load_be(s.c, in, 2 * L);

    // The codes of the checks on the primes, without a branch: p first, and
    // for each prime zero before even.
    const Limb zeroP = zero_mask(s.p, L), evenP = ~bit_mask(s.p[0], 0);
    const Limb zeroQ = zero_mask(s.q, L), evenQ = ~bit_mask(s.q[0], 0);
    const Limb okMask = ~(evenP | evenQ);
    const Limb codeQ = (KX_ERR_INVALID_PARAMETER & zeroQ) | (KX_ERR_INVALID_DATA & ~zeroQ);
    const Limb codeP = (KX_ERR_INVALID_PARAMETER & zeroP) | (KX_ERR_INVALID_DATA & ~zeroP);
    const Limb failCode = (codeP & evenP) | (codeQ & ~evenP);
    const uint32_t rc = static_cast<uint32_t>((KX_OK & okMask) | (failCode & ~okMask));

    const Limb* primes[kMaxLanes] = {s.p, s.q};
    // The shifted primes are filled by the set-up before any use.
    const Moduli mods{2, L, {s.p, s.q}, {s.lanes.top[0], s.lanes.top[1]}};
    Run run(a, mods, s.scratch, s.lanes);
    const Arith& A = run.arith();
    Numbers& nums = run.nums();

    // c R in each lane: c = c_hi 2^(64 L) + c_lo, both halves below 2^(64 L).
    const Limb* lo[kMaxLanes] = {s.c, s.c};
    const Limb* hi[kMaxLanes] = {s.c + L, s.c + L};
    const Limb* x0[kMaxLanes] = {s.lanes.x0[0], s.lanes.x0[1]};
    A.load(nums[kTmp], x0);
    A.mul(nums[kAux], nums[kTmp], nums[kRR]);  // 2^(64 L) R
    A.load(nums[kTmp], hi);
    A.mul(nums[kTmp], nums[kTmp], nums[kRR]);
    A.mul(nums[kTmp], nums[kTmp], nums[kAux]);
    A.load(nums[kAcc], lo);
    A.mul(nums[kAcc], nums[kAcc], nums[kRR]);
    A.add(nums[kAcc], nums[kAcc], nums[kTmp]);

    // Blinding: c r^e in the halves whose exponents agree with e, c r^1 = c
    // elsewhere.
    const uint32_t exponent = e != 0 ? e : 65537;
    uint64_t words[kMaxLanes];
    if (blind != nullptr)
        std::memcpy(words, blind, sizeof words);
    else
        draw(words, kMaxLanes);
    const Limb* dPQ[kMaxLanes] = {s.dP, s.dQ};
    for (int l = 0; l < kMaxLanes; ++l) {
        const Limb full = bit_mask(primes[l][L - 1], 63) & bit_mask(primes[l][0], 0);
        const Limb use = full & exponent_agrees(exponent, dPQ[l], primes[l], L);
        const Limb r = words[l] | Limb{1} << 63 | 1;
        small_inverse(s.rInv[l], primes[l], L, r);
        std::memset(s.r[l], 0, L * sizeof(Limb));
        s.r[l][0] = (r & use) | (1 & ~use);
        s.rInv[l][0] = (s.rInv[l][0] & use) | (1 & ~use);
        for (size_t i = 1; i < L; ++i) s.rInv[l][i] &= use;
    }
    wipe(words, sizeof words);
    const Limb* rs[kMaxLanes] = {s.r[0], s.r[1]};
    A.load(nums[kTmp], rs);
    A.mul(nums[kAux], nums[kTmp], nums[kRR]);  // r R
    std::memcpy(nums[kTmp], nums[kAux], A.words() * sizeof(uint64_t));
    for (int bit = 30 - __builtin_clz(exponent); bit >= 0; --bit) {
        A.sqr(nums[kTmp], nums[kTmp]);
        if ((exponent >> bit) & 1) A.mul(nums[kTmp], nums[kTmp], nums[kAux]);
    }
    A.mul(nums[kAcc], nums[kAcc], nums[kTmp]);

    power(A, nums, dPQ);

    // Out of Montgomery form and unblinded in one product: m r R r^-1 / R.
    const Limb* rInvs[kMaxLanes] = {s.rInv[0], s.rInv[1]};
    A.load(nums[kTmp], rInvs);
    A.mul(nums[kAcc], nums[kAcc], nums[kTmp]);
    Limb* ms[kMaxLanes] = {s.m[0], s.m[1]};
    canonical(A, nums[kAcc], primes, ms);

    // Garner, in the p lane: h = (m_p - m_q) qInv mod p, m = m_q + h q.
    // m_q mod p first: (m_q R^2 / R) 1 / R, at most p. (The q lane computes
    // alongside and is not used.)
    const Limb* mq[kMaxLanes] = {s.m[1], s.m[1]};
    Limb* hs[kMaxLanes] = {s.h, s.result};
    A.load(nums[kTmp], mq);
    A.mul(nums[kTmp], nums[kTmp], nums[kRR]);
    run.times_one(kTmp, kAux);
    canonical(A, nums[kTmp], primes, hs);
    // d = m_p - (m_q mod p), plus p when that borrows.
    const Limb borrow = sub_n(s.h, s.m[0], s.h, L);
    Limb carry = 0;
    for (size_t i = 0; i < L; ++i) s.h[i] = fp256::addc(s.h[i], s.p[i] & mask_of(borrow), carry);
    // h = d (qInv R) / R, below 2p.
    const Limb* qi[kMaxLanes] = {s.qInv, s.qInv};
    const Limb* ds[kMaxLanes] = {s.h, s.h};
    A.load(nums[kTmp], qi);
    A.mul(nums[kAux], nums[kTmp], nums[kRR]);
    A.load(nums[kTmp], ds);
    A.mul(nums[kTmp], nums[kTmp], nums[kAux]);
    canonical(A, nums[kTmp], primes, hs);
    // m = m_q + h q, below p q.
    std::memset(s.result, 0, 2 * L * sizeof(Limb));
    for (size_t i = 0; i < L; ++i) s.result[i + L] = addmul_row(s.result + i, s.q, L, s.h[i]);
    carry = 0;
    for (size_t i = 0; i < 2 * L; ++i) s.result[i] = fp256::addc(s.result[i], i < L ? s.m[1][i] : 0, carry);

    // out only on success: what it held stays otherwise.
    Limb held[2 * kMaxLimbs];
    load_be(held, out, 2 * L);
    select_n(s.result, okMask, s.result, held, 2 * L);
    store_be(out, s.result, 2 * L);
    wipe(held, sizeof held);
    return rc;
}

uint32_t plain_power(PrivateArith a, uint32_t len, const uint8_t* n, const uint8_t* d, const uint8_t* in,
                     uint8_t* out) {
    const size_t L = len / 8;
    struct PlainLimbs {
        Limb n[kMaxLimbs], d[kMaxLimbs], c[kMaxLimbs], m[kMaxLimbs];
        Limb scratch[2 * kMaxLimbs];
        LaneLimbs lanes;
    };
    auto owned = std::make_unique<Wiped<PlainLimbs>>();
    PlainLimbs& s = **owned;
    load_be(s.n, n, L);
    if (zero_mask(s.n, L) != 0) return KX_ERR_INVALID_PARAMETER;  // n is public
    if ((s.n[0] & 1) == 0) return KX_ERR_INVALID_DATA;
    load_be(s.d, d, L);
    load_be(s.c, in, L);
    const Moduli mods{1, L, {s.n, s.n}, {s.lanes.top[0], s.lanes.top[0]}};
    Run run(a, mods, s.scratch, s.lanes);
    const Arith& A = run.arith();
    Numbers& nums = run.nums();
    const Limb* c[kMaxLanes] = {s.c, s.c};
    A.load(nums[kAcc], c);
    A.mul(nums[kAcc], nums[kAcc], nums[kRR]);
    const Limb* exp[kMaxLanes] = {s.d, s.d};
    power(A, nums, exp);
    run.times_one(kAcc, kTmp);
    Limb* ms[kMaxLanes] = {s.m, s.m};
    canonical(A, nums[kAcc], mods.m, ms);
    store_be(out, s.m, L);
    return KX_OK;
}

}  // namespace kx::rsa
