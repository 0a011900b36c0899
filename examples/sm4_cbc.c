/*
 * Encrypts a message with SM4 in CBC mode with PKCS#7 padding through the
 * streaming context, feeding it in uneven pieces, then decrypts it back.
 */
#include <kxcommon.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHECK(call)                                                                 \
    do {                                                                            \
        uint32_t rc_ = (call);                                                      \
        if (rc_ != KX_OK) {                                                         \
            fprintf(stderr, "%s:%d: %s: 0x%08X\n", __FILE__, __LINE__, #call, rc_); \
            goto done;                                                              \
        }                                                                           \
    } while (0)

/* [stream] */
/* Runs len bytes through a fresh SM4-CBC context in pieces of at most
 * `piece` bytes and finishes it. *out is allocated here (free it), *outLen
 * is the length written. */
static int sm4_cbc_stream(uint32_t encrypt, const uint8_t key[16], const uint8_t iv[16], const uint8_t* in,
                          uint32_t len, uint32_t piece, uint8_t** out, uint32_t* outLen) {
    int result = 1;
    KX_SYMM_CTX* ctx = NULL;
    uint8_t* buf = NULL;
    uint32_t capacity = 0;
    uint32_t written = 0;
    uint32_t off = 0;
    uint32_t n;

    CHECK(KxSymmCipherInit(0, KX_SYMM_SM4, 16, key, 16, iv, 16, KX_SYMM_MODE_CBC, 1, &ctx));
    /* Room for every update and the final call together. */
    if (encrypt)
        CHECK(KxSymCipherEncryptGetOutLen(ctx, &capacity, len, 1));
    else
        CHECK(KxSymCipherDecryptGetOutLen(ctx, &capacity, len, 1));
    buf = malloc(capacity > 0 ? capacity : 1);
    if (buf == NULL) goto done;
    while (off < len) {
        uint32_t take = len - off < piece ? len - off : piece;
        n = capacity - written;
        CHECK(KxSymmCipherUpdate(ctx, encrypt, buf + written, &n, in + off, take));
        written += n;
        off += take;
    }
    n = capacity - written;
    CHECK(KxSymmCipherFinal(ctx, encrypt, buf + written, &n));
    written += n;
    *out = buf;
    *outLen = written;
    buf = NULL;
    result = 0;
done:
    if (buf != NULL) {
        KxMemSafeClear(buf, capacity);
        free(buf);
    }
    KxSymmCipherRelease(ctx); /* wipes the key schedule */
    return result;
}
/* [stream] */

int main(void) {
    static const char message[] = "Streaming SM4-CBC: the pieces need not be whole blocks.";
    const uint32_t msgLen = (uint32_t)(sizeof message - 1);
    int result = 1;
    uint8_t key[16];
    uint8_t iv[16];
    uint8_t* cipher = NULL;
    uint8_t* plain = NULL;
    uint32_t cipherLen = 0;
    uint32_t plainLen = 0;

    KxGetRand(key, sizeof key);
    KxGetRand(iv, sizeof iv);
    if (sm4_cbc_stream(1, key, iv, (const uint8_t*)message, msgLen, 7, &cipher, &cipherLen) != 0) goto done;
    /* PKCS#7 always pads: the next multiple of 16 above the message. */
    if (cipherLen != (msgLen / 16 + 1) * 16) {
        fprintf(stderr, "unexpected ciphertext length %u\n", cipherLen);
        goto done;
    }
    if (sm4_cbc_stream(0, key, iv, cipher, cipherLen, 20, &plain, &plainLen) != 0) goto done;
    if (plainLen != msgLen || memcmp(plain, message, msgLen) != 0) {
        fprintf(stderr, "the decrypted text differs\n");
        goto done;
    }
    printf("SM4-CBC: %u bytes -> %u bytes -> %u bytes, round trip agrees\n", msgLen, cipherLen, plainLen);
    result = 0;
done:
    KxMemSafeClear(key, sizeof key);
    if (plain != NULL) {
        KxMemSafeClear(plain, plainLen);
        free(plain);
    }
    free(cipher);
    return result;
}
