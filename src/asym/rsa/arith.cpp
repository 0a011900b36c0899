// The limb implementation of rsa/arith.h: one Montgomery core of rsa/mont.h
// per lane, R = 2^(64 L), numbers almost reduced (below 2^(64 L)).
#include "asym/rsa/arith.h"

#include <cstring>

namespace kx::rsa {

namespace {

class LimbArith final : public Arith {
public:
    LimbArith(const Moduli& m, RowFn row, Limb* scratch)
        : Arith(m.lanes, m.L),
          mont_{Mont(m.m[0], m.L, row, scratch), Mont(m.m[m.lanes - 1], m.L, row, scratch + 2 * m.L)},
          top_{m.mTop[0], m.mTop[m.lanes - 1]} {}

    size_t words() const override { return (lanes() * limbs() + 7) / 8 * 8; }
    unsigned extra_bits() const override { return 0; }

    void load(uint64_t* x, const Limb* const* v) const override {
        std::memset(x, 0, words() * sizeof(uint64_t));
        for (int l = 0; l < lanes(); ++l) std::memcpy(lane(x, l), v[l], limbs() * sizeof(Limb));
    }
    void store(Limb* const* out, const uint64_t* x) const override {
        for (int l = 0; l < lanes(); ++l) {
            std::memcpy(out[l], lane(x, l), limbs() * sizeof(Limb));
            out[l][limbs()] = 0;
        }
    }
    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const override {
        for (int l = 0; l < lanes(); ++l) mont_[l].mul(lane(r, l), lane(a, l), lane(b, l));
    }
    void sqr(uint64_t* r, const uint64_t* a) const override {
        for (int l = 0; l < lanes(); ++l) mont_[l].sqr(lane(r, l), lane(a, l));
    }
    // The sum is below 2^(64 L + 1); the multiple of the modulus with its top
    // bit set, taken off at most twice while the sum does not fit, brings it
    // below 2^(64 L).
    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const override {
        const size_t L = limbs();
        for (int l = 0; l < lanes(); ++l) {
            Limb* s = lane(r, l);
            Limb over = add_n(s, lane(a, l), lane(b, l), L);
            for (int round = 0; round < 2; ++round) over -= sub_masked(s, top_[l], mask_of(over), L);
        }
    }
    void select(uint64_t* r, const uint64_t* table, size_t count, const uint32_t* idx) const override {
        const size_t L = limbs(), w = words();
        for (int l = 0; l < lanes(); ++l) {
            Limb* out = lane(r, l);
            std::memset(out, 0, L * sizeof(Limb));
            for (size_t t = 0; t < count; ++t) {
                const Limb diff = t ^ idx[l];
                const Limb hit = mask_of(((diff | (0 - diff)) >> 63) ^ 1);
                const Limb* entry = table + t * w + l * L;
                for (size_t i = 0; i < L; ++i) out[i] |= entry[i] & hit;
            }
        }
    }

private:
    Limb* lane(uint64_t* x, int l) const { return x + l * limbs(); }
    const Limb* lane(const uint64_t* x, int l) const { return x + l * limbs(); }

    Mont mont_[kMaxLanes];
    const Limb* top_[kMaxLanes];
};

}  // namespace

std::unique_ptr<Arith> limb_arith(const Moduli& m, RowFn row, Limb* scratch) {
    return std::make_unique<LimbArith>(m, row, scratch);
}

}  // namespace kx::rsa
