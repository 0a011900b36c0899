/**
 * @file
 * KxCommon — block and stream ciphers, MAC and streaming cipher contexts.
 *
 * Ciphers are named by a symmetric identifier (one bit each). Keys are
 * passed without a length: they are exactly the registry's key size.
 * IVs are one block, or NULL for an all-zero IV; the caller's IV is never
 * written. Output may be the same buffer as the input (partial overlap is
 * not supported). Outputs follow the length query of kxcommon.h.
 */
#ifndef KXCOMMON_SYMM_H
#define KXCOMMON_SYMM_H

#include "types.h"

KX_BEGIN_DECLS

/* ---- Symmetric identifiers (block / key size in bytes) ------------------ */
#define KX_SYMM_DES       0x0001u /**< DES                              8 /  8 */
#define KX_SYMM_3DES_2KEY 0x0002u /**< triple DES EDE, K3 = K1          8 / 16 */
#define KX_SYMM_3DES_3KEY 0x0004u /**< triple DES EDE                   8 / 24 */
#define KX_SYMM_AES128    0x0008u /**< AES-128                         16 / 16 */
#define KX_SYMM_AES192    0x0010u /**< AES-192                         16 / 24 */
#define KX_SYMM_AES256    0x0020u /**< AES-256                         16 / 32 */
#define KX_SYMM_EXT1      0x0100u /**< supplied by the host (hook)     16 / 16 */
#define KX_SYMM_EXT2      0x0200u /**< supplied by the host (hook)     16 / 16 */
#define KX_SYMM_SM4       0x0400u /**< SM4                             16 / 16 */
#define KX_SYMM_RC4       0x0800u /**< RC4 stream cipher                1 / 16 */
#define KX_SYMM_RC4_40    0x1000u /**< registry entry only: no operation 1 / 5 */
#define KX_SYMM_RC2_128   0x2000u /**< RC2, 128 effective key bits      8 / 16 */
#define KX_SYMM_RC2_64    0x4000u /**< RC2, 64 effective key bits       8 /  8 */
#define KX_SYMM_RC2_40    0x8000u /**< RC2, 40 effective key bits       8 /  5 */

/** RC4 returns this (it has no KX_ERR_ name) for a CBC call with an IV. */
#define KX_SYMM_RC4_IV_REFUSED 0xFFFFFFFFu

/* ---- Registry and one-shot modes (no padding) --------------------------- */

/** Block and key size of an identifier; either pointer may be NULL.
 * KX_ERR_INVALID_PARAMETER for an unknown identifier. */
KX_API uint32_t KxSymmGetInfo(uint32_t symmId, uint32_t* blockSizeOut, uint32_t* keySizeOut);

/** ECB encryption / decryption of inputLen bytes (a non-zero multiple of the
 * block, else KX_ERR_INVALID_LENGTH); the output is inputLen bytes. */
KX_API uint32_t KxSymmEncEcb(uint32_t symmId, const void* key, const void* input, uint32_t inputLen,
                             void* output, uint32_t* outputLenInOut);
/** Decrypts in ECB mode; the counterpart of KxSymmEncEcb. */
KX_API uint32_t KxSymmDecEcb(uint32_t symmId, const void* key, const void* input, uint32_t inputLen,
                             void* output, uint32_t* outputLenInOut);

/** CBC encryption / decryption; iv is one block or NULL (all zeros). RC4
 * ignores the mode and returns KX_SYMM_RC4_IV_REFUSED when given an iv. */
KX_API uint32_t KxSymmEncCbc(uint32_t symmId, const void* key, const void* iv, const void* input,
                             uint32_t inputLen, void* output, uint32_t* outputLenInOut);
/** Decrypts in CBC mode; the counterpart of KxSymmEncCbc. */
KX_API uint32_t KxSymmDecCbc(uint32_t symmId, const void* key, const void* iv, const void* input,
                             uint32_t inputLen, void* output, uint32_t* outputLenInOut);

/** 4-byte MAC: CBC-MAC (ISO/IEC 9797-1 algorithm 1) with padding method 2
 * (0x80 then zeros, always added) and the caller's iv; KX_SYMM_3DES_2KEY
 * gives the retail MAC (algorithm 3). macOut must not be NULL; a capacity
 * below 4 gives KX_ERR_BUFFER_TOO_SMALL with *macLenInOut = 4. */
KX_API uint32_t KxSymmMac(uint32_t symmId, const void* key, const void* iv, const void* data,
                          uint32_t dataLen, void* macOut, uint32_t* macLenInOut);

