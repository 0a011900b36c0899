/**
 * @file
 * KxCommon — general-purpose services for security-token middleware.
 *
 * This umbrella header includes every area of the interface. The rules
 * common to all functions are written here once (the main page of the
 * reference).
 */
/**
 * @mainpage KxCommon: the C interface
 *
 * Include <kxcommon.h> (every area) or the header of one area
 * (<kxcommon/hash.h>, ...). @ref guide "The guide for C programmers"
 * (docs/GUIDE.md) shows how to build against the library and walks through
 * the example programs.
 *
 * @section rules_codes Return codes
 * Every function returns a 32-bit code: KX_OK (0) on success or a KX_ERR_
 * code (types.h). Functions that wrap a single system service return the
 * system error number (errno) when it fails; these are small positive
 * numbers and never collide with the 0xE0xxxxxx codes. The few functions
 * that return a boolean, a count, a length or a small result number say so
 * in their comment.
 *
 * @section rules_length Length query (variable-length results)
 * Such a function takes an output buffer and a uint32_t* length:
 * - the length pointer must not be NULL (KX_ERR_INVALID_PARAMETER);
 * - a NULL buffer stores the required length and returns KX_OK;
 * - a capacity below the required length stores the required length and
 *   returns KX_ERR_BUFFER_TOO_SMALL, writing nothing;
 * - otherwise the result is written and its length stored.
 *
 * Text results count their terminating zero; binary results have none.
 *
 * @section rules_ownership Ownership
 * Records passed by value (key records, curve parameters, hash states)
 * belong to the caller. Handles are made by an Init/Create/Open/Begin
 * function and released by the matching Release/Close/Free/End function.
 * Buffers the library allocates for the caller are freed with KxMemFree.
 *
 * @section rules_text Text
 * A functions take 8-bit text in the locale's character set; W functions
 * take UTF-16 (KX_WCHAR), with counts in 16-bit units. Bounded string
 * routines take the destination capacity including the terminator.
 *
 * @section rules_threads Threads
 * Every call runs synchronously on the caller's thread. Handles are used
 * by one thread at a time; distinct handles are independent.
 */
#ifndef KXCOMMON_H
#define KXCOMMON_H

#include "kxcommon/array.h"
#include "kxcommon/asym.h"
#include "kxcommon/bn.h"
#include "kxcommon/codec.h"
#include "kxcommon/comm.h"
#include "kxcommon/der.h"
#include "kxcommon/ecc.h"
#include "kxcommon/file.h"
#include "kxcommon/frame.h"
#include "kxcommon/hash.h"
#include "kxcommon/hmac.h"
#include "kxcommon/lib.h"
#include "kxcommon/list.h"
#include "kxcommon/os.h"
#include "kxcommon/p10.h"
#include "kxcommon/p7.h"
#include "kxcommon/padding.h"
#include "kxcommon/pfx.h"
#include "kxcommon/rsa.h"
#include "kxcommon/sm2.h"
#include "kxcommon/sm9.h"
#include "kxcommon/str.h"
#include "kxcommon/symm.h"
#include "kxcommon/sync.h"
#include "kxcommon/thread.h"
#include "kxcommon/tlv.h"
#include "kxcommon/types.h"
#include "kxcommon/x509.h"
#include "kxcommon/xml.h"

#endif /* KXCOMMON_H */
