/**
 * @file
 * KxCommon — named mutexes, events and shared memory.
 *
 * Named objects are shared by every process of the same user: a name given
 * here becomes the object name "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-
 * 19DC2078C280" + "\Mutex", "\Event" or "\SHARE_MEMORY_D1F14A9F-D7A0-4a22-
 * 9EE9-19DC2078C280" + name, cut to 259 characters (255 for events). An
 * object lives while any handle to it is open, in any process (a child made
 * by fork holds the handles it inherits until it closes them or ends); one
 * whose every holder ended without closing is gone. Objects are readable and
 * writable by their user only. A NULL or empty name makes an unnamed object:
 * an unnamed event is shared with the children the process forks, an
 * unnamed mutex is not.
 *
 * Timeouts are in milliseconds; KX_INFINITE waits without limit. System
 * errors are errno values (EEXIST 17 "already exists", ENOENT 2 "not
 * found", EPERM 1 "not the owner", EBADF 9 "not a handle of this kind",
 * EACCES 13 "another user's object"). NULL handles and pointer arguments
 * give KX_ERR_INVALID_PARAMETER.
 */
#ifndef KXCOMMON_SYNC_H
#define KXCOMMON_SYNC_H

#include "types.h"

KX_BEGIN_DECLS

#define KX_INFINITE 0xFFFFFFFFu /**< a timeout that never expires */

/** A shared-memory block: a u32 total size (data size + 4) followed by the data. */
typedef struct KX_SHARE_MEM KX_SHARE_MEM;

/* ---- Mutexes (recursive; owned by the thread that waited) ---------------- */

/** Creates, or opens when it exists, a mutex not owned by anyone; stores the
 * handle (NULL on failure). KX_OK or the system error. */
KX_API uint32_t KxMutexCreate(const char* name, void** out);
/** Opens an existing mutex. KX_ERR_INVALID_PARAMETER for a NULL or empty
 * name; KX_ERR_OPEN_FAILED (NULL stored) when it cannot be opened. */
KX_API uint32_t KxMutexOpen(const char* name, void** out);
/** Acquires the mutex; a mutex whose owner died counts as acquired. KX_OK,
 * else KX_ERR_WAIT_FAILED (also for a timeout). */
KX_API uint32_t KxMutexWait(void* mutex, uint32_t timeout);
/** Releases one level of ownership. KX_OK, or EPERM when the caller does not own it. */
KX_API uint32_t KxMutexRelease(void* mutex);
/** Closes the handle; levels the calling thread still holds through it are released. */
KX_API uint32_t KxMutexDestroy(void* mutex);

/* ---- Manual-reset events ------------------------------------------------- */

/** Creates a non-signalled event, or opens an existing one; stores the handle
 * (NULL on failure). 0 for a new event, EEXIST when an existing event was
 * opened (the handle is valid), otherwise the system error. */
KX_API uint32_t KxEventCreate(const char* name, void** out);
/** Opens an existing event. KX_ERR_INVALID_PARAMETER for a NULL or empty
 * name; the system error (ENOENT) when it cannot be opened. */
KX_API uint32_t KxEventOpen(const char* name, void** out);
/** Closes the handle. KX_OK or the system error. */
KX_API uint32_t KxEventClose(void* event);
/** Waits until the event is set. KX_OK, KX_ERR_TIMEOUT, or the system error. */
KX_API uint32_t KxEventWait(void* event, uint32_t timeout);
/** Sets the event: every waiter is released until it is reset. */
KX_API uint32_t KxEventSet(void* event);
/** Resets the event to non-signalled. */
KX_API uint32_t KxEventReset(void* event);

/* ---- Shared-memory blocks ------------------------------------------------ */

/** Opens the block `name`, or creates it with `size` zeroed data bytes when it
 * does not exist (an existing block keeps its size). Its guard is the mutex
 * "ShareMemoryMutext_" + name. Size 0 on a missing block: ENOENT. */
KX_API uint32_t KxShareMemOpen(const char* name, uint32_t size, KX_SHARE_MEM** out);
/** Unmaps the block, closes its mutex handle and frees the handle. */
KX_API uint32_t KxShareMemClose(KX_SHARE_MEM* block);
/** Stores the address of the data; the caller brackets direct access with
 * KxShareMemLock and KxShareMemUnlock. */
KX_API uint32_t KxShareMemGetData(KX_SHARE_MEM* block, void** data);
/** Stores the data size. */
KX_API uint32_t KxShareMemGetSize(KX_SHARE_MEM* block, uint32_t* size);
/** KxMutexWait on the block's mutex, without and with a timeout. */
KX_API uint32_t KxShareMemLock(KX_SHARE_MEM* block);
/** KxShareMemLock with a timeout in milliseconds. */
KX_API uint32_t KxShareMemLockTimeout(KX_SHARE_MEM* block, uint32_t timeout);
/** KxMutexRelease on the block's mutex. */
KX_API uint32_t KxShareMemUnlock(KX_SHARE_MEM* block);
/** Copies length bytes at offset out of / into the block under its mutex.
 * KX_ERR_OFFSET_OUT_OF_RANGE (offset >= size), KX_OK for length 0 (nothing
 * locked), KX_ERR_LENGTH_OUT_OF_RANGE (past the end), KX_ERR_WAIT_FAILED. */
KX_API uint32_t KxShareMemRead(KX_SHARE_MEM* block, uint32_t offset, void* out, uint32_t length);
/** Writes length bytes at offset, as KxShareMemRead reads them. */
KX_API uint32_t KxShareMemWrite(KX_SHARE_MEM* block, uint32_t offset, const void* data, uint32_t length);

KX_END_DECLS

#endif /* KXCOMMON_SYNC_H */