/* ---- Host-supplied ciphers ---------------------------------------------- */

/** The entry also performs CBC (without it, only ECB calls reach it). */
#define KX_SYMM_EXTERN_CBC 0x1u

/** Host implementation of KX_SYMM_EXT1 / KX_SYMM_EXT2. Called only after the
 * one-shot's argument checks passed, with: the identifier, cbc (1/0),
 * encrypt (1/0), the 16-byte key, the iv as the caller passed it (NULL in
 * ECB calls), the input and its length (a non-zero multiple of 16), the
 * output and its length (in: capacity; out: bytes written). Its return
 * code is handed back unchanged. */
typedef uint32_t (*KX_SYMM_EXTERN_FN)(uint32_t symmId, uint32_t cbc, uint32_t encrypt, const uint8_t* key,
                                      const uint8_t* iv, const uint8_t* input, uint32_t inputLen,
                                      uint8_t* output, uint32_t* outputLenInOut);

/** Registers (or with a NULL callback removes) the host implementation of
 * KX_SYMM_EXT1 or KX_SYMM_EXT2; other identifiers: KX_ERR_INVALID_PARAMETER.
 * Not synchronised: register before other threads encrypt with it. */
KX_API uint32_t KxSymmSetExternImpl(uint32_t symmId, uint32_t flags, KX_SYMM_EXTERN_FN callback);

/* ---- Streaming cipher context ------------------------------------------- */

#define KX_SYMM_MODE_ECB 0u /**< electronic codebook */
#define KX_SYMM_MODE_CBC 1u /**< cipher block chaining */

/** Opaque streaming cipher context, from KxSymmCipherInit until KxSymmCipherRelease. */
typedef struct KX_SYMM_CTX KX_SYMM_CTX;

/** Creates a context for one message in one direction. blockSize and keyLen
 * must equal the registry's sizes; iv (ivLen <= 64 bytes, rest zero) may be
 * NULL; mode is KX_SYMM_MODE_ECB or _CBC; padding non-zero turns on PKCS#7.
 * reserved is ignored. KX_SYMM_RC4: KX_ERR_NOT_SUPPORTED. */
KX_API uint32_t KxSymmCipherInit(uint32_t reserved, uint32_t symmId, uint32_t blockSize, const void* key,
                                 uint32_t keyLen, const void* iv, uint32_t ivLen, uint32_t mode,
                                 uint32_t padding, KX_SYMM_CTX** ctxOut);

/** Processes inputLen (> 0) more bytes; encrypt non-zero encrypts. Writes the
 * whole blocks that are ready and holds the rest (when decrypting with
 * padding, the last block is held for the final call). A NULL output or a
 * short buffer consumes nothing. */
KX_API uint32_t KxSymmCipherUpdate(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output, uint32_t* outputLenInOut,
                                   const void* input, uint32_t inputLen);

/** Finishes the message: adds (encrypt) or removes (decrypt) the padding of
 * the held bytes. Without padding the held bytes must be empty
 * (KX_ERR_INVALID_LENGTH); a bad padding byte gives KX_ERR_INVALID_LENGTH. */
KX_API uint32_t KxSymmCipherFinal(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output, uint32_t* outputLenInOut);

/** Encrypts or decrypts one whole message with the context's current IV,
 * padding included; held bytes and IV are left untouched. Decryption
 * reserves inputLen bytes of output even when padding shortens it. */
KX_API uint32_t KxSymmCipherOperation(KX_SYMM_CTX* ctx, uint32_t encrypt, void* output,
                                      uint32_t* outputLenInOut, const void* input, uint32_t inputLen);

/** Wipes and frees the context; NULL is accepted. Always KX_OK. */
KX_API uint32_t KxSymmCipherRelease(KX_SYMM_CTX* ctx);

/** Output space to reserve for an update of inputLen bytes (final 0), or for
 * that update plus the final call (final non-zero). KX_ERR_INVALID_LENGTH
 * when a final call without padding would find a partial block. */
KX_API uint32_t KxSymCipherEncryptGetOutLen(KX_SYMM_CTX* ctx, uint32_t* outLenOut, uint32_t inputLen,
                                            uint32_t final);
/** KxSymCipherEncryptGetOutLen for decryption. */
KX_API uint32_t KxSymCipherDecryptGetOutLen(KX_SYMM_CTX* ctx, uint32_t* outLenOut, uint32_t inputLen,
                                            uint32_t final);

KX_END_DECLS

#endif /* KXCOMMON_SYMM_H */
