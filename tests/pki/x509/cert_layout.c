/* The KX_CERT_INFO layout as a C compiler sees it. The C++ test compares
 * these offsets with its own and with the documented ones. */
#include <kxcommon.h>

#include <stddef.h>

/* A mismatch in any of these assertions stops the build, before a test can run. */
_Static_assert(sizeof(KX_CERT_INFO) == 2912, "KX_CERT_INFO is 2912 bytes");
_Static_assert(offsetof(KX_CERT_INFO, wantExtensions) == 0, "wantExtensions at 0");
_Static_assert(offsetof(KX_CERT_INFO, issuer) == 8, "issuer at 8");
_Static_assert(offsetof(KX_CERT_INFO, issuerLen) == 16, "issuerLen at 16");
_Static_assert(offsetof(KX_CERT_INFO, subject) == 24, "subject at 24");
_Static_assert(offsetof(KX_CERT_INFO, subjectLen) == 32, "subjectLen at 32");
_Static_assert(offsetof(KX_CERT_INFO, serial) == 40, "serial at 40");
_Static_assert(offsetof(KX_CERT_INFO, serialLen) == 48, "serialLen at 48");
_Static_assert(offsetof(KX_CERT_INFO, validity) == 56, "validity at 56");
_Static_assert(offsetof(KX_CERT_INFO, validityLen) == 64, "validityLen at 64");
/* validityLen has just the 4 bytes from 64 to 68, so publicKey follows with no gap up to a
   multiple of 8. It and any padding fill 2896 - 68 = 2828 bytes. */
_Static_assert(offsetof(KX_CERT_INFO, publicKey) == 68, "publicKey at 68");
_Static_assert(offsetof(KX_CERT_INFO, extensions) == 2896, "extensions at 2896");
/* The last 8 bytes, 2904 to 2912, hold this length and any tail padding. */
_Static_assert(offsetof(KX_CERT_INFO, extensionsLen) == 2904, "extensionsLen at 2904");

/* Offsets of the twelve fields in order, then the size. */
void kxt_cert_info_layout_c(size_t out[13]);

/* C passes out as a plain pointer, so the 13 is not enforced and the caller must provide that much
   room. The index is the only link to a field, so a reader must use this same order. */
void kxt_cert_info_layout_c(size_t out[13]) {
    out[0] = offsetof(KX_CERT_INFO, wantExtensions);
    out[1] = offsetof(KX_CERT_INFO, issuer);
    out[2] = offsetof(KX_CERT_INFO, issuerLen);
    out[3] = offsetof(KX_CERT_INFO, subject);
    out[4] = offsetof(KX_CERT_INFO, subjectLen);
    out[5] = offsetof(KX_CERT_INFO, serial);
    out[6] = offsetof(KX_CERT_INFO, serialLen);
    out[7] = offsetof(KX_CERT_INFO, validity);
    out[8] = offsetof(KX_CERT_INFO, validityLen);
    out[9] = offsetof(KX_CERT_INFO, publicKey);
    out[10] = offsetof(KX_CERT_INFO, extensions);
    out[11] = offsetof(KX_CERT_INFO, extensionsLen);
    out[12] = sizeof(KX_CERT_INFO);
}
