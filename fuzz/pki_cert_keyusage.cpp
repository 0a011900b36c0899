// KxCertParseKeyUsage on untrusted extensions elements: only the
// documented codes, the nine named bits at most, and the caller's value
// left alone by every failure.
#include <kxcommon.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    constexpr uint32_t kUntouched = 0xA5A5A5A5;
    uint32_t bits = kUntouched;
    const uint32_t rc = KxCertParseKeyUsage(data, static_cast<uint32_t>(size), &bits);
    const bool known = rc == KX_OK || rc == KX_ERR_INVALID_DATA || rc == KX_ERR_BUFFER_TOO_SMALL;
    if (!known || (rc != KX_OK && bits != kUntouched) || (bits != kUntouched && bits > 0x1FF)) std::abort();
    return 0;
}
