// The word-sliced SM4 rounds over groups of blocks, for sm4_x86.cpp.
//
// No include guard: sm4_x86.cpp includes this once per instruction set,
// inside a namespace of its own and a region that compiles every function
// in it for that set, so the templates never pass vectors across a change
// of target. `Ops` supplies the vector type V, kBlocks (blocks per vector)
// and the operations load, store, table, shuffle, lo32, hi32, lo64, hi64,
// key, xor2, xor3, sbox and linear2; kSwap32 and the kOne* constants are
// sm4_x86.cpp's.

// Loads 4 * kBlocks blocks as four word-sliced vectors (a 4x4 transpose of
// 32-bit words inside each 128-bit lane), or stores them back: the same
// transpose undoes it.
template <class Ops>
inline void transpose(typename Ops::V (&v)[4]) noexcept {
    using V = typename Ops::V;
    const V t0 = Ops::lo32(v[0], v[1]), t1 = Ops::hi32(v[0], v[1]);
    const V t2 = Ops::lo32(v[2], v[3]), t3 = Ops::hi32(v[2], v[3]);
    v[0] = Ops::lo64(t0, t2);
    v[1] = Ops::hi64(t0, t2);
    v[2] = Ops::lo64(t1, t3);
    v[3] = Ops::hi64(t1, t3);
}

// The 32 rounds on N groups of word-sliced vectors. Round r replaces
// x[r % 4] by x[r % 4] ^ L(S(t)), t = the other three words ^ rk[r]. The
// next round's t is started before the S-box: the two words it shares with
// this one and its key, xored with x[r % 4], then the same L(S(t)) goes
// into both.
template <class Ops, size_t N>
inline void rounds(typename Ops::V (&x)[N][4], const uint32_t* rk) noexcept {
    using V = typename Ops::V;
    V t[N];
    for (size_t j = 0; j < N; ++j) t[j] = Ops::xor2(Ops::xor3(x[j][1], x[j][2], x[j][3]), Ops::key(rk[0]));
    for (int r = 0; r < 32; r += 4) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const V k = Ops::key(rk[(r + i + 1) & 31]);
#pragma GCC unroll 4
            for (size_t j = 0; j < N; ++j) {
                V next = Ops::xor3(x[j][(i + 2) % 4], x[j][(i + 3) % 4], k);
                next = Ops::xor2(next, x[j][i]);
                Ops::linear2(Ops::sbox(t[j]), x[j][i], next);
                t[j] = next;
            }
        }
    }
}

// N groups of 4 * kBlocks blocks from in to out (which may be in).
template <class Ops, size_t N>
inline void groups(const uint32_t* rk, const uint8_t* in, uint8_t* out) noexcept {
    using V = typename Ops::V;
    constexpr size_t kStep = 16 * Ops::kBlocks;  // bytes per vector
    const V swap = Ops::table(kSwap32);
    V x[N][4];
    for (size_t j = 0; j < N; ++j) {
        for (size_t i = 0; i < 4; ++i) x[j][i] = Ops::shuffle(Ops::load(in + (4 * j + i) * kStep), swap);
        transpose<Ops>(x[j]);
    }
    rounds<Ops, N>(x, rk);
    for (size_t j = 0; j < N; ++j) {
        // The output is X35, X34, X33, X32.
        V y[4] = {x[j][3], x[j][2], x[j][1], x[j][0]};
        transpose<Ops>(y);
        for (size_t i = 0; i < 4; ++i) Ops::store(out + (4 * j + i) * kStep, Ops::shuffle(y[i], swap));
    }
}

