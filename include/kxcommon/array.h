/**
 * @file
 * KxCommon — growable byte array.
 *
 * The data is kept contiguous and always followed by two zero bytes, so text
 * appended to the array reads as a zero-terminated narrow or wide string.
 * The record is visible for inspection; change it only through the functions.
 * An array is used by one thread at a time.
 */
#ifndef KXCOMMON_ARRAY_H
#define KXCOMMON_ARRAY_H

#include "types.h"

KX_BEGIN_DECLS

/** The array record, made by KxArrayInit. */
typedef struct KX_ARRAY {
    uint8_t* data;     /**< capacity + 2 bytes, or NULL before the first append */
    uint32_t capacity; /**< bytes available for data (the two zero bytes are extra) */
    uint32_t length;   /**< bytes of data held */
    uint32_t growStep; /**< the last growth increment chosen; starts at 0 */
    uint32_t count;    /**< appends made, less one per removal */
} KX_ARRAY;

/** Allocates an empty array into *out. KX_ERR_NO_MEMORY. */
KX_API uint32_t KxArrayInit(KX_ARRAY** out);
/** KX_OK without change when *inout is already set, else KxArrayInit(inout). */
KX_API uint32_t KxArrayAssureInit(KX_ARRAY** inout);
/** Appends length bytes (data may be NULL when length is 0) and counts the append.
 * KX_ERR_NO_MEMORY leaves the array as it was. */
KX_API uint32_t KxArrayAppend(KX_ARRAY* array, const void* data, uint32_t length);
/** Removes length bytes at offset and counts one removal. KX_ERR_INVALID_PARAMETER
 * when offset >= size or the range runs past the end. */
KX_API uint32_t KxArrayRemoveData(KX_ARRAY* array, uint32_t offset, uint32_t length);
/** The data (NULL for a NULL array or before the first append); valid until the
 * next growing append, a release, or a clear of a never-filled array. */
KX_API uint8_t* KxArrayGetData(const KX_ARRAY* array);
/** Bytes held (0 for NULL). */
KX_API uint32_t KxArrayGetSize(const KX_ARRAY* array);
/** Appends made, less removals (0 for NULL). */
KX_API uint32_t KxArrayGetCount(const KX_ARRAY* array);
/** Zero-fills the data and empties the array, keeping its block and capacity. */
KX_API uint32_t KxArrayClear(KX_ARRAY* array);
/** Wipes and frees the data and the record; always 0. */
KX_API uint32_t KxArrayRelease(KX_ARRAY* array);
/** KxArrayRelease(*array), then *array = NULL; always 0. */
KX_API uint32_t KxArrayReleaseEx(KX_ARRAY** array);

KX_END_DECLS

#endif /* KXCOMMON_ARRAY_H */
