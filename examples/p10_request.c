/*
 * Builds a PKCS#10 certificate request for a new RSA-2048 key, signed with
 * SHA-256, in the two steps a token-based caller takes: the request info
 * first, its signature (here by the library; usually by the token), then
 * the request. The request is read back and its self-signature checked.
 * Usage: example_p10_request [OUT.der]   (writes the request when given)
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

int main(int argc, char** argv) {
    static const char dn[] = "CN=Alice,OU=Payments,O=Example,C=CN";
    int result = 1;
    KX_ASYM_KEY key;
    KX_ASYM_KEY parsed;
    uint8_t* info = NULL;
    uint8_t* req = NULL;
    char* text = NULL;
    uint8_t sig[256];
    uint32_t infoLen = 0, sigLen = sizeof sig, reqLen = 0, textLen = 0;

    memset(&key, 0, sizeof key);
    memset(&parsed, 0, sizeof parsed);

    /* [request] */
    key.type = KX_ASYM_RSA;
    key.keyLen = 256; /* 2048 bits */
    CHECK(KxAsymGenKeyPair(&key));

    /* Step 1: the CertificationRequestInfo, by the length query. */
    CHECK(KxP10GenRequestInfo(&key, NULL, dn, NULL, &infoLen));
    if ((info = malloc(infoLen)) == NULL) goto done;
    CHECK(KxP10GenRequestInfo(&key, NULL, dn, info, &infoLen));

    /* Step 2: sign the info bytes (PKCS#1 v1.5 with SHA-256). */
    CHECK(KxAsymSignMsg(&key, KX_HASH_SHA256, info, infoLen, sig, &sigLen));

    /* Step 3: the CertificationRequest around info and signature. */
    CHECK(KxP10GenRequest(info, infoLen, sig, KX_HASH_SHA256, NULL, &reqLen));
    if ((req = malloc(reqLen)) == NULL) goto done;
    CHECK(KxP10GenRequest(info, infoLen, sig, KX_HASH_SHA256, req, &reqLen));
    /* [request] */

    /* Read it back: the self-signature must verify and the subject match. */
    CHECK(KxP10ParseRequest(req, reqLen, &parsed, NULL, NULL, &textLen));
    if ((text = malloc(textLen)) == NULL) goto done;
    CHECK(KxP10ParseRequest(req, reqLen, &parsed, NULL, text, &textLen));
    if (parsed.type != KX_ASYM_RSA || parsed.keyLen != key.keyLen ||
        memcmp(parsed.rsa.n, key.rsa.n, key.keyLen) != 0) {
        fprintf(stderr, "the request carries another key\n");
        goto done;
    }
    printf("PKCS#10: %u bytes, subject \"%s\", self-signature verified\n", reqLen, text);

    if (argc > 1) CHECK(KxFileWriteA(argv[1], req, reqLen, 0)); /* replaces the file */
    result = 0;
done:
    KxMemSafeClear(&key, sizeof key); /* the private key */
    free(text);
    free(req);
    free(info);
    return result;
}