// One block with GFNI (CBC encryption, where a round's latency is all that
// counts), in 128-bit registers: every word is held in all four byte
// rotations at once, lane e = w <<< 8e. Then x ^= L(S(t)) and the next
// round's S-box input y' = P1 t' + c1 (sm4.h) follow straight from the
// S-box's inverse step, since L is a sum over byte rotations of byte-wise
// linear maps: L(S(t)) = sum_e N_e inv(y <<< 8e) + K and P1 L(S(t)) =
// sum_e P1 N_e inv(y <<< 8e) + P1 K (kOne*). The rotations of y are lane
// rotations of the register; the round's chain is one shuffle, one
// affine-inverse and the sum. kTernary: sum with vpternlogd (AVX-512VL).
template <bool kTernary>
inline void one_block_gfni(const uint32_t* rk, const uint8_t* in, uint8_t* out) noexcept {
    const __m128i rot = _mm_load_si128(reinterpret_cast<const __m128i*>(kOneRotations));
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    auto words = [&](int i) {
        return _mm_shuffle_epi8(block, _mm_load_si128(reinterpret_cast<const __m128i*>(kOneWord[i])));
    };
    auto key = [&](int r) { return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(rk[r])), rot); };
    auto sum = [](__m128i a, __m128i b, __m128i c, __m128i d, __m128i e) {
        if constexpr (kTernary)
            return _mm_xor_si128(_mm_ternarylogic_epi32(a, b, c, 0x96), _mm_xor_si128(d, e));
        else
            return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), e);
    };
    const __m128i pre = _mm_set1_epi64x(static_cast<long long>(kGfniPre));
    __m128i x[4] = {words(0), words(1), words(2), words(3)};
    __m128i y = _mm_gf2p8affine_epi64_epi8(
        _mm_xor_si128(_mm_xor_si128(x[1], x[2]), _mm_xor_si128(x[3], key(0))), pre, kGfniPreConst);
    for (int r = 0; r < 32; r += 4) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m128i y1 = _mm_shuffle_epi32(y, 0x39), y2 = _mm_shuffle_epi32(y, 0x4E),
                          y3 = _mm_shuffle_epi32(y, 0x93);
            const __m128i ls =
                sum(_mm_gf2p8affineinv_epi64_epi8(y, _mm_set1_epi64x(kOneN[0]), kOneK),
                    _mm_gf2p8affineinv_epi64_epi8(y1, _mm_set1_epi64x(kOneN[1]), 0),
                    _mm_gf2p8affineinv_epi64_epi8(y2, _mm_set1_epi64x(kOneN[2]), 0),
                    _mm_gf2p8affineinv_epi64_epi8(y3, _mm_set1_epi64x(kOneN[3]), 0), _mm_setzero_si128());
            const __m128i next = _mm_xor_si128(_mm_xor_si128(x[(i + 2) % 4], x[(i + 3) % 4]),
                                               _mm_xor_si128(x[i], key((r + i + 1) & 31)));
            y = sum(_mm_gf2p8affine_epi64_epi8(next, pre, kGfniPreConst),
                    _mm_gf2p8affineinv_epi64_epi8(y, _mm_set1_epi64x(kOnePN[0]), kOnePK),
                    _mm_gf2p8affineinv_epi64_epi8(y1, _mm_set1_epi64x(kOnePN[1]), 0),
                    _mm_gf2p8affineinv_epi64_epi8(y2, _mm_set1_epi64x(kOnePN[2]), 0),
                    _mm_gf2p8affineinv_epi64_epi8(y3, _mm_set1_epi64x(kOnePN[3]), 0));
            x[i] = _mm_xor_si128(x[i], ls);
        }
    }
    // X35, X34, X33, X32 from lane 0 (the unrotated words), big-endian.
    const __m128i w = _mm_unpacklo_epi64(_mm_unpacklo_epi32(x[3], x[2]), _mm_unpacklo_epi32(x[1], x[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kSwap32))));
}

// n blocks: W groups at a time, then one, and the last partial group
// through a buffer.
template <class Ops, size_t W>
inline void blocks(const uint32_t* rk, const uint8_t* in, uint8_t* out, size_t n) noexcept {
    constexpr size_t kGroup = 4 * Ops::kBlocks;
    for (; n >= W * kGroup; n -= W * kGroup, in += 16 * W * kGroup, out += 16 * W * kGroup)
        groups<Ops, W>(rk, in, out);
    for (; n >= kGroup; n -= kGroup, in += 16 * kGroup, out += 16 * kGroup) groups<Ops, 1>(rk, in, out);
    if (n == 0) return;

    uint8_t buf[16 * kGroup] = {};
    std::memcpy(buf, in, 16 * n);
    groups<Ops, 1>(rk, buf, buf);
    std::memcpy(out, buf, 16 * n);
}
