// The codec record of the TLV tree: the built-in BER-TLV style codec and the
// functions that make, free and query a record.
#include "containers/tlv_codec.h"

#include <cstdlib>

#include "internal/output.h"
#include "internal/secure.h"

namespace {

constexpr uint8_t kTwoByteTag = 0x1F;  // low five bits of the first tag byte
constexpr uint8_t kConstructed = 0x20;
constexpr uint8_t kShortLengthMax = 0x80;  // 0x00..0x80: the length itself, top bit cleared
constexpr uint8_t kLongLengthMax = 0x84;   // 0x81..0x84: 1..4 length bytes follow

uint8_t builtin_parse(const uint8_t* data, uint32_t available, uint32_t* tag, uint32_t* valueLength,
                      uint32_t* constructed) {
    if (data == nullptr || available < 2) return 0;
    uint32_t pos = 0;
    const uint8_t first = data[pos++];
    uint32_t t = first;
    if ((first & kTwoByteTag) == kTwoByteTag) t = t << 8 | data[pos++];
    if (pos >= available) return 0;
    const uint8_t form = data[pos++];
    uint32_t len = 0;
    if (form <= kShortLengthMax) {
        len = form & 0x7Fu;
    } else if (form <= kLongLengthMax) {
        const uint32_t n = form - 0x80u;
        if (n > available - pos) return 0;
        for (uint32_t i = 0; i < n; ++i) len = len << 8 | data[pos++];
    } else {
        return 0;
    }
    if (len > available - pos) return 0;
    if (tag != nullptr) *tag = t;
    if (valueLength != nullptr) *valueLength = len;
    if (constructed != nullptr) *constructed = (first & kConstructed) != 0;
    return static_cast<uint8_t>(pos);
}

uint8_t builtin_encode_tag(uint32_t tag, uint8_t* out) {
    if (tag <= 0xFF) {
        if (out != nullptr) out[0] = static_cast<uint8_t>(tag);
        return 1;
    }
    if (out != nullptr) {
        out[0] = static_cast<uint8_t>(tag >> 8);
        out[1] = static_cast<uint8_t>(tag);
    }
    return 2;
}

// Always the long form: 83 and three bytes, or 84 and four.
uint8_t builtin_encode_len(uint32_t length, uint8_t* out) {
    const uint8_t n = length < 0x1000000u ? 3 : 4;
    if (out != nullptr) {
        out[0] = static_cast<uint8_t>(0x80u | n);
        for (uint8_t i = 0; i < n; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
    }
    return static_cast<uint8_t>(n + 1);
}

// Hands out a codec encoding under the length query with an 8-bit length.
// The codec writes into a scratch block that holds the longest encoding its
// u8 result can describe.
template <class Encode>
uint32_t hand_out(Encode encode, uint32_t value, uint8_t* out, uint8_t* outLen) {
    if (outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint8_t scratch[256];
    const uint8_t n = encode(value, scratch);
    uint32_t len = *outLen;
    kx::out::Slot slot = kx::out::reserve(out, &len, n);
    *outLen = static_cast<uint8_t>(len);
    if (!slot) return slot.rc;
    for (uint8_t i = 0; i < n; ++i) slot.data[i] = scratch[i];
    return KX_OK;
}

}  // namespace

namespace kx::tlv {

bool read_header(const KX_TLV_OPS* ops, const uint8_t* data, uint32_t available, Header& h) noexcept {
    uint32_t tag = 0, length = 0, constructed = 0;
    const uint8_t size = ops->parseHeader(data, available, &tag, &length, &constructed);
    if (size == 0 || size > available || length > available - size) return false;
    h = Header{tag, length, size, constructed != 0};
    return true;
}

}  // namespace kx::tlv

KX_API uint32_t KxTlvInit(KX_TLV_FUN_PARSE parseHeader, KX_TLV_FUN_ENCODE_TAG encodeTag,
                          KX_TLV_FUN_ENCODE_LEN encodeLen, KX_TLV_OPS** out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    const int given = (parseHeader != nullptr) + (encodeTag != nullptr) + (encodeLen != nullptr);
    if (given != 0 && given != 3) return KX_ERR_INVALID_PARAMETER;
    auto* ops = static_cast<KX_TLV_OPS*>(std::calloc(1, sizeof(KX_TLV_OPS)));
    if (ops == nullptr) return KX_ERR_NO_MEMORY;
    if (given == 0) {
        *ops = {builtin_parse, builtin_encode_tag, builtin_encode_len};
    } else {
        *ops = {parseHeader, encodeTag, encodeLen};
    }
    *out = ops;
    return KX_OK;
}

KX_API uint32_t KxTlvDeinit(KX_TLV_OPS* ops) {
    if (ops == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(*ops);
    std::free(ops);
    return KX_OK;
}

KX_API uint32_t KxTlvEncodeTag(const KX_TLV_OPS* ops, uint32_t tag, uint8_t* out, uint8_t* outLen) {
    if (!kx::tlv::usable(ops)) return KX_ERR_INVALID_PARAMETER;
    return hand_out(ops->encodeTag, tag, out, outLen);
}

KX_API uint32_t KxTlvEncodeLen(const KX_TLV_OPS* ops, uint32_t length, uint8_t* out, uint8_t* outLen) {
    if (!kx::tlv::usable(ops)) return KX_ERR_INVALID_PARAMETER;
    return hand_out(ops->encodeLen, length, out, outLen);
}
