// Block paddings: zero alignment, PKCS#1 v1.5 types 1 and 2, type 9,
// PKCS#5/#7 and ISO/IEC 9797-1 method 2.
#include <kxcommon/padding.h>

#include <cstring>

#include "internal/output.h"
#include "internal/secure.h"
#include "internal/verdict.h"

namespace {

// Length of the padded result, or 0 when the type or a limit is violated.
uint64_t padded_length(uint32_t n, uint32_t type, uint32_t b) {
    switch (type) {
        case KX_PAD_ZERO:
            return n <= b ? b : 0;
        case KX_PAD_PKCS1_TYPE1:
        case KX_PAD_PKCS1_TYPE2:
        case KX_PAD_TYPE9:
            return b >= 4 && n >= 1 && n <= b - 3 ? b : 0;
        case KX_PAD_PKCS5:
            return b <= 256 ? uint64_t{n} + (b - n % b) : 0;
        case KX_PAD_ISO9797_M2:
            if (n == 0) return b;
            return n % b == 0 ? n : uint64_t{n} + (b - n % b);
        default:
            return 0;
    }
}

// 00 <type> <filler> 00 data in b bytes: data is moved to the end first, so
// out may overlap it.
void pkcs1_block(const uint8_t* data, uint32_t n, uint32_t type, uint32_t b, uint8_t* out) {
    std::memmove(out + (b - n), data, n);
    const uint32_t fill = b - n - 3;
    out[0] = 0;
    out[1] = static_cast<uint8_t>(type);
    if (type == KX_PAD_PKCS1_TYPE2)
        KxGetRand(out + 2, fill);  // never zero
    else
        std::memset(out + 2, 0xFF, fill);
    out[2 + fill] = 0;
}

// Start of the data inside a type 1 or 9 block, or 0 when malformed.
uint32_t unpad_marked(const uint8_t* d, uint32_t n, uint32_t type) {
    if (d[0] != 0 || d[1] != type) return 0;
    uint32_t i = 2;
    while (i <= n - 3 && d[i] == 0xFF) ++i;
    return d[i] == 0 ? i + 1 : 0;
}

// Start of the data inside a type 2 block, or 0 when malformed. The block
// comes from a private-key operation, so the scan takes the same time
// wherever the separator lies.
uint32_t unpad_type2(const uint8_t* d, uint32_t n) {
    uint32_t good = kx::ct_is_zero_mask(d[0]) & kx::ct_is_zero_mask(d[1] ^ 2u);
    uint32_t found = 0;
    uint32_t sep = 0;
    for (uint32_t i = 2; i + 1 < n; ++i) {  // the separator must precede the last byte
        const uint32_t zero = kx::ct_is_zero_mask(d[i]);
        sep = kx::ct_select(~found & zero, i, sep);
        found |= zero;
    }
    return kx::ct_select(good & found, sep + 1, 0);
}

// Length of the data before a PKCS#5 pad, or UINT32_MAX when malformed.
// All candidate pad bytes are examined, so the time does not depend on k.
uint32_t unpad_pkcs5(const uint8_t* d, uint32_t n, uint32_t b) {
    const uint32_t k = d[n - 1];
    uint32_t bad = kx::ct_is_zero_mask(k) | ~kx::ct_is_zero_mask((k > n) | (k > b));
    const uint32_t scan = n < 255 ? n : 255;
    for (uint32_t i = 0; i < scan; ++i) {
        const uint32_t inPad = ~kx::ct_is_zero_mask(static_cast<uint32_t>(i < k));
        bad |= inPad & ~kx::ct_is_zero_mask(d[n - 1 - i] ^ k);
    }
    return kx::ct_select(bad, UINT32_MAX, n - k);
}

}  // namespace

KX_API uint32_t KxPadding(const void* data, uint32_t n, uint32_t type, uint32_t b, uint8_t* out,
                          uint32_t* outLen) {
    if ((data == nullptr && n > 0) || b == 0) return KX_ERR_INVALID_PARAMETER;
    const uint64_t len = padded_length(n, type, b);
    if (len == 0 || len > UINT32_MAX) return KX_ERR_INVALID_PARAMETER;
    const auto* d = static_cast<const uint8_t*>(data);
    if (out != nullptr) {
        switch (type) {
            case KX_PAD_ZERO:
                if (n > 0) std::memmove(out + (b - n), d, n);
                std::memset(out, 0, b - n);
                break;
            case KX_PAD_PKCS1_TYPE1:
            case KX_PAD_PKCS1_TYPE2:
            case KX_PAD_TYPE9:
                pkcs1_block(d, n, type, b, out);
                break;
            case KX_PAD_PKCS5:
                if (out != d && n > 0) std::memmove(out, d, n);
                std::memset(out + n, static_cast<uint8_t>(len - n), len - n);  // k = 256 gives 0
                break;
            default:  // KX_PAD_ISO9797_M2
                if (out != d && n > 0) std::memmove(out, d, n);
                if (len > n) {
                    out[n] = 0x80;
                    std::memset(out + n + 1, 0, len - n - 1);
                }
                break;
        }
    }
    kx::out::report(outLen, len);
    return KX_OK;
}

KX_API uint32_t KxPaddingRemove(const void* data, uint32_t n, uint32_t type, uint32_t b, uint8_t* out,
                                uint32_t* outLen) {
    if (data == nullptr || n == 0 || b == 0) return KX_ERR_INVALID_PARAMETER;
    const auto* d = static_cast<const uint8_t*>(data);
    uint32_t start = 0;
    uint32_t len = 0;
    switch (type) {
        case KX_PAD_ZERO:
            if (n != b) return KX_ERR_INVALID_PARAMETER;
            while (start < n && d[start] == 0) ++start;
            len = n - start;
            break;
        case KX_PAD_PKCS1_TYPE1:
        case KX_PAD_PKCS1_TYPE2:
        case KX_PAD_TYPE9:
            if (n != b || b < 4) return KX_ERR_INVALID_PARAMETER;
            // The position of the data is the verdict, and public from here.
            start = type == KX_PAD_PKCS1_TYPE2 ? kx::declassify_value(unpad_type2(d, n))
                                               : unpad_marked(d, n, type);
            if (start == 0) return KX_ERR_INVALID_DATA;
            len = n - start;
            break;
        case KX_PAD_PKCS5:
            if (n % b != 0) return KX_ERR_INVALID_PARAMETER;
            len = kx::declassify_value(unpad_pkcs5(d, n, b));
            if (len == UINT32_MAX) return KX_ERR_INVALID_DATA;
            break;
        case KX_PAD_ISO9797_M2: {
            if (n % b != 0) return KX_ERR_INVALID_PARAMETER;
            uint32_t zeros = 0;
            while (zeros < n && d[n - 1 - zeros] == 0) ++zeros;
            if (zeros == n || zeros > b) return KX_ERR_INVALID_DATA;
            // Without a 0x80 marker the input carried no padding.
            len = d[n - 1 - zeros] == 0x80 ? n - zeros - 1 : n;
            return kx::out::bytes(d, len, out, outLen);
        }
        default:
            return KX_ERR_INVALID_PARAMETER;
    }
    if (out != nullptr && len > 0) std::memmove(out, d + start, len);
    kx::out::report(outLen, len);
    return KX_OK;
}
