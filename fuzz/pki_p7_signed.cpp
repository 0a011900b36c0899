// Signed-data reading: every input gives KX_OK or KX_ERR_BUFFER_TOO_SMALL
// (the certificates beyond their area); the certificates handed out are
// the count's whole SEQUENCEs inside an area of exactly
// KX_P7_MAX_CERTIFICATES bytes (a write past it is a sanitizer finding);
// the content and signature agree with their length queries; an SM2
// signature comes out as 64 bytes, any other as at most 512.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pki/der/reader.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const auto len = static_cast<uint32_t>(size);
    uint32_t contentLen = 0, sigLen = 0;
    const uint32_t query = KxP7DecodeSignedData(data, len, nullptr, &contentLen, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &sigLen);
    if (query != KX_OK && query != KX_ERR_BUFFER_TOO_SMALL) std::abort();
    if (contentLen > size || sigLen > 512) std::abort();

    std::vector<uint8_t> content(contentLen), certs(KX_P7_MAX_CERTIFICATES), sig(sigLen);
    uint32_t gotContent = contentLen, gotSig = sigLen, count = 0, alg = 0, hash = 0;
    const uint32_t rc = KxP7DecodeSignedData(data, len, content.data(), &gotContent, certs.data(), &count,
                                             &alg, &hash, sig.data(), &gotSig);
    if (rc != query || gotContent != contentLen || gotSig != sigLen) std::abort();
    if (alg == KX_ASYM_SM2 && sigLen != 0 && sigLen != 64) std::abort();

    // count whole SEQUENCEs, all inside the input's length.
    kx::der::Reader r(certs.data(), certs.size());
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        kx::der::Element e;
        if (!r.next(e) || e.tag != kx::der::Tag::kSequence) std::abort();
        used += e.raw.size();
    }
    if (used > size) std::abort();

    // Nothing wanted but the signature: the same code and signature.
    std::vector<uint8_t> again(sigLen);
    uint32_t againLen = sigLen;
    if (KxP7DecodeSignedData(data, len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, again.data(),
                             &againLen) != rc ||
        againLen != sigLen || (sigLen != 0 && std::memcmp(again.data(), sig.data(), sigLen) != 0))
        std::abort();
    return 0;
}
