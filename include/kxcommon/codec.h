/**
 * @file
 * KxCommon — hex, Base64 and Base58 text, lookup tables.
 *
 * In the hex family "Asc" names the hexadecimal text and "Hex" the raw bytes:
 * Asc2Hex / AscToHex parse text into bytes, Hex2Asc / HexToAsc write text.
 * Text written is upper case ("0123456789ABCDEF"), two digits per byte, high
 * nibble first, terminated; parsing accepts 0-9, a-f and A-F.
 */
#ifndef KXCOMMON_CODEC_H
#define KXCOMMON_CODEC_H

#include "types.h"

KX_BEGIN_DECLS

/* ---- Hexadecimal text to bytes ----------------------------------------- */

/** Lenient: any non-digit counts as 0, a final lone digit becomes the high
 * nibble. Returns the number of bytes written; out must hold
 * (strlen(text) + 1) / 2 bytes. */
KX_API uint32_t KxAsc2Hex(const char* text, uint8_t* out);

/** Strict: length -1 reads up to the terminator; an odd length or a pair with
 * a non-digit gives KX_ERR_INVALID_DATA (the bytes before the bad pair are
 * written and counted in *outLen). With outLen, a capacity below length / 2
 * gives KX_ERR_BUFFER_TOO_SMALL and stores length / 2; without it, out must
 * hold length / 2 bytes. No terminator is written. */
KX_API uint32_t KxAscToHexA(const char* text, int32_t length, uint8_t* out, uint32_t* outLen);
/** As KxAscToHexA on UTF-16 text; a unit above 0xFF is not a digit. */
KX_API uint32_t KxAscToHexW(const KX_WCHAR* text, int32_t length, uint8_t* out, uint32_t* outLen);

/** 1 when the text holds only hex digits, else 0. NULL text or length 0 gives
 * 0; length -1 tests up to the terminator (the empty string gives 1); other
 * lengths test exactly that many characters. */
KX_API uint32_t KxIsHexrStringA(const char* text, int32_t length);
/** KxIsHexrStringA for UTF-16 text. */
KX_API uint32_t KxIsHexStringW(const KX_WCHAR* text, int32_t length);

/* ---- Bytes to hexadecimal text ----------------------------------------- */

/** Writes 2 * length digits and a terminator (out holds 2 * length + 1 bytes);
 * returns 2 * length. */
KX_API uint32_t KxHex2Asc(const uint8_t* data, uint32_t length, char* out);
/** As KxHex2Asc after skipping leading zero bytes; returns the digits written. */
KX_API uint32_t KxHex2AscNoZeroLeading(const uint8_t* data, uint32_t length, char* out);

/** Writes 2 * length digits and a terminator. With outLen, a capacity below
 * 2 * length + 1 gives KX_ERR_BUFFER_TOO_SMALL and stores that length;
 * *outLen ends at 2 * length + 1. A NULL out is refused only after the
 * capacity test, so capacity 0 and no buffer asks for the length. */
KX_API uint32_t KxHexToAscA(const uint8_t* data, uint32_t length, char* out, uint32_t* outLen);
/** KxHexToAscA writing UTF-16 text. */
KX_API uint32_t KxHexToAscW(const uint8_t* data, uint32_t length, KX_WCHAR* out, uint32_t* outLen);

/* ---- Base64 (RFC 4648 alphabet, '=' padding, no line breaks) ----------- */

/** Writes 4 * ceil(length / 3) characters and a terminator. Returns the number
 * of characters, or 0 (with out[0] = 0 when the capacity is too small). */
KX_API uint32_t KxBase64Encode(const uint8_t* data, int32_t length, char* out, uint32_t capacity);
/** Decodes without validation (characters outside the alphabet give
 * meaningless bits; '=' counts only in the last group of four). out must hold
 * 3 * ceil(length / 4) + 1 bytes; a zero byte is stored after the result.
 * Returns the number of bytes decoded. */
KX_API uint32_t KxBase64Decode(const char* text, int32_t length, uint8_t* out);

/* ---- Base58 (Bitcoin alphabet) ----------------------------------------- */

/** Each leading zero byte becomes '1'. On entry *outLen must be at least
 * z + (length - z) * 138 / 100 + 2 (z = leading zero bytes), else
 * KX_ERR_BUFFER_TOO_SMALL with *outLen unchanged. On success *outLen holds
 * the characters written plus the terminator. */
KX_API uint32_t KxBase58Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLen);

/* ---- Lookup tables built by the caller --------------------------------- */

/** Name table record (36 bytes); the table ends at a record whose name is empty. */
typedef struct KX_NAME_ENTRY {
    int32_t id;    /**< identifier */
    char name[32]; /**< zero-terminated */
} KX_NAME_ENTRY;

/** Value table record (8 bytes); the table ends at the record { -1, -1 }. */
typedef struct KX_VALUE_ENTRY {
    int32_t id;    /**< identifier */
    int32_t value; /**< the value of the identifier */
} KX_VALUE_ENTRY;

/** The name of the first record with this identifier, or NULL. */
KX_API const char* KxFindNameViaId(int32_t id, const KX_NAME_ENTRY* table);
/** The identifier of the first record whose name equals name exactly, or 0xFFFFFFFF. */
KX_API uint32_t KxFindIdViaName(const char* name, const KX_NAME_ENTRY* table);
/** The value of the first record with this identifier, or 0xFFFFFFFF. */
KX_API uint32_t KxFindValueViaId(int32_t id, const KX_VALUE_ENTRY* table);
/** The identifier of the first record with this value, or 0xFFFFFFFF. */
KX_API uint32_t KxFindIdViaValue(int32_t value, const KX_VALUE_ENTRY* table);

/** Reads "VID_xxxx" and a later "PID_xxxx" (any case) from a device name.
 * 1 and *vidPid = vid << 16 | pid when both are found; else 0, with
 * *vidPid = vid when only the vendor part was found. */
KX_API uint32_t KxGetVidPidFromName(const char* name, uint32_t* vidPid);

KX_END_DECLS

#endif /* KXCOMMON_CODEC_H */
