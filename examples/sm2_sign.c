/*
 * Makes an SM2 key pair, signs a message with it (SM3 over Z || message,
 * the default identity), and verifies the signature, first as it stands
 * and then over an altered message, which must fail.
 */
#include <kxcommon.h>
#include <stdio.h>
#include <string.h>

#define CHECK(call)                                                                 \
    do {                                                                            \
        uint32_t rc_ = (call);                                                      \
        if (rc_ != KX_OK) {                                                         \
            fprintf(stderr, "%s:%d: %s: 0x%08X\n", __FILE__, __LINE__, #call, rc_); \
            goto done;                                                              \
        }                                                                           \
    } while (0)

/* [digest] */
/* e = SM3(Z || msg), Z from the public key and the identity (NULL: the
 * default "1234567812345678"): the value an SM2 signature signs. */
static uint32_t sm2_digest(const uint8_t x[32], const uint8_t y[32], const uint8_t* msg, uint32_t msgLen,
                           uint8_t e[32]) {
    uint8_t z[32];
    KX_HASH_CTX* ctx = NULL;
    uint32_t rc = KxSm2GetZa(NULL, x, y, z);
    if (rc == KX_OK) rc = KxHashInit(&ctx, NULL, KX_HASH_SM3);
    if (rc == KX_OK) rc = KxHashUpdate(ctx, z, sizeof z);
    if (rc == KX_OK && msgLen > 0) rc = KxHashUpdate(ctx, msg, msgLen);
    if (rc == KX_OK) rc = KxHashFinal(ctx, e);
    if (ctx != NULL) KxHashRelease(ctx);
    return rc;
}
/* [digest] */

int main(void) {
    static const char message[] = "Pay 100 to Bob";
    int result = 1;
    uint8_t d[32], x[32], y[32];
    uint8_t sig[64];
    int32_t sigLen = 0;
    uint8_t e[32];
    uint8_t altered[sizeof message];
    uint32_t rc;

    /* [sign] */
    CHECK(KxSm2GenKey(d, x, y));
    CHECK(KxSm2SignMsg(d, (const uint8_t*)message, sizeof message - 1, sig, &sigLen));
    KxMemSafeClear(d, sizeof d); /* the private key is no longer needed */

    CHECK(sm2_digest(x, y, (const uint8_t*)message, sizeof message - 1, e));
    CHECK(KxSm2Verify(x, y, e, sig, sig + 32)); /* r, then s */
    /* [sign] */
    if (sigLen != 64) {
        fprintf(stderr, "unexpected signature length %d\n", (int)sigLen);
        goto done;
    }

    /* The same signature over another message must not verify. */
    memcpy(altered, message, sizeof message);
    altered[4] = '9';
    CHECK(sm2_digest(x, y, altered, sizeof altered - 1, e));
    rc = KxSm2Verify(x, y, e, sig, sig + 32);
    if (rc != KX_ERR_VERIFY_FAILED) {
        fprintf(stderr, "an altered message gave 0x%08X, not KX_ERR_VERIFY_FAILED\n", rc);
        goto done;
    }
    printf("SM2: signed %u bytes; the signature verifies, and fails on an altered message\n",
           (unsigned)(sizeof message - 1));
    result = 0;
done:
    KxMemSafeClear(d, sizeof d);
    return result;
}
