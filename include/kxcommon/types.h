/**
 * @file
 * KxCommon — basic types, the export macro and the return codes.
 *
 * Every exported function returns a 32-bit code: KX_OK (0), one of the
 * KX_ERR_ codes below, or — where a function's comment says so — a system
 * error number (errno), a boolean, a count or a small result number.
 */
#ifndef KXCOMMON_TYPES_H
#define KXCOMMON_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KX_BEGIN_DECLS extern "C" { /**< opens the declarations of a header */
#define KX_END_DECLS   }            /**< closes them */
#define KX_LINKAGE     extern "C"   /**< C linkage of an exported function */
#else
#include <uchar.h>
#define KX_BEGIN_DECLS /**< opens the declarations of a header */
#define KX_END_DECLS   /**< closes them */
#define KX_LINKAGE     /**< C linkage of an exported function */
#endif

/** @def KX_API
 * The one export macro: C linkage, visible from the shared library. */
#if defined(KX_BUILDING_LIBRARY)
#define KX_API KX_LINKAGE __attribute__((visibility("default")))
#else
#define KX_API KX_LINKAGE
#endif

/** Wide text: UTF-16 in 16-bit code units. Wide counts are in these units. */
typedef char16_t KX_WCHAR;

/** @name Return codes
 * @{ */
#define KX_OK                      0x00000000u /**< success */
#define KX_ERR_FAIL                0xE0600000u /**< general failure */
#define KX_ERR_WAIT_FAILED         0xE0600001u /**< a mutex wait did not acquire */
#define KX_ERR_NO_MEMORY           0xE0600002u /**< a heap allocation failed */
#define KX_ERR_INVALID_DATA        0xE0600003u /**< malformed input data */
#define KX_ERR_INVALID_LENGTH      0xE0600004u /**< a length does not fit */
#define KX_ERR_BUFFER_TOO_SMALL    0xE0600005u /**< output buffer too small; required length stored */
#define KX_ERR_VERIFY_FAILED       0xE0600006u /**< a signature or integrity check failed */
#define KX_ERR_INVALID_PARAMETER   0xE0600007u /**< an argument is null, zero or out of range */
#define KX_ERR_NOT_FOUND           0xE0600008u /**< the requested item is absent */
#define KX_ERR_OFFSET_OUT_OF_RANGE 0xE0600009u /**< offset beyond the end of a shared block */
#define KX_ERR_LENGTH_OUT_OF_RANGE 0xE060000Au /**< offset + length beyond the end of a shared block */
#define KX_ERR_TIMEOUT             0xE060000Bu /**< a wait or a connection timed out */
#define KX_ERR_END_OF_LIST         0xE060000Du /**< iteration passed the last element */
#define KX_ERR_NOT_INITIALIZED     0xE060000Fu /**< a prerequisite set by an earlier call is missing */
#define KX_ERR_NOT_SUPPORTED       0xE0600013u /**< algorithm, key type, curve or mode not supported */
#define KX_ERR_OPEN_FAILED         0xE0600015u /**< a named mutex cannot be opened */
#define KX_ERR_FILE_WRITE          0xE060001Au /**< a file write stored fewer bytes than asked */
#define KX_ERR_KEY_EMPTY           0xE060001Du /**< the key or curve record carries no parameters */
#define KX_ERR_XML_NO_ATTRIBUTE    0xE0607003u /**< the XML element has no such attribute */
#define KX_ERR_XML_PARSE           0xE0609000u /**< an XML text or file could not be parsed */
#define KX_ERR_OPERATION_FAILED    0xE0FFFFFFu /**< an underlying operation failed as a whole */
/** @} */

#endif /* KXCOMMON_TYPES_H */
