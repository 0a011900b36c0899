// Password-based decryption: an AlgorithmIdentifier element followed by
// the ciphertext, opened with a fixed password. The result must be one of
// the documented codes; a plaintext is as long as the ciphertext behind a
// stream cipher, and shorter by one to one block's bytes behind a block
// cipher; a failure hands out nothing.
// Iteration counts above a small bound are refused, so that an input costs
// microseconds, not minutes.
#include <cstdlib>

#include "pki/der/reader.h"
#include "pki/pbe/pbe.h"

namespace {

constexpr const char* kPassword = "kx-Secret.1";  // the password of the seeds
constexpr uint32_t kMaxIterations = 64;
constexpr size_t kMaxInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const kx::der::Bytes input(data, size);
    kx::der::Element alg;
    const size_t split = kx::der::Reader(input).peek(alg) ? alg.raw.size() : size;
    const kx::der::Bytes algId = input.first(split), ciphertext = input.subspan(split);

    kx::SecureBytes plain;
    const uint32_t rc =
        kx::pbe::decrypt(algId, ciphertext, kPassword, plain, {.maxIterations = kMaxIterations});
    switch (rc) {
        case KX_OK: {
            kx::pbe::Scheme s;
            if (kx::pbe::read_scheme(algId, s) != KX_OK) std::abort();
            const size_t block = s.cipher->block, n = plain.size(), ct = ciphertext.size();
            if (block == 1 ? n != ct : n >= ct || n + block < ct) std::abort();
            break;
        }
        case KX_ERR_INVALID_DATA:
        case KX_ERR_NOT_SUPPORTED:
        case KX_ERR_INVALID_LENGTH:
            if (!plain.empty()) std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
