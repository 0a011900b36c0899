// The word-sliced SM4 rounds over groups of blocks, for sm4_x86.cpp.
//
// No include guard: sm4_x86.cpp includes this once per instruction set,
// inside a namespace of its own and a region that compiles every function
// in it for that set, so the templates never pass vectors across a change
// of target. `Ops` supplies the vector type V, kBlocks (blocks per vector)
// and the operations load, store, table, shuffle, lo32, hi32, lo64, hi64,
// key, xor2, xor3, sbox and linear2; kSwap32 is sm4_x86.cpp's.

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
    // Round r replaces x[r % 4] by x[r % 4] ^ L(S(t)), t = the other three
    // words ^ rk[r]. The next round's t is started before the S-box: the two
    // words it shares with this one and its key, xored with x[r % 4], then
    // the same L(S(t)) goes into both.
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
    for (size_t j = 0; j < N; ++j) {
        // The output is X35, X34, X33, X32.
        V y[4] = {x[j][3], x[j][2], x[j][1], x[j][0]};
        transpose<Ops>(y);
        for (size_t i = 0; i < 4; ++i) Ops::store(out + (4 * j + i) * kStep, Ops::shuffle(y[i], swap));
    }
}

// n blocks: W groups at a time, then one, and the last partial group
// through a buffer.
template <class Ops, size_t W>
inline void blocks(const uint32_t* rk, const uint8_t* in, uint8_t* out,
                                                  size_t n) noexcept {
    constexpr size_t kGroup = 4 * Ops::kBlocks;
    for (; n >= W * kGroup; n -= W * kGroup, in += 16 * W * kGroup, out += 16 * W * kGroup) groups<Ops, W>(rk, in, out);
    for (; n >= kGroup; n -= kGroup, in += 16 * kGroup, out += 16 * kGroup) groups<Ops, 1>(rk, in, out);
    if (n == 0) return;
    uint8_t buf[16 * kGroup] = {};
    std::memcpy(buf, in, 16 * n);
    groups<Ops, 1>(rk, buf, buf);
    std::memcpy(out, buf, 16 * n);
}

