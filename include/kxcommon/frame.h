/**
 * @file
 * KxCommon — the frame: the length-query output routines, memory routines,
 * the (silent) logging entry points and sleep.
 */
#ifndef KXCOMMON_FRAME_H
#define KXCOMMON_FRAME_H

#include "types.h"

KX_BEGIN_DECLS

/* ---- Length-query output convention ------------------------------------
 * out == NULL: *lenInOut := required length, KX_OK.
 * *lenInOut < required: *lenInOut := required, KX_ERR_BUFFER_TOO_SMALL.
 * Otherwise the result is written and *lenInOut := length written, KX_OK.
 * lenInOut == NULL: KX_ERR_INVALID_PARAMETER. */

/** Hands out srcLen bytes plus a zero byte; the length counts the terminator. */
KX_API uint32_t KxGetReturnString(const void* src, uint32_t srcLen, char* out, uint32_t* lenInOut);
/** Hands out srcLen bytes (no terminator). */
KX_API uint32_t KxGetReturnData(const void* src, uint32_t srcLen, void* out, uint32_t* lenInOut);
/** Hands out count elements of elemSize bytes; lengths are counted in elements. */
KX_API uint32_t KxGetReturnCount(const void* src, uint32_t count, void* out, uint32_t* countInOut,
                                 uint32_t elemSize);

/* ---- Memory ------------------------------------------------------------- */

/** Allocates length bytes into *out, copied from init or zero-filled. KX_ERR_NO_MEMORY on failure. */
KX_API uint32_t KxMemAlloc(void** out, const void* init, uint32_t length);
/** Frees *block (if not NULL) and sets it to NULL. */
KX_API void KxMemFree(void** block);
/** Ensures *block holds at least needed bytes; a new block is zero-filled (old contents dropped). */
KX_API uint32_t KxMemRealloc(void** block, uint32_t* size, uint32_t needed);
/** Copies srcLen bytes; on refusal zero-fills dest: KX_ERR_INVALID_DATA (NULL src), KX_ERR_INVALID_LENGTH
 * (short dest). */
KX_API uint32_t KxMemCpy(void* dest, size_t destSize, const void* src, size_t srcLen);
/** KxMemCpy returning 1 on success, 0 on any failure. */
KX_API uint32_t KxMemCopy(void* dest, size_t destSize, const void* src, size_t srcLen);
/** KxMemCopy with counts in 16-bit units. */
KX_API uint32_t KxWMemCopy(KX_WCHAR* dest, size_t destCount, const KX_WCHAR* src, size_t srcCount);
/** Overlap-safe copy: 1 on success (also for srcLen 0), 0 when refused (dest untouched). */
KX_API uint32_t KxMemMove(void* dest, size_t destSize, const void* src, size_t srcLen);
/** KxMemMove with counts in 16-bit units. */
KX_API uint32_t KxWMemMove(KX_WCHAR* dest, size_t destCount, const KX_WCHAR* src, size_t srcCount);
/** Fills len bytes with the low 8 bits of value; the store is never optimised away. */
KX_API void KxMemSet(void* buf, int value, size_t len);
/** Wipes len bytes with zeros in a way the optimiser cannot drop (for keys and secrets). */
KX_API void KxMemSafeClear(void* buf, uint32_t len);
/** 0 when all len bytes equal the low 8 bits of value (also for len 0), else 0xFFFFFFFF.
   Not constant time: it stops at the first differing byte, so its time
   tells where that byte is. Do not use it on secrets. */
KX_API uint32_t KxMemCmpValue(const void* buf, int value, uint32_t len);
/** Reverses the order of len bytes in place. */
KX_API void KxMemRev(void* buf, uint32_t len);
/** dest[i] ^= src[i] for len bytes (the source comes first). */
KX_API void KxMemXor(const void* src, void* dest, uint32_t len);
/** Complements each of len bytes. */
KX_API void KxMemNeg(void* buf, uint32_t len);

/* ---- Logging and sleep -------------------------------------------------- */

/** The logging entry points accept any arguments and do nothing. */
KX_API void KxLogEx(const char* format, ...);
/** KxLogEx with a UTF-16 format; does nothing. */
KX_API void KxLogExW(const KX_WCHAR* format, ...);
/** Logs a byte array; does nothing. */
KX_API void KxLogByteArrayEx(const char* title, const void* data, uint32_t len, ...);
/** Suspends the calling thread for ms milliseconds; always KX_OK. */
KX_API uint32_t KxOsSleep(uint32_t ms);

KX_END_DECLS

#endif /* KXCOMMON_FRAME_H */
