/**
 * @file
 * KxCommon — SM2 signature, encryption and key agreement (GB/T 32918).
 *
 * Everything runs on the SM2 recommended curve (KX_ECC_CURVE_SM2) with SM3.
 * Byte formats, big-endian at fixed width, no 04 format byte anywhere:
 *   private key d: 32 bytes; public key: x and y, 32 bytes each;
 *   signature: r || s (64 bytes);
 *   ciphertext: C1 = x1 || y1 (64 bytes), C3 = SM3 digest (32 bytes),
 *   C2 = the masked message (as long as the message), 96 + message bytes
 *   in all, in one of two layouts (KX_SM2_C1C2C3, KX_SM2_C1C3C2).
 * A null or empty identity means the default "1234567812345678".
 * Encryption and decryption hand their results out by the length query;
 * a failed decryption writes nothing to out. Output buffers must not overlap
 * the inputs.
 */
#ifndef KXCOMMON_SM2_H
#define KXCOMMON_SM2_H

#include "asym.h"

KX_BEGIN_DECLS

/** @name Ciphertext layouts
 * @{ */
#define KX_SM2_C1C2C3 1u /**< C1 || C2 || C3 */
#define KX_SM2_C1C3C2 2u /**< C1 || C3 || C2 (what KxSm2Enc and KxAsymEnc produce) */
/** @} */

/** State of a streaming encryption (KxSm2EncEx): 176 bytes, caller-owned.
 * Set all of it to zero before the first call; it carries k*PB, the KDF
 * counter and the running SM3 over x2 || message between calls. */
typedef struct KX_SM2_ENC_STATE {
    uint32_t started; /**< 0 until C1 has been produced, then 1 */
    uint8_t x2[32];   /**< x coordinate of k * PB */
    uint8_t y2[32];   /**< y coordinate of k * PB */
    uint32_t ct;      /**< KDF counter of the next chunk (starts at 1) */
    struct {
        uint8_t block[64];   /**< bytes of the unfinished block */
        uint32_t blockLen;   /**< how many of them are held (below 64) */
        uint32_t blockCount; /**< blocks compressed so far */
        uint32_t v[8];       /**< chaining words V0..V7 */
    } hash;                  /**< running SM3 state */
} KX_SM2_ENC_STATE;

/** Sponsor's key-agreement context, from KxSm2AgtSponsorInit until
 * KxSm2AgtSponsorFinal. Opaque. */
typedef struct KX_SM2_AGT_CTX KX_SM2_AGT_CTX;

/** New key pair: d uniform in [1, n-2] and its public point. */
KX_API uint32_t KxSm2GenKey(uint8_t* dOut, uint8_t* xOut, uint8_t* yOut);
/** Public key d * G of the private key d; KX_ERR_INVALID_DATA for a zero or
 * unusable d. */
KX_API uint32_t KxSm2ExportPubKey(const uint8_t* d, uint8_t* xOut, uint8_t* yOut);
/** Z = SM3(ENTL || id || a || b || Gx || Gy || x || y) into zOut (32 bytes);
 * id is NUL-terminated text (null or empty: the default identity, at most
 * 8191 bytes). KX_ERR_INVALID_DATA when (x, y) is not a valid public key. */
KX_API uint32_t KxSm2GetZa(const char* id, const uint8_t* x, const uint8_t* y, uint8_t* zOut);
/** withZ 1: SM3(Z || data), Z over the SM2 key record's x, y and the default
 * identity (key: type 2, keyLen 32); otherwise SM3(data), key not read.
 * Returns the digest length 32, or 0 on any failure (also for len 0). */
KX_API uint8_t KxSm3Hash(uint32_t withZ, const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len,
                         uint8_t* out);

/** Signs the prepared 32-byte value e: r to rOut, s to sOut (32 bytes each). */
KX_API uint32_t KxSm2Sign(const uint8_t* d, const uint8_t* e, uint8_t* rOut, uint8_t* sOut);
/** Signs msg: e = SM3(Z || msg) with the default identity and the public key
 * of d; r || s to sigOut (64 bytes, no length query), *sigLenOut = 64. */
KX_API uint32_t KxSm2SignMsg(const uint8_t* d, const uint8_t* msg, uint32_t msgLen, uint8_t* sigOut,
                             int32_t* sigLenOut);
