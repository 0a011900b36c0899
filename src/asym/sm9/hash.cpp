// H1 and H2 of SM9.
#include "asym/sm9/hash.h"

#include "internal/secure.h"

namespace kx::sm9 {
namespace {

constexpr size_t kHashLen = 40;  // 8·⌈5·log2(N)/32⌉ bits

Fn hash_scalar(uint8_t prefix, Pieces z) {
    Wiped<uint8_t[kHashLen]> ha;
    hash::Sm3Hasher h;
    h.update(&prefix, 1).update(z);
    hash::sm3_kdf(h, std::span<uint8_t>(*ha, kHashLen));
    return Fn::from_int(hash_to_range(*ha));
}

}  // namespace

Fn h1(Pieces z) { return hash_scalar(0x01, z); }
Fn h2(Pieces z) { return hash_scalar(0x02, z); }

Limbs256 hash_to_range(const uint8_t ha[40]) {
    // Bit by bit: r = 2r + bit, then r −= m when r ≥ m (masked), m = N − 1.
    Limbs256 m{};
    fp256::sub(m, Fn::P, {1, 0, 0, 0});
    Limbs256 r{};
    for (size_t bit = 0; bit < 8 * kHashLen; ++bit) {
        uint64_t in = (ha[bit / 8] >> (7 - bit % 8)) & 1;
        uint64_t top = r[3] >> 63;
        r = {(r[0] << 1) | in, (r[1] << 1) | (r[0] >> 63), (r[2] << 1) | (r[1] >> 63),
             (r[3] << 1) | (r[2] >> 63)};
        Limbs256 d{};
        uint64_t borrow = fp256::sub(d, r, m);
        uint64_t take = 0 - (top | (borrow ^ 1));
        for (int i = 0; i < 4; ++i) r[i] = (d[i] & take) | (r[i] & ~take);
    }
    Limbs256 h{};
    fp256::add(h, r, {1, 0, 0, 0});
    return h;
}

}  // namespace kx::sm9
