// RC4: key scheduling and keystream generation as commonly published.
#include "internal/secure.h"
#include "symm/engines.h"

namespace kx::symm {
namespace {

// Encrypts or decrypts by XORing the input with a keystream drawn from a 256-byte permutation,
// which is rebuilt from the key on each call, so a stream cannot be continued across calls.
struct Rc4State {
    uint8_t s[256];
};

}  // namespace

void rc4_crypt(const uint8_t* key, size_t keyLen, const uint8_t* in, uint8_t* out, size_t len) noexcept {
    Wiped<Rc4State> st;
    uint8_t* s = st->s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // keyLen must not be zero: it is the divisor that repeats a short key over the 256 steps.
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLen]);
        const uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    uint8_t i = 0;
    j = 0;
    for (size_t n = 0; n < len; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        const uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
        out[n] = in[n] ^ s[static_cast<uint8_t>(s[i] + s[j])];
    }
}

}  // namespace kx::symm
