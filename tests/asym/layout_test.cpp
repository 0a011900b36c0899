// The interface records: exact sizes and offsets in C++ (layout_c.c checks
// the same list in C), and both languages agree.
#include <kxcommon.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "testutil.h"

// The definition is compiled as C, so without C linkage the linker would look for a mangled name.
extern "C" size_t kxt_c_layout(size_t* out);

namespace {

// Both macros must be defined before the include, which expands the shared list with them.
#define KX_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
#define KX_SIZE(type, size)        static_assert(sizeof(type) == (size), #type " size")
#include "layout_checks.inc"

// Callers may copy the records bytewise, as C does.
static_assert(std::is_trivially_copyable_v<KX_ASYM_KEY>);
static_assert(std::is_trivially_copyable_v<KX_ECC_CURVE_PARAM>);

TEST(Layout, CAndCxxAgree) {
    size_t c[16];
    ASSERT_EQ(7u, kxt_c_layout(c));
    // Figures are matched by index, so the order must follow kxt_c_layout.
    const size_t cxx[] = {sizeof(KX_ASYM_KEY),
                          offsetof(KX_ASYM_KEY, rsa.qInv),
                          offsetof(KX_ASYM_KEY, sm2.d),
                          offsetof(KX_ASYM_KEY, ecc.d),
                          sizeof(KX_ECC_CURVE_PARAM),
                          offsetof(KX_ECC_CURVE_PARAM, n),
                          offsetof(KX_ECC_CURVE_PARAM, description)};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(cxx[i], c[i]) << "figure " << i;
}

}  // namespace
