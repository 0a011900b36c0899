// Base58 with the Bitcoin alphabet.
//
// The number is converted in limbs of 58^5 (fitting 32 bits) fed with input
// words of up to 32 bits, which gives the digits of the byte-at-a-time
// schoolbook conversion with about a twentieth of its multiplications.
#include <kxcommon/codec.h>

#include <vector>

#include "internal/guard.h"
#include "internal/output.h"

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr uint32_t kLimbDigits = 5;
constexpr uint64_t kLimbBase = 58ull * 58 * 58 * 58 * 58;  // 656356768 < 2^32

// Base-58 digits of the big-endian number data[0..n), most significant
// first, without leading zero digits.
std::vector<char> digits(const uint8_t* data, size_t n) {
    // limbs[0] is the least significant; their count grows as needed.
    std::vector<uint32_t> limbs;
    limbs.reserve(n * 138 / 100 / kLimbDigits + 2);
    size_t i = 0;
    while (i < n) {
        // Take up to four bytes as one word: value = value * 2^(8k) + word.
        const size_t k = n - i < 4 ? n - i : 4;
        uint64_t carry = 0;
        for (size_t j = 0; j < k; ++j) carry = carry << 8 | data[i + j];
        const uint64_t scale = 1ull << (8 * k);
        i += k;
        for (uint32_t& limb : limbs) {
            carry += limb * scale;  // < 2^32 * 2^32: fits, as limb < 58^5 < 2^30
            limb = static_cast<uint32_t>(carry % kLimbBase);
            carry /= kLimbBase;
        }
        while (carry > 0) {
            limbs.push_back(static_cast<uint32_t>(carry % kLimbBase));
            carry /= kLimbBase;
        }
    }
    std::vector<char> out;
    out.reserve(limbs.size() * kLimbDigits);
    for (size_t l = limbs.size(); l-- > 0;) {
        uint32_t v = limbs[l];
        char group[kLimbDigits];
        for (uint32_t d = kLimbDigits; d-- > 0;) {
            group[d] = kAlphabet[v % 58];
            v /= 58;
        }
        for (char c : group)
            if (!out.empty() || c != kAlphabet[0]) out.push_back(c);
    }
    return out;
}

}  // namespace

KX_API uint32_t KxBase58Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLen) {
    if (data == nullptr || length == 0 || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint32_t zeros = 0;
    while (zeros < length && data[zeros] == 0) ++zeros;
    // The caller sizes the buffer by this bound, which is checked before the
    // conversion; the required length is not reported, the exact one is
    // stored on success.
    const uint64_t bound = zeros + static_cast<uint64_t>(length - zeros) * 138 / 100 + 1 + 1;
    using kx::out::Rule;
    const kx::out::Slot slot = kx::out::reserve(
        out, outLen, bound, Rule::NoQuery | Rule::KeepLengthWhenShort | Rule::LengthOnSuccess);
    if (!slot) return slot.rc;
    return kx::guarded([&]() -> uint32_t {
        const std::vector<char> d = digits(data + zeros, length - zeros);
        char* o = out;
        for (uint32_t z = 0; z < zeros; ++z) *o++ = kAlphabet[0];
        for (char c : d) *o++ = c;
        *o = 0;
        slot.written(static_cast<size_t>(o - out + 1));
        return KX_OK;
    });
}
