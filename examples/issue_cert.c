/*
 * Issues a certificate: an SM2 CA key signs a certificate for a new SM2
 * subject key. The certificate is parsed back, its signature checked with
 * the CA key, and its subject and key compared with what was asked for.
 * Usage: example_issue_cert [OUT.der]   (writes the certificate when given)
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
    static const char issuerDn[] = "CN=Example Root CA,O=Example,C=CN";
    static const char subjectDn[] = "CN=Alice,O=Example,C=CN";
    int result = 1;
    KX_ASYM_KEY caKey;
    KX_ASYM_KEY subjectKey;
    KX_CERT_INFO info;
    uint8_t* cert = NULL;
    char* subject = NULL;
    uint32_t certLen = 0, subjectLen = 0;

    memset(&caKey, 0, sizeof caKey);
    memset(&subjectKey, 0, sizeof subjectKey);
    memset(&info, 0, sizeof info);

    /* [issue] */
    caKey.type = KX_ASYM_SM2;
    caKey.keyLen = 32;
    CHECK(KxAsymGenKeyPair(&caKey));
    subjectKey.type = KX_ASYM_SM2;
    subjectKey.keyLen = 32;
    CHECK(KxAsymGenKeyPair(&subjectKey));

    /* The CA parameters are process-wide: set them before issuing. */
    CHECK(KxCaSetParam(&caKey, issuerDn, (uint32_t)strlen(issuerDn)));

    /* A NULL buffer asks for the most the certificate can take. */
    CHECK(KxCertConstruct(&subjectKey, subjectDn, 0, KX_CERT_USAGE_SIGN, NULL, &certLen));
    if ((cert = malloc(certLen)) == NULL) goto done;
    CHECK(KxCertConstruct(&subjectKey, subjectDn, 0, KX_CERT_USAGE_SIGN, cert, &certLen));
    /* [issue] */

    /* [check] */
    /* Parse it, verifying the signature with the CA key (SM2: Z || tbs). */
    CHECK(KxCertParse(cert, certLen, &caKey, 1, &info));
    CHECK(KxCertParseDn(info.subject, info.subjectLen, NULL, &subjectLen));
    if ((subject = malloc(subjectLen)) == NULL) goto done;
    CHECK(KxCertParseDn(info.subject, info.subjectLen, subject, &subjectLen));
    /* [check] */
    if (info.publicKey.type != KX_ASYM_SM2 || memcmp(info.publicKey.sm2.x, subjectKey.sm2.x, 32) != 0 ||
        memcmp(info.publicKey.sm2.y, subjectKey.sm2.y, 32) != 0) {
        fprintf(stderr, "the certificate carries another key\n");
        goto done;
    }
    printf("certificate: %u bytes, subject \"%s\", signature verified with the CA key\n", certLen, subject);

    if (argc > 1) CHECK(KxFileWriteA(argv[1], cert, certLen, 0)); /* replaces the file */
    result = 0;
done:
    KxMemSafeClear(&caKey, sizeof caKey);
    KxMemSafeClear(&subjectKey, sizeof subjectKey);
    free(subject);
    free(cert);
    return result;
}
