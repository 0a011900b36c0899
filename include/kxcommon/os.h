/**
 * @file
 * KxCommon — operating-system information and product parameters.
 *
 * Small queries about the running system, UUIDs, clocks and identifiers,
 * and two 32-bit product parameters per product name kept in a 512-byte
 * file in the user's temporary directory ($TMPDIR, else /tmp).
 */
#ifndef KXCOMMON_OS_H
#define KXCOMMON_OS_H

#include "types.h"

KX_BEGIN_DECLS

/** @name Product language numbers of KxOsGetLanguage
 * @{ */
#define KX_LANG_ZH_CN 0u  /**< Chinese, simplified (PRC) */
#define KX_LANG_OTHER 1u  /**< any language not listed here */
#define KX_LANG_ZH_TW 2u  /**< Chinese, traditional (Taiwan, Hong Kong, Macao) and Singapore */
#define KX_LANG_FR    3u  /**< French */
#define KX_LANG_RU    4u  /**< Russian */
#define KX_LANG_JA    5u  /**< Japanese */
#define KX_LANG_ID    6u  /**< Indonesian */
#define KX_LANG_DE    7u  /**< German */
#define KX_LANG_AR    8u  /**< Arabic */
#define KX_LANG_KO    9u  /**< Korean */
#define KX_LANG_KK    10u /**< Kazakh */
/** @} */

/** The version code of the running system. No Windows version applies on
 * this platform: always 0xFFFFFFFF. */
KX_API uint32_t KxOsGetVersion(void);
/** Stores the product language number of the user's locale (LC_ALL,
 * LC_MESSAGES, LANG) in *language. KX_ERR_INVALID_PARAMETER for NULL. */
KX_API uint32_t KxOsGetLanguage(uint32_t* language);
/** 1 when the machine is 64-bit (x86-64 or Itanium), else 0. */
KX_API uint32_t KxOsIs64Bit(void);
/** File-system redirection of 32-bit processes does not exist here: does
 * nothing and returns 0. */
KX_API uint32_t KxOsDisOrRevRedirection(int32_t disable);

/** Reads product parameter `which` (1 or 2) of `name` as 4 bytes by the
 * length query; another `which` gives KX_OK without output. A name never
 * set gives ENOENT (2); a file that is not the user's own regular file,
 * EACCES or ELOOP. NULL out, empty or over 129-byte names:
 * KX_ERR_INVALID_PARAMETER. */
KX_API uint32_t KxOsGetProductParam(const char* name, int32_t which, void* out, uint32_t* outLen);
/** Stores *value as product parameter `which` (1 or 2) of `name`; another
 * `which` rewrites the file unchanged. KX_OK, the errno of the open (as
 * for reading), or KX_ERR_FILE_WRITE. */
KX_API uint32_t KxOsSetProductParam(const char* name, int32_t which, const uint32_t* value,
                                    uint32_t valueLen);

/** Writes a new random (version 4) UUID, 36 lower-case characters and a
 * terminator, into out (capacity bytes). Capacity below 37:
 * KX_ERR_BUFFER_TOO_SMALL, nothing written; NULL out: KX_OK, nothing written. */
KX_API uint32_t KxGenUuid(char* out, uint32_t capacity);
/** The version resource of a file as "major.minor.build.revision" (length
 * query). Files carry no version resource on this platform: the errno of
 * a missing file, else ENODATA (61). */
KX_API uint32_t KxOsGetFileVersion(const char* path, char* out, uint32_t* outLen);

/** Milliseconds since system start (CLOCK_BOOTTIME), low 32 bits. */
KX_API uint32_t KxOsGetTickCount(void);
/** Milliseconds since system start, 64 bits. */
KX_API uint64_t KxOsGetTickCount64(void);
/** Identifier of the calling process. */
KX_API uint32_t KxOsGetCurrentPid(void);
/** Identifier of the calling thread (the kernel's thread id). */
KX_API uint32_t KxOsGetCurrentTid(void);
/** The calling thread's last system error (errno). */
KX_API uint32_t KxOsGetLastError(void);

KX_END_DECLS

#endif /* KXCOMMON_OS_H */
