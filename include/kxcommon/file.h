/**
 * @file
 * KxCommon — files and directory search.
 *
 * Every function opens and closes the file itself, except KxFileOpenA/W,
 * which hand out a standard I/O stream. A functions take paths in the
 * locale's character set, W functions UTF-16 paths. Paths separate their
 * elements with "/".
 *
 * Results mix three kinds of code, as each comment says: the errno value
 * of a failed open or creation, KX_ codes for argument, memory and short
 * write failures, and KX_FILE_SHORT_READ for a whole-file read that got
 * fewer bytes than the file's size.
 */
#ifndef KXCOMMON_FILE_H
#define KXCOMMON_FILE_H

#include <stdio.h>

#include "types.h"

KX_BEGIN_DECLS

/** Characters of a search record's text fields, terminator included. */
#define KX_MAX_PATH 260

/** Result of a whole-file read that got fewer bytes than the file's size. */
#define KX_FILE_SHORT_READ 0xFFFFFFFEu

/** The find handle of a search whose first look found nothing. */
#define KX_FILE_SEARCH_INVALID ((void*)(intptr_t)-1)

/** A directory search (KxFileSearchInitA .. KxFileSearchReleaseA). */
typedef struct KX_FILE_SEARCH {
    void* handle; /**< NULL before the first search, KX_FILE_SEARCH_INVALID after a failed one */
    char directory[KX_MAX_PATH]; /**< the directory, always ending in "/" */
    char pattern[KX_MAX_PATH];   /**< the wildcard pattern, for example "*.cer" */
    char result[KX_MAX_PATH];    /**< directory + name of the entry last found */
} KX_FILE_SEARCH;

/** The same record with UTF-16 text (KxFileSearchInitW .. KxFileSearchReleaseW). */
typedef struct KX_FILE_SEARCHW {
    void* handle;                    /**< as in KX_FILE_SEARCH */
    KX_WCHAR directory[KX_MAX_PATH]; /**< the directory, always ending in "/" */
    KX_WCHAR pattern[KX_MAX_PATH];   /**< the wildcard pattern */
    KX_WCHAR result[KX_MAX_PATH];    /**< directory + name of the entry last found */
} KX_FILE_SEARCHW;

/** Opens a stream with a standard open mode ("rb", "a+", ...). 0, or the
 * errno of the failed open (ENOENT 2, EACCES 13; EINVAL 22 for NULL). */
KX_API uint32_t KxFileOpenA(FILE** out, const char* path, const char* mode);
/** KxFileOpenA with UTF-16 path and mode. */
KX_API uint32_t KxFileOpenW(FILE** out, const KX_WCHAR* path, const KX_WCHAR* mode);
/** Closes *stream if set and sets it to NULL. 0. */
KX_API uint32_t KxFileClose(FILE** stream);

/** 1 when the path names an existing file or directory, else 0 (0 for NULL). */
KX_API uint32_t KxFileIsExistA(const char* path);
/** KxFileIsExistA with a UTF-16 path. */
KX_API uint32_t KxFileIsExistW(const KX_WCHAR* path);

/** Reads the whole file into a new block (freed with KxMemFree) with a zero
 * byte after the data; *length = size. 0, the errno of the open,
 * KX_ERR_NO_MEMORY, KX_ERR_INVALID_LENGTH (4 GiB or more) or KX_FILE_SHORT_READ. */
KX_API uint32_t KxFileReadA(const char* path, uint8_t** data, uint32_t* length);
/** KxFileReadA with a UTF-16 path. */
KX_API uint32_t KxFileReadW(const KX_WCHAR* path, uint8_t** data, uint32_t* length);
/** Writes length bytes: append = 1 appends, any other value replaces the
 * file. 0, the errno of the open, or KX_ERR_FILE_WRITE. */
KX_API uint32_t KxFileWriteA(const char* path, const void* data, uint32_t length, int32_t append);
/** KxFileWriteA with a UTF-16 path. */
KX_API uint32_t KxFileWriteW(const KX_WCHAR* path, const void* data, uint32_t length, int32_t append);
/** Reads length bytes at offset into out; fewer available: KX_ERR_INVALID_DATA. */
KX_API uint32_t KxFileReadPartA(const char* path, uint32_t offset, void* out, uint32_t length);
/** KxFileReadPartA with a UTF-16 path. */
KX_API uint32_t KxFileReadPartW(const KX_WCHAR* path, uint32_t offset, void* out, uint32_t length);
/** Overwrites length bytes at offset of an existing file, in place; a gap
 * past the old end reads as zeros. 0, the errno of the open, or KX_ERR_FILE_WRITE. */
KX_API uint32_t KxFileWritePartA(const char* path, uint32_t offset, const void* data, uint32_t length);
/** KxFileWritePartA with a UTF-16 path. */
KX_API uint32_t KxFileWritePartW(const KX_WCHAR* path, uint32_t offset, const void* data, uint32_t length);

/** Creates the missing directories of the path, then the last element: a
 * directory when kind is non-zero, else an empty file. 0 (also when it
 * exists) or the errno of the failed creation. */
KX_API uint32_t KxFileCreateA(const char* path, int32_t kind);
/** The same, but a directory only when kind is exactly 1. */
KX_API uint32_t KxFileCreateW(const KX_WCHAR* path, int32_t kind);

/** Prepares a search of directory for entries matching the wildcard
 * pattern: fnmatch rules, except that a pattern ending in ".*" also matches
 * names without an extension ("*.*" matches every name). Always 0; *out
 * stays unset on NULL arguments or lack of memory. */
KX_API uint32_t KxFileSearchInitA(const char* directory, const char* pattern, KX_FILE_SEARCH** out);
/** KxFileSearchInitA with UTF-16 text. */
KX_API uint32_t KxFileSearchInitW(const KX_WCHAR* directory, const KX_WCHAR* pattern, KX_FILE_SEARCHW** out);
/** Full path of the first matching entry (in the record, valid until the
 * next call on it), or NULL. "." and ".." count as entries. */
KX_API const char* KxFileSearchFirstA(KX_FILE_SEARCH* search);
/** KxFileSearchFirstA with UTF-16 text. */
KX_API const KX_WCHAR* KxFileSearchFirstW(KX_FILE_SEARCHW* search);
/** Full path of the next matching entry, or NULL at the end. */
KX_API const char* KxFileSearchNextA(KX_FILE_SEARCH* search);
/** KxFileSearchNextA with UTF-16 text. */
KX_API const KX_WCHAR* KxFileSearchNextW(KX_FILE_SEARCHW* search);
/** Ends the search, frees the record and sets *search to NULL. 0. The two
 * are one operation: either releases a record made by either Init. */
KX_API uint32_t KxFileSearchReleaseA(KX_FILE_SEARCH** search);
/** KxFileSearchReleaseA for the UTF-16 record. */
KX_API uint32_t KxFileSearchReleaseW(KX_FILE_SEARCHW** search);

KX_END_DECLS

#endif /* KXCOMMON_FILE_H */
