/**
 * @file
 * KxCommon — threads and atomic counters.
 *
 * A worker started by KxThreadBegin polls KxThreadShouldExit and returns
 * when asked; KxThreadEnd asks, waits a grace period of about 950 ms and
 * then ends a worker that has not finished. The atomic operations are full
 * (sequentially consistent) barriers on the caller's 32-bit integer.
 */
#ifndef KXCOMMON_THREAD_H
#define KXCOMMON_THREAD_H

#include "types.h"

KX_BEGIN_DECLS

/** A worker thread; made by KxThreadBegin, released by KxThreadEnd or
 * KxThreadCloseHandle. */
typedef struct KX_THREAD KX_THREAD;

/** The worker routine; its result is the thread's exit code. */
typedef uint32_t (*KX_THREAD_ROUTINE)(void* parameter);

/** @name Thread states
 * @{ */
#define KX_THREAD_RUNNING        0u /**< initial value */
#define KX_THREAD_USER           1u /**< set only by callers; no meaning to the library */
#define KX_THREAD_STOP_REQUESTED 2u /**< KxThreadShouldExit returns 1 */
#define KX_THREAD_ENDED          3u /**< set by KxThreadEnd before the record goes */
/** @} */

/** Starts routine(parameter) on a new thread and stores its record in *out.
 * KX_ERR_INVALID_PARAMETER, KX_ERR_NO_MEMORY, or KX_ERR_OPERATION_FAILED
 * when the system cannot create the thread. */
KX_API uint32_t KxThreadBegin(KX_THREAD_ROUTINE routine, void* parameter, KX_THREAD** out);
/** 1 when a stop was requested (state 2), else 0 (also for NULL). Called by
 * the worker; it is also where a worker that outlived KxThreadEnd ends. */
KX_API uint32_t KxThreadShouldExit(KX_THREAD* thread);
/** Requests the stop, waits up to about 950 ms for the worker to return,
 * ends it if it has not, and releases the record. KX_OK. */
KX_API uint32_t KxThreadEnd(KX_THREAD* thread);
/** Releases the record without waiting for or stopping the worker. KX_OK. */
KX_API uint32_t KxThreadCloseHandle(KX_THREAD* thread);
/** The thread's state (0 for NULL). */
KX_API uint32_t KxThreadGetState(KX_THREAD* thread);
/** Sets state 1, 2 or 3; any other value or NULL: KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxThreadSetState(KX_THREAD* thread, uint32_t state);

/** Adds value to *target; returns the value before (0 for NULL). */
KX_API int32_t KxAtomicAdd32(volatile int32_t* target, int32_t value);
/** Subtracts value from *target; returns the value before (0 for NULL). */
KX_API int32_t KxAtomicSub32(volatile int32_t* target, int32_t value);
/** Stores desired if *target equals expected; 1 when it stored, else 0 (0 for NULL). */
KX_API uint32_t KxAtomicCAS32(volatile int32_t* target, int32_t expected, int32_t desired);
/** The same exchange; returns the value *target held before (0 for NULL). */
KX_API int32_t KxAtomicCASVal32(volatile int32_t* target, int32_t expected, int32_t desired);

KX_END_DECLS

#endif /* KXCOMMON_THREAD_H */
