/*
 * Reads a PKCS#12 (PFX) file: the private key and its certificate, as a
 * host does before it moves both onto a token. The key is checked against
 * the certificate's public key and wiped afterwards.
 * Usage: example_read_pfx FILE.p12 PASSWORD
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

/* The public halves of two key records agree. */
static int same_public_key(const KX_ASYM_KEY* a, const KX_ASYM_KEY* b) {
    if (a->type != b->type || a->keyLen != b->keyLen) return 0;
    if (a->type == KX_ASYM_RSA)
        return a->rsa.eLen == b->rsa.eLen && memcmp(a->rsa.e, b->rsa.e, a->rsa.eLen) == 0 &&
               memcmp(a->rsa.n, b->rsa.n, a->keyLen) == 0;
    if (a->type == KX_ASYM_SM2)
        return memcmp(a->sm2.x, b->sm2.x, 32) == 0 && memcmp(a->sm2.y, b->sm2.y, 32) == 0;
    return memcmp(a->ecc.x, b->ecc.x, a->keyLen) == 0 && memcmp(a->ecc.y, b->ecc.y, a->keyLen) == 0;
}

int main(int argc, char** argv) {
    int result = 1;
    KX_ASYM_KEY key;
    KX_CERT_INFO info;
    uint8_t* cert = NULL;
    char* subject = NULL;
    uint32_t certLen = 0, subjectLen = 0;

    memset(&key, 0, sizeof key);
    memset(&info, 0, sizeof info);
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE.p12 PASSWORD\n", argv[0]);
        return 2;
    }

    /* [read] */
    /* First the certificate's length (the file is read and its MAC
     * checked each time), then key and certificate. */
    CHECK(KxPfxParse(argv[1], argv[2], &key, NULL, &certLen));
    if ((cert = malloc(certLen)) == NULL) goto done;
    CHECK(KxPfxParse(argv[1], argv[2], &key, cert, &certLen));
    /* [read] */

    CHECK(KxCertParse(cert, certLen, NULL, 0, &info));
    CHECK(KxCertParseDn(info.subject, info.subjectLen, NULL, &subjectLen));
    if ((subject = malloc(subjectLen)) == NULL) goto done;
    CHECK(KxCertParseDn(info.subject, info.subjectLen, subject, &subjectLen));
    if (!same_public_key(&key, &info.publicKey)) {
        fprintf(stderr, "the key does not belong to the certificate\n");
        goto done;
    }
    printf("PFX: key type 0x%03X, %u-byte key length; certificate of %u bytes for \"%s\"\n", key.type,
           key.keyLen, certLen, subject);
    result = 0;
done:
    KxMemSafeClear(&key, sizeof key); /* the private key */
    free(subject);
    free(cert);
    return result;
}
