// The AVX-512 IFMA implementation of rsa/arith.h (vpmadd52luq/vpmadd52huq),
// chosen at run time when the processor has it.
//
// A lane's number is k digits of 52 bits in 64-bit words, k the smallest
// with 52 k >= 64 L + 4, and R = 2^(52 k): a modulus below 2^(64 L) is below
// R / 16, which leaves room for numbers that are only almost reduced. The
// lanes are interleaved word by word (word 2 j + l is digit j of lane l when
// there are two), so one vector instruction serves both moduli of the CRT.
//
// The multiplication is Montgomery's, one digit of b a step, on two
// accumulators in zmm registers: one for the products a b_i and one for
// m y_i. The digit that decides the next y is carried exactly in a scalar
// register (with mulx, from the vector sums of the steps before), so the
// steps wait on short scalar work rather than on a round trip through the
// vector unit. After the last step the accumulated digits are normalised to
// 52 bits: one shift-and-add pass, then a ripple of single carries through
// digits equal to 2^52 - 1, found with mask compares and added with integer
// arithmetic on the masks. Nothing branches on or indexes by a digit.
#include <cstring>

#include "asym/rsa/arith.h"
#include "internal/cpu.h"
#include "internal/secure.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KX_IFMA __attribute__((target("avx512f,avx512ifma,bmi2")))
// GCC 12's AVX-512 intrinsics fill unused inputs with a self-initialised
// "undefined" vector, which its own uninitialised-use warnings then flag
// (GCC bug 105593) once the intrinsics are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace kx::rsa {

#if defined(__x86_64__)

namespace {

constexpr uint64_t kM52 = (uint64_t{1} << 52) - 1;
constexpr int kMaxRegs = 10;  // 80 words: two lanes of 40 digits, or one of 79

// What a multiplication needs of the moduli: their digits, interleaved, and
// -m^-1 mod 2^52 per lane.
struct Consts {
    alignas(64) uint64_t m[kMaxRegs * 8];
    uint64_t k0[kMaxLanes];
    int k;
};

// Digits to 52 bits: v holds up to 62-bit sums per word.
template <int LANES, int NR>
KX_IFMA inline void normalise(__m512i (&v)[NR]) {
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kM52));
    const __m512i zero = _mm512_setzero_si512();
    __m512i c[NR];
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) {
        c[j] = _mm512_srli_epi64(v[j], 52);
        v[j] = _mm512_and_si512(v[j], mask);
    }
// Each carry moves up one digit: LANES words.
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j)
        v[j] = _mm512_add_epi64(v[j], _mm512_alignr_epi64(c[j], j > 0 ? c[j - 1] : zero, 8 - LANES));
    // Now at most 2^52 + 2^12: a digit above 2^52 - 1 generates a carry, one
    // equal to it passes one on. As bits, per lane, the digits that take a
    // carry are ((g << 1) + p) ^ p; with two lanes a digit is two bits up,
    // and the other lane's bits are set in p so that a carry runs through.
    unsigned __int128 g = 0, p = 0;
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) {
        g |= static_cast<unsigned __int128>(_mm512_cmpgt_epu64_mask(v[j], mask)) << (8 * j);
        p |= static_cast<unsigned __int128>(_mm512_cmpeq_epu64_mask(v[j], mask)) << (8 * j);
    }
    const uint64_t pattern = LANES == 1 ? ~uint64_t{0} : 0x5555555555555555u;
    const unsigned __int128 ones = (static_cast<unsigned __int128>(pattern) << 64) | pattern;
    unsigned __int128 take = 0;
#pragma GCC unroll 2
    for (int l = 0; l < LANES; ++l) {
        const unsigned __int128 mine = ones << l;
        const unsigned __int128 pass = (p & mine) | ~mine;
        take |= ((((g & mine) << LANES) + pass) ^ pass) & mine;
    }
    const __m512i minusOne = _mm512_set1_epi64(-1);
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) {
        const __mmask8 m = static_cast<__mmask8>(take >> (8 * j));
        v[j] = _mm512_and_si512(_mm512_mask_sub_epi64(v[j], m, v[j], minusOne), mask);
    }
}

// r = a b / R mod m lane by lane (almost reduced: below ab/R + m).
template <int LANES, int NR>
KX_IFMA void amm(uint64_t* r, const uint64_t* a, const uint64_t* b, const Consts& c) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i va[NR], vm[NR];
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) va[j] = vm[j] = zero;
    uint64_t s[LANES];
