// Encrypted-data messages opened with a fixed password, through the reader
// KxP7DecodeEncryptedData runs (with a small iteration bound, so that an
// input costs microseconds): the result is one of the documented codes, a
// failure hands out nothing, and a message that opens is one the
// content-type check calls encrypted data.
#include <kxcommon.h>

#include <cstdlib>

#include "pki/pkcs7/content.h"

namespace {

constexpr const char* kPassword = "kx-P7.secret";  // the password of the seeds
constexpr uint32_t kMaxIterations = 64;
constexpr size_t kMaxInput = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    kx::SecureBytes plain;
    const uint32_t rc =
        kx::pkcs7::read_encrypted_data({data, size}, kPassword, plain, {.maxIterations = kMaxIterations});
    switch (rc) {
        case KX_OK: {
            uint32_t type = 0;
            if (KxP7GetDataType(data, static_cast<uint32_t>(size), &type) != KX_OK ||
                type != KX_P7_ENCRYPTED_DATA || plain.size() >= size)
                std::abort();
            break;
        }
        case KX_ERR_INVALID_DATA:
        case KX_ERR_INVALID_PARAMETER:
        case KX_ERR_NOT_SUPPORTED:
        case KX_ERR_INVALID_LENGTH:
            if (!plain.empty()) std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
