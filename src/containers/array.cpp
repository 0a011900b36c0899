// The growable byte array.
#include <kxcommon/array.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/secure.h"

namespace {

// Appends of this size or more (or ten times which reaches it) grow by a
// fixed 4 KiB step; smaller appends reserve room for about ten more.
constexpr uint32_t kLargeStep = 4096;
constexpr uint32_t kTrailer = 2;  // the two zero bytes after the data

uint32_t next_step(uint32_t step, uint32_t n) {
    if (n >= kLargeStep || 10u * n >= kLargeStep) return kLargeStep;  // n < 410 here: no overflow
    return 10u * n > step ? 10u * n : step;
}

// Moves the array to a block with room for n more bytes plus the trailer and
// appends src there; src may lie inside the old block. On failure the array
// is left exactly as it was.
uint32_t grow_and_append(KX_ARRAY* a, const void* src, uint32_t n) {
    const uint32_t step = next_step(a->growStep, n);
    const uint32_t increment = n > step ? n : step;
    const uint64_t capacity = uint64_t{a->capacity} + increment;
    // The capacity is a u32 and the block is capacity + 2 bytes.
    if (capacity > UINT32_MAX) return KX_ERR_NO_MEMORY;
    auto* block = static_cast<uint8_t*>(std::malloc(capacity + kTrailer));
    if (block == nullptr) return KX_ERR_NO_MEMORY;
    if (a->length > 0) std::memcpy(block, a->data, a->length);
    if (n > 0) std::memcpy(block + a->length, src, n);
    if (a->data != nullptr) {
        kx::wipe(a->data, a->length);
        std::free(a->data);
    }
    a->data = block;
    a->capacity = static_cast<uint32_t>(capacity);
    a->growStep = step;
    return KX_OK;
}

}  // namespace

KX_API uint32_t KxArrayInit(KX_ARRAY** out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    auto* a = static_cast<KX_ARRAY*>(std::calloc(1, sizeof(KX_ARRAY)));
    if (a == nullptr) return KX_ERR_NO_MEMORY;
    *out = a;
    return KX_OK;
}

KX_API uint32_t KxArrayAssureInit(KX_ARRAY** inout) {
    if (inout == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (*inout != nullptr) return KX_OK;
    return KxArrayInit(inout);
}

KX_API uint32_t KxArrayAppend(KX_ARRAY* array, const void* data, uint32_t length) {
    if (array == nullptr || (data == nullptr && length > 0)) return KX_ERR_INVALID_PARAMETER;
    if (uint64_t{array->capacity} - array->length < uint64_t{length} + kTrailer) {
        uint32_t rc = grow_and_append(array, data, length);
        if (rc != KX_OK) return rc;
    } else if (length > 0) {
        std::memmove(array->data + array->length, data, length);
    }
    array->length += length;
    array->data[array->length] = 0;
    array->data[array->length + 1] = 0;
    array->count += 1;
    return KX_OK;
}

KX_API uint32_t KxArrayRemoveData(KX_ARRAY* array, uint32_t offset, uint32_t length) {
    if (array == nullptr || offset >= array->length || length > array->length - offset)
        return KX_ERR_INVALID_PARAMETER;
    uint8_t* d = array->data;
    std::memmove(d + offset, d + offset + length, array->length - offset - length);
    array->length -= length;
    // The vacated tail and the two trailing zero bytes.
    std::memset(d + array->length, 0, uint64_t{length} + kTrailer);
    if (array->count > 0) array->count -= 1;
    return KX_OK;
}

KX_API uint8_t* KxArrayGetData(const KX_ARRAY* array) { return array == nullptr ? nullptr : array->data; }

KX_API uint32_t KxArrayGetSize(const KX_ARRAY* array) { return array == nullptr ? 0 : array->length; }

KX_API uint32_t KxArrayGetCount(const KX_ARRAY* array) { return array == nullptr ? 0 : array->count; }

KX_API uint32_t KxArrayClear(KX_ARRAY* array) {
    if (array == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (array->data != nullptr) kx::wipe(array->data, array->length);
    array->length = 0;
    array->count = 0;
    return KX_OK;
}

KX_API uint32_t KxArrayRelease(KX_ARRAY* array) {
    if (array == nullptr) return 0;
    if (array->data != nullptr) {
        kx::wipe(array->data, array->length);
        std::free(array->data);
    }
    kx::wipe_object(*array);
    std::free(array);
    return 0;
}

KX_API uint32_t KxArrayReleaseEx(KX_ARRAY** array) {
    if (array == nullptr) return 0;
    KxArrayRelease(*array);
    *array = nullptr;
    return 0;
}