#pragma GCC unroll 2
    for (int l = 0; l < LANES; ++l) s[l] = 0;
    for (int i = 0; i < c.k; ++i) {
        const uint64_t* bi = b + LANES * i;
        // Digit i + 1 as the vectors hold it from the steps before this one.
        uint64_t next[LANES];
        const __m512i sum = _mm512_add_epi64(va[0], vm[0]);
        if constexpr (LANES == 1) {
            next[0] = static_cast<uint64_t>(_mm_extract_epi64(_mm512_castsi512_si128(sum), 1));
        } else {
            const __m128i pair = _mm512_extracti32x4_epi32(sum, 1);
            next[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(pair));
            next[1] = static_cast<uint64_t>(_mm_extract_epi64(pair, 1));
        }
        // s is digit i exactly: y clears it, and digit i + 1 follows from the
        // carry, the vector sum and the products of this step that reach it.
        // The scalars of a and m are read from memory at each step (the
        // empty asm keeps the compiler from holding them in registers, which
        // runs it out of them).
        uint64_t y[LANES];
        const uint64_t* am = a;
        const uint64_t* mm = c.m;
        __asm__("" : "+r"(am), "+r"(mm));
#pragma GCC unroll 2
        for (int l = 0; l < LANES; ++l) {
            unsigned long long hi, hiM;
            const unsigned long long lo = _mulx_u64(am[l], bi[l], &hi);
            const unsigned long long t = lo + s[l];
            hi += t < lo;
            y[l] = (t * c.k0[l]) & kM52;
            const unsigned long long t2 = t + _mulx_u64(mm[l], y[l], &hiM);
            hi += hiM + (t2 < t);
            s[l] = ((t2 >> 52) | (hi << 12)) + next[l] + ((am[LANES + l] * bi[l]) & kM52) +
                   ((mm[LANES + l] * y[l]) & kM52);
        }
        __m512i B, Y;
        if constexpr (LANES == 1) {
            B = _mm512_set1_epi64(static_cast<long long>(bi[0]));
            Y = _mm512_set1_epi64(static_cast<long long>(y[0]));
        } else {
            B = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bi)));
            Y = _mm512_mask_set1_epi64(_mm512_set1_epi64(static_cast<long long>(y[0])), 0xAA,
                                       static_cast<long long>(y[1]));
        }
#pragma GCC unroll 16
        for (int j = 0; j < NR; ++j) {
            va[j] = _mm512_madd52lo_epu64(va[j], _mm512_load_si512(a + 8 * j), B);
            vm[j] = _mm512_madd52lo_epu64(vm[j], _mm512_load_si512(c.m + 8 * j), Y);
        }
// One digit down: LANES words.
#pragma GCC unroll 16
        for (int j = 0; j < NR; ++j) {
            va[j] = _mm512_alignr_epi64(j + 1 < NR ? va[j + 1] : zero, va[j], LANES);
            vm[j] = _mm512_alignr_epi64(j + 1 < NR ? vm[j + 1] : zero, vm[j], LANES);
        }
#pragma GCC unroll 16
        for (int j = 0; j < NR; ++j) {
            va[j] = _mm512_madd52hi_epu64(va[j], _mm512_load_si512(a + 8 * j), B);
            vm[j] = _mm512_madd52hi_epu64(vm[j], _mm512_load_si512(c.m + 8 * j), Y);
        }
    }
    __m512i v[NR];
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) v[j] = _mm512_add_epi64(va[j], vm[j]);
#pragma GCC unroll 2
    for (int l = 0; l < LANES; ++l)
        v[0] = _mm512_mask_set1_epi64(v[0], static_cast<__mmask8>(1u << l), static_cast<long long>(s[l]));
    normalise<LANES>(v);
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) _mm512_store_si512(r + 8 * j, v[j]);
}

template <int LANES, int NR>
KX_IFMA void add(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    __m512i v[NR];
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j)
        v[j] = _mm512_add_epi64(_mm512_load_si512(a + 8 * j), _mm512_load_si512(b + 8 * j));
    normalise<LANES>(v);
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) _mm512_store_si512(r + 8 * j, v[j]);
}

// Every entry is loaded in full; the lanes' indices pick by mask.
template <int LANES, int NR>
KX_IFMA void select(uint64_t* r, const uint64_t* table, size_t count, const uint32_t* idx) {
    __m512i want = _mm512_set1_epi64(idx[0]);
    if constexpr (LANES == 2) want = _mm512_mask_set1_epi64(want, 0xAA, idx[1]);
    __m512i acc[NR];
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) acc[j] = _mm512_setzero_si512();
    for (size_t t = 0; t < count; ++t) {
        const __mmask8 hit = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(t)), want);
        const uint64_t* entry = table + t * NR * 8;
#pragma GCC unroll 16
        for (int j = 0; j < NR; ++j)
            acc[j] = _mm512_mask_mov_epi64(acc[j], hit, _mm512_load_si512(entry + 8 * j));
    }