/** KX_OK when (r, s) signs e under (x, y), KX_ERR_VERIFY_FAILED when not,
 * KX_ERR_INVALID_PARAMETER for a point off the curve. */
KX_API uint32_t KxSm2Verify(const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* r,
                            const uint8_t* s);

/** Encrypts msg (msgLen > 0) to (x, y) in the layout C1 || C3 || C2:
 * msgLen + 96 bytes by the length query. */
KX_API uint32_t KxSm2Enc(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen,
                         uint8_t* out, uint32_t* outLen);
/** KxSm2Enc with the layout KX_SM2_C1C2C3 or KX_SM2_C1C3C2. */
KX_API uint32_t KxSm2EncWithMode(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen,
                                 uint8_t* out, uint32_t* outLen, uint32_t layout);
/** Streaming encryption in the layout C1 || C2 || C3. A call with final 0
 * takes a chunk whose length is a multiple of 64 and writes its C2 part
 * (preceded by C1 on the first call); the final call takes any length,
 * also 0, and writes its C2 part and C3. *outLen is what this call writes:
 * chunkLen (+ 64 on the first call, + 32 on the final call), by the length
 * query (a query leaves the state untouched). The whole output equals a
 * one-shot KX_SM2_C1C2C3 encryption of all chunks. */
KX_API uint32_t KxSm2EncEx(const uint8_t* x, const uint8_t* y, uint32_t final, KX_SM2_ENC_STATE* state,
                           const uint8_t* chunk, uint32_t chunkLen, uint8_t* out, uint32_t* outLen);
/** Decrypts a ciphertext of either layout (more than 96 bytes): cipherLen - 96
 * bytes by the length query. KX_ERR_INVALID_DATA when it does not decrypt
 * (bad C1 or C3 in both layouts); out and *outLen are then untouched. */
KX_API uint32_t KxSm2Dec(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                         uint32_t* outLen);
/** KxSm2Dec of the stated layout only. */
KX_API uint32_t KxSm2DecWithMode(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                                 uint32_t* outLen, uint32_t layout);

/** Key agreement (GB/T 32918.3 without the confirmation hashes; the shared
 * key is 32 bytes). A and B each hold an SM2 key record (type 2); a record
 * whose keyLen is 0, long-term or ephemeral, is KX_ERR_KEY_EMPTY.
 *
 * Sponsor, step 1: makes the ephemeral key RA into tmpKeyOut (cleared first;
 * type 2, keyLen 32, public half only: send it to the responder) and a
 * context for step 2 in *ctxOut. */
KX_API uint32_t KxSm2AgtSponsorInit(const char* idA, const KX_ASYM_KEY* keyA, KX_ASYM_KEY* tmpKeyOut,
                                    KX_SM2_AGT_CTX** ctxOut);
/** Responder, one step: from A's keys and its own private key keyB, makes
 * the ephemeral key RB into tmpKeyBOut (cleared first; public half only:
 * send it to the sponsor) and the shared key into keyOut (32 bytes).
 * KX_ERR_INVALID_DATA for an invalid peer point; keyOut is then untouched. */
KX_API uint32_t KxSm2AgtResponderGenSKey(const char* idA, const KX_ASYM_KEY* pubKeyA,
                                         const KX_ASYM_KEY* tmpPubKeyA, const char* idB,
                                         const KX_ASYM_KEY* keyB, KX_ASYM_KEY* tmpKeyBOut, uint8_t* keyOut);
/** Sponsor, step 2: the shared key (32 bytes) from B's public keys.
 * KX_ERR_INVALID_PARAMETER for a context that is not a live one of step 1. */
KX_API uint32_t KxSm2AgtSponsorGenSKey(KX_SM2_AGT_CTX* ctx, const char* idB, const KX_ASYM_KEY* pubKeyB,
                                       const KX_ASYM_KEY* tmpPubKeyB, uint8_t* keyOut);
/** Wipes and frees the context and sets *ctx to null. KX_OK, also for a null
 * handle; KX_ERR_INVALID_PARAMETER, freeing nothing, for a handle that is
 * not a live context (released already, or another object). */
KX_API uint32_t KxSm2AgtSponsorFinal(KX_SM2_AGT_CTX** ctx);

KX_END_DECLS

#endif /* KXCOMMON_SM2_H */
