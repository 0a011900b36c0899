/**
 * @file
 * KxCommon — library start-up and shut-down.
 *
 * Optional and reference-counted: the first KxCommonLibInit of a process
 * caches the 64-bit tick routine and opens the namespace record of the
 * named objects; the last KxCommonLibRelease gives both back. Without them
 * everything still works (the record opens on first use). Safe to call from
 * any thread.
 */
#ifndef KXCOMMON_LIB_H
#define KXCOMMON_LIB_H

#include "types.h"

KX_BEGIN_DECLS

/** Counts one more user of the library; the first does the start-up work. Always KX_OK. */
KX_API uint32_t KxCommonLibInit(void);
/** Counts one user less; the last undoes the start-up work. KX_OK, or
 * 0xFFFFFFFF without a matching KxCommonLibInit. */
KX_API uint32_t KxCommonLibRelease(void);

KX_END_DECLS

#endif /* KXCOMMON_LIB_H */
