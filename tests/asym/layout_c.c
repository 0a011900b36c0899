/* The interface records as a C compiler lays them out. The static checks
 * fail the build on any drift; kxt_c_layout reports the same figures to the
 * C++ test, which checks that both languages agree. */
#include <kxcommon.h>

#include <stddef.h>

#define KX_AT(type, field, offset) _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#define KX_SIZE(type, size)        _Static_assert(sizeof(type) == (size), #type " size")
#include "layout_checks.inc"

size_t kxt_c_layout(size_t* out);

size_t kxt_c_layout(size_t* out) {
    size_t i = 0;
    out[i++] = sizeof(KX_ASYM_KEY);
    out[i++] = offsetof(KX_ASYM_KEY, rsa.qInv);
    out[i++] = offsetof(KX_ASYM_KEY, sm2.d);
    out[i++] = offsetof(KX_ASYM_KEY, ecc.d);
    out[i++] = sizeof(KX_ECC_CURVE_PARAM);
    out[i++] = offsetof(KX_ECC_CURVE_PARAM, n);
    out[i++] = offsetof(KX_ECC_CURVE_PARAM, description);
    return i;
}
