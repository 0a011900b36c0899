// The DER element codec shared by the flat layer and the tree: what is not
// inline in the header.
#include "pki/der/codec.h"

namespace kx::der {

bool tag_is_valid(uint32_t tag) noexcept {
    if (tag < 0x100) return (tag & Tag::kHighNumber) != Tag::kHighNumber;
    if (tag > 0xFFFF) return false;
    return ((tag >> 8) & Tag::kHighNumber) == Tag::kHighNumber && (tag & 0x80) == 0;
}

}  // namespace kx::der
