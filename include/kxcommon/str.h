/**
 * @file
 * KxCommon — bounded strings, pattern matching and character sets.
 *
 * Str/A functions take 8-bit text in the locale's character set; Wcs/W
 * functions take UTF-16 (KX_WCHAR) with sizes and counts in 16-bit units.
 * Bounded routines take the destination capacity in characters including
 * the terminator, always terminate a destination they write, and cut the
 * text rather than fail.
 */
#ifndef KXCOMMON_STR_H
#define KXCOMMON_STR_H

#include <stdarg.h>

#include "types.h"

KX_BEGIN_DECLS

/* ---- Bounded copy, concatenation and formatting ------------------------ */

/** Copies src (cut to size - 1 characters) and a terminator. 1, also when cut;
 * 0 for NULL dest or src or size 0. */
KX_API uint32_t KxStrCopy(char* dest, size_t size, const char* src);
/** KxStrCopy for UTF-16 text. */
KX_API uint32_t KxWcsCopy(KX_WCHAR* dest, size_t size, const KX_WCHAR* src);

/** Appends src, cut to what fits before the terminator. 1, also when cut or
 * for an empty src; 0 for NULL arguments, size 0, or a dest that already
 * holds size or more characters. */
KX_API uint32_t KxStrCat(char* dest, size_t size, const char* src);
/** KxStrCat for UTF-16 text. */
KX_API uint32_t KxWcsCat(KX_WCHAR* dest, size_t size, const KX_WCHAR* src);

/** printf into dest. 1 when the whole text and its terminator fitted; 0 when
 * cut (dest holds the first size - 1 characters, terminated), for a format
 * error (dest holds the empty string), and for NULL dest or format, size 0
 * or size above 0x7FFFFFFF (nothing written). */
KX_API uint32_t KxStrPrintf(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
/** KxStrPrintf with an argument list (a NULL list gives 0). */
KX_API uint32_t KxStrVPrintf(char* dest, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/** Wide printf, with the results of KxStrPrintf. The format is UTF-16; %s and
 * %ls take KX_WCHAR strings and %c, %lc a KX_WCHAR; %hs takes a zero-terminated
 * char string in the locale's charset and %hc a char. Width and precision of
 * %s and %c count UTF-16 units. Every other conversion is printf's; %n is
 * refused as a format error. */
KX_API uint32_t KxWcsPrintf(KX_WCHAR* dest, size_t size, const KX_WCHAR* format, ...);
/** KxWcsPrintf with a va_list. */
KX_API uint32_t KxWcsVPrintf(KX_WCHAR* dest, size_t size, const KX_WCHAR* format, va_list args);

/* ---- Case and comparison (ASCII letters only) -------------------------- */

/** Case-insensitive comparison: negative, 0 or positive; NULL counts as "". */
KX_API int32_t KxStrICmp(const char* a, const char* b);
/** KxStrICmp for UTF-16 text. */
KX_API int32_t KxWcsICmp(const KX_WCHAR* a, const KX_WCHAR* b);

/** Converts the first min(length, max) characters in place; returns buf. */
KX_API char* KxStrLower(char* buf, size_t max);
/** KxStrLower for UTF-16 text. */
KX_API KX_WCHAR* KxWcsLower(KX_WCHAR* buf, size_t max);
/** Converts to upper case like KxStrLower; returns buf. */
KX_API char* KxStrUpper(char* buf, size_t max);
/** KxStrUpper for UTF-16 text. */
KX_API KX_WCHAR* KxWcsUpper(KX_WCHAR* buf, size_t max);

/* ---- Scanning ----------------------------------------------------------- */

/** Skips the non-zero bytes whose value as a signed 8-bit number is at most 32
 * (blanks, control characters and every byte from 0x80 to 0xFF). */
KX_API const char* KxStrTrimLeftA(const char* s);
/** Skips the code units from 1 to 32. */
KX_API const KX_WCHAR* KxStrTrimLeftW(const KX_WCHAR* s);

/** The first character of s that occurs in set, or NULL (also for an empty set). */
KX_API const char* KxStrFindOneOfCharA(const char* s, const char* set);
/** KxStrFindOneOfCharA for UTF-16 text. */
KX_API const KX_WCHAR* KxStrFindOneOfCharW(const KX_WCHAR* s, const KX_WCHAR* set);

/** Number of characters before the first terminator, line feed or carriage return. */
KX_API uint32_t KxStrGetOneLineLengthA(const char* s);
/** KxStrGetOneLineLengthA for UTF-16 text. */
KX_API uint32_t KxStrGetOneLineLengthW(const KX_WCHAR* s);

/** Copies src with its terminator into dest (which must hold it), writing 'A'
 * in place of every '/' and '\\'. dest may be src. */
KX_API void KxStringReplaceChar(const char* src, char* dest);

/** Tokeniser with an explicit context (strtok_r): splits s (or, with s NULL,
 * the rest kept in *context) at the delimiter bytes; NULL when no token is left. */
KX_API char* KxStrTok(char* s, const char* delimiters, char** context);

/** Glob match of the whole text: '*' any run, '?' one character, "[...]" a set
 * ("[^...]" negated, x-y ranges, "\\c" exact), "\\c" the character c. noCase
 * folds ASCII letters. 1 on a match, else 0 (0 for NULL). */
KX_API uint32_t KxStrMatch(const char* pattern, const char* s, int32_t noCase);
/** KxStrMatch on counted strings (a negative length gives 0). */
KX_API uint32_t KxStrMatchLen(const char* pattern, int32_t patternLength, const char* s, int32_t length,
                              int32_t noCase);

/* ---- Character sets ------------------------------------------------------
 * The 8-bit charset is the locale's (UTF-8 under the "C"/POSIX locale).
 * These return 0 or an errno value: EILSEQ for text that is not valid in
 * its charset, E2BIG when the destination is too small (the required count
 * is stored), EINVAL for a bad argument. */

/** Converts src with its terminator to UTF-16. *count: capacity of dest in
 * units on entry (0 asks for the required count, dest may then be NULL);
 * units written or required on return, terminator included. */
KX_API uint32_t KxChar2WChar(const char* src, KX_WCHAR* dest, int32_t* count);
/** The reverse conversion; *count in bytes. */
KX_API uint32_t KxWChar2Char(const KX_WCHAR* src, char* dest, int32_t* count);

/** Copies src and a terminator under the length query; *len always receives
 * strlen(src) + 1. */
KX_API uint32_t KxChar2Char(const char* src, char* dest, uint32_t* len);

/** Writes the directory of the running executable with a trailing '/' into
 * out, which holds 260 bytes. 0, or ENAMETOOLONG when it does not fit, or
 * the system error. */
KX_API uint32_t KxGetCurrentPath(char* out);

KX_END_DECLS

#endif /* KXCOMMON_STR_H */
