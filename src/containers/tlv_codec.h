// The tag-length codec as the tree code uses it: checks of a codec record,
// header sizes and header reading with every bound checked.
#pragma once

#include <kxcommon/tlv.h>

#include <cstdint>

namespace kx::tlv {

// A record the tree functions can use: not null, all three callbacks set.
inline bool usable(const KX_TLV_OPS* ops) noexcept {
    return ops != nullptr && ops->parseHeader != nullptr && ops->encodeTag != nullptr &&
           ops->encodeLen != nullptr;
}

// Size of the encoded tag plus the encoded length, as the codec reports it.
// Above 255 it cannot be stored in a node (a custom codec's doing).
inline uint32_t header_size(const KX_TLV_OPS* ops, uint32_t tag, uint32_t length) noexcept {
    return uint32_t{ops->encodeTag(tag, nullptr)} + ops->encodeLen(length, nullptr);
}
constexpr uint32_t kMaxHeader = 255;

struct Header {
    uint32_t tag = 0;
    uint32_t length = 0;  // value length
    uint32_t size = 0;    // header bytes
    bool constructed = false;
};

// Reads the header at data with the codec and checks that the header and
// the value both lie within the available bytes (whatever the codec says).
bool read_header(const KX_TLV_OPS* ops, const uint8_t* data, uint32_t available, Header& h) noexcept;

}  // namespace kx::tlv
