// The length-query output convention, its named rules and the exported
// routines.
#include "internal/output.h"

#include <kxcommon/frame.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace kx::out {

Slot reserve(void* out, uint32_t* lenInOut, size_t need, Rule rule) noexcept {
    auto* data = static_cast<uint8_t*>(out);
    const bool describable = need <= std::numeric_limits<uint32_t>::max();
    if (lenInOut == nullptr) {
        if (!has(rule, Rule::LengthOptional)) return {KX_ERR_INVALID_PARAMETER};
        if (!describable) return {KX_ERR_INVALID_LENGTH};
        if (data == nullptr && has(rule, Rule::NoQuery)) return {KX_ERR_INVALID_PARAMETER};
        return {KX_OK, data, static_cast<uint32_t>(need), nullptr};
    }
    const uint32_t capacity = *lenInOut;
    const bool query = data == nullptr && !has(rule, Rule::NoQuery);
    if (!query && capacity < need) {
        if (has(rule, Rule::KeepLengthWhenShort)) return {KX_ERR_BUFFER_TOO_SMALL};
        if (!describable) return {KX_ERR_INVALID_LENGTH};
        *lenInOut = static_cast<uint32_t>(need);
        return {KX_ERR_BUFFER_TOO_SMALL};
    }
    if (!describable) return {KX_ERR_INVALID_LENGTH};
    if (data == nullptr && !query) return {KX_ERR_INVALID_PARAMETER};
    if (!has(rule, Rule::LengthOnSuccess)) *lenInOut = static_cast<uint32_t>(need);
    return {KX_OK, data, capacity, lenInOut};
}

uint32_t bytes(std::span<const uint8_t> src, void* out, uint32_t* lenInOut, Rule rule) noexcept {
    const Slot slot = reserve(out, lenInOut, src.size(), rule);
    if (slot.rc != KX_OK) return slot.rc;
    if (slot && !src.empty()) std::memmove(slot.data, src.data(), src.size());
    slot.written(src.size());
    return KX_OK;
}

uint32_t text(const void* src, size_t len, char* out, uint32_t* lenInOut, Rule rule) noexcept {
    if (len == std::numeric_limits<size_t>::max()) return KX_ERR_INVALID_LENGTH;
    const Slot slot = reserve(out, lenInOut, len + 1, rule);
    if (slot.rc != KX_OK) return slot.rc;
    if (slot) {
        if (len > 0) std::memmove(slot.data, src, len);
        slot.data[len] = 0;
    }
    slot.written(len + 1);
    return KX_OK;
}

uint32_t count(const void* src, uint32_t n, void* out, uint32_t* countInOut, uint32_t elemSize,
               Rule rule) noexcept {
    const Slot slot = reserve(out, countInOut, n, rule);
    if (slot.rc != KX_OK) return slot.rc;
    const size_t bytes = static_cast<size_t>(n) * elemSize;
    if (slot && bytes > 0) std::memmove(slot.data, src, bytes);
    slot.written(n);
    return KX_OK;
}

uint32_t cut_text(const char* src, size_t len, char* out, uint32_t capacity) noexcept {
    const bool fits = len < capacity;
    const size_t n = fits ? len : capacity - 1;
    std::memcpy(out, src, n);
    out[n] = 0;
    return fits ? KX_OK : KX_ERR_BUFFER_TOO_SMALL;
}

uint32_t count_errno(const void* src, size_t n, size_t charSize, void* dest, int32_t* countInOut) noexcept {
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return EOVERFLOW;
    const auto need = static_cast<int32_t>(n);
    const int32_t capacity = *countInOut;
    *countInOut = need;
    if (capacity == 0) return 0;
    if (capacity < need) return E2BIG;
    std::memcpy(dest, src, n * charSize);
    return 0;
}

}  // namespace kx::out

KX_API uint32_t KxGetReturnString(const void* src, uint32_t srcLen, char* out, uint32_t* lenInOut) {
    if (src == nullptr && srcLen > 0) return KX_ERR_INVALID_PARAMETER;
    return kx::out::text(src, srcLen, out, lenInOut);
}

KX_API uint32_t KxGetReturnData(const void* src, uint32_t srcLen, void* out, uint32_t* lenInOut) {
    if (src == nullptr && srcLen > 0) return KX_ERR_INVALID_PARAMETER;
    return kx::out::bytes(src, srcLen, out, lenInOut);
}

KX_API uint32_t KxGetReturnCount(const void* src, uint32_t count, void* out, uint32_t* countInOut,
                                 uint32_t elemSize) {
    if (src == nullptr && count > 0 && elemSize > 0) return KX_ERR_INVALID_PARAMETER;
    return kx::out::count(src, count, out, countInOut, elemSize);
}
