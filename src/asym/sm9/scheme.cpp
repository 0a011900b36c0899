// Random scalars, identity hashes and user-key scalars shared by the SM9
// schemes, and the clearing of the stack their computations leave.
#include "asym/sm9/scheme.h"

#include <system_error>

#include "internal/random.h"
#include "internal/verdict.h"

namespace kx::sm9 {

void random_scalar(uint8_t out[kScalarBytes]) {
    // Rejection sampling: about 71% of 256-bit values lie in [1, N − 1].
    for (;;) {
        if (const int rc = system_random(out, kScalarBytes))
            throw std::system_error(rc, std::generic_category(), "getrandom");
        Limbs256 x = fp256::load_be(out);
        bool ok = fp256::lt_mask(x, Fn::P) != 0 && !fp256::is_zero(x);
        wipe_object(x);
        if (ok) return;
    }
}

[[gnu::noinline]] void clear_stack() noexcept {
    uint8_t area[kClearedStack];
    wipe(area, sizeof area);
}

bool read_scalar(const uint8_t in[kScalarBytes], Fn& out) {
    out = Fn::from_bytes_mod(in);
    return !declassify(out.is_zero());
}

bool take_scalar(uint8_t buf[kScalarBytes], Fn& out) {
    if (all_zero(buf, kScalarBytes)) random_scalar(buf);
    return read_scalar(buf, out);
}

Fn h1_identity(std::string_view id, uint32_t hid) {
    uint8_t h = static_cast<uint8_t>(hid);
    return h1({as_bytes(id), Bytes(&h, 1)});
}

G1Proj identity_point(std::string_view id, uint32_t hid, const G1Affine& ppubE) {
    return add(mul(G1Proj::from(kP1), h1_identity(id, hid).to_int()), G1Proj::from(ppubE));
}

void masked_point(const G1Affine& ppubE, std::string_view id, uint32_t hid, const Fn& r, uint8_t out[64]) {
    to_bytes(mul_secret(identity_point(id, hid, ppubE).to_affine(), r), out);
}

uint32_t masked_pairing(const G1Affine& ppubE, const Fn& r, Fq12& out) {
    return pairing(mul_secret(ppubE, r), kP2, out);  // e(Ppub-e, P2)^r = e(r·Ppub-e, P2)
}

bool user_key_scalar(std::string_view id, uint32_t hid, const Fn& k, Fn& t2) {
    Wiped<Fn> t1;
    *t1 = h1_identity(id, hid) + k;
    if (declassify(t1->is_zero())) return false;
    t2 = k * t1->inv();
    return true;
}

}  // namespace kx::sm9