#pragma GCC unroll 16
    for (int j = 0; j < NR; ++j) _mm512_store_si512(r + 8 * j, acc[j]);
}

struct Kernels {
    void (*amm)(uint64_t*, const uint64_t*, const uint64_t*, const Consts&);
    void (*add)(uint64_t*, const uint64_t*, const uint64_t*);
    void (*select)(uint64_t*, const uint64_t*, size_t, const uint32_t*);
};

template <int LANES, int NR>
constexpr Kernels kernels() {
    return {amm<LANES, NR>, add<LANES, NR>, select<LANES, NR>};
}

// The register counts of the sizes served: L = 8, 16, 24, 32 limbs with two
// lanes (10, 20, 30, 40 digits), L = 16, 32, 48, 64 with one (20 to 79).
bool kernels_for(int lanes, int regs, Kernels& k) {
    switch (lanes * 100 + regs) {
        case 103:
            k = kernels<1, 3>();
            return true;
        case 105:
            k = kernels<1, 5>();
            return true;
        case 108:
            k = kernels<1, 8>();
            return true;
        case 110:
            k = kernels<1, 10>();
            return true;
        case 203:
            k = kernels<2, 3>();
            return true;
        case 205:
            k = kernels<2, 5>();
            return true;
        case 208:
            k = kernels<2, 8>();
            return true;
        case 210:
            k = kernels<2, 10>();
            return true;
        default:
            return false;
    }
}

class IfmaArith final : public Arith {
public:
    IfmaArith(const Moduli& m, int k, int regs, const Kernels& kernels)
        : Arith(m.lanes, m.L), regs_(regs), kernels_(kernels) {
        c_.k = k;
        load(c_.m, m.m);
        for (int l = 0; l < m.lanes; ++l) c_.k0[l] = fp256::neg_inv64(m.m[l][0]) & kM52;
    }

    ~IfmaArith() override { wipe_object(c_); }  // the primes' digits

    size_t words() const override { return static_cast<size_t>(regs_) * 8; }
    unsigned extra_bits() const override { return static_cast<unsigned>(52 * c_.k - 64 * limbs()); }

    // Digit j is bits 52 j to 52 j + 51.
    void load(uint64_t* x, const Limb* const* v) const override {
        const int lanes = this->lanes();
        const size_t L = limbs();
        std::memset(x, 0, words() * sizeof(uint64_t));
        for (int l = 0; l < lanes; ++l) {
            for (int j = 0; j < c_.k; ++j) {
                const size_t bit = 52 * static_cast<size_t>(j), w = bit / 64, o = bit % 64;
                if (w >= L) break;
                uint64_t d = v[l][w] >> o;
                if (o > 12 && w + 1 < L) d |= v[l][w + 1] << (64 - o);
                x[lanes * j + l] = d & kM52;
            }
        }
    }
    void store(Limb* const* out, const uint64_t* x) const override {
        const int lanes = this->lanes();
        const size_t L = limbs();
        for (int l = 0; l < lanes; ++l) {
            u128 acc = 0;
            unsigned bits = 0;
            size_t w = 0;
            for (int j = 0; j < c_.k && w <= L; ++j) {
                acc |= static_cast<u128>(x[lanes * j + l]) << bits;
                bits += 52;
                if (bits >= 64) {
                    out[l][w++] = static_cast<uint64_t>(acc);
                    acc >>= 64;
                    bits -= 64;
                }
            }
            for (; w <= L; ++w, acc >>= 64) out[l][w] = static_cast<uint64_t>(acc);
        }
    }
    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const override { kernels_.amm(r, a, b, c_); }
    void sqr(uint64_t* r, const uint64_t* a) const override { kernels_.amm(r, a, a, c_); }
    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const override { kernels_.add(r, a, b); }
    void select(uint64_t* r, const uint64_t* table, size_t count, const uint32_t* idx) const override {
        kernels_.select(r, table, count, idx);
    }

private:
    Consts c_;
    int regs_;
    Kernels kernels_;
};

}  // namespace

std::unique_ptr<Arith> ifma_arith(const Moduli& m) {
    if (!cpu::has(cpu::kAvx512ifma) || !cpu::has(cpu::kAdx)) return nullptr;
    const int k = static_cast<int>((64 * m.L + 4 + 51) / 52);
    const int regs = (m.lanes * k + 7) / 8;
    Kernels kernels{};
    if (!kernels_for(m.lanes, regs, kernels)) return nullptr;
    return std::make_unique<IfmaArith>(m, k, regs, kernels);
}

#else

std::unique_ptr<Arith> ifma_arith(const Moduli&) { return nullptr; }

#endif

}  // namespace kx::rsa
