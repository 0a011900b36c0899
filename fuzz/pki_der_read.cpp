// The flat DER readers: header reading, stepping through a sequence of
// elements, the element length of trusted data, and the signature
// decoders, whose results must encode and decode back to themselves.
#include <kxcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void walk(const uint8_t* data, uint32_t len, unsigned depth) {
    if (depth > 64) return;
    const uint8_t* cur = data;
    uint32_t rem = len;
    while (rem > 0) {
        uint16_t tag = 0;
        uint32_t content = 0, header = 0;
        if (KxDerGetTagAndLen(cur, rem, &tag, &content, &header) != KX_OK) return;
        if (uint64_t{header} + content > rem || header < 2 || header > 7) std::abort();
        const uint8_t* before = cur;
        if (KxDerSkipTlv(&cur, &rem, tag) != KX_OK || cur != before + header + content) std::abort();
        if ((tag & 0x20) != 0 || (tag > 0xFF && (tag & 0x2000) != 0))
            walk(before + header, content, depth + 1);
    }
}

void signatures(const uint8_t* data, uint32_t len) {
    uint32_t n = 0;
    if (KxDerDecodeEccSignature(data, len, nullptr, &n) == KX_OK) {
        std::vector<uint8_t> raw(n);
        uint32_t got = n;
        if (KxDerDecodeEccSignature(data, len, raw.data(), &got) != KX_OK || got != n || n % 2 != 0)
            std::abort();
        if (std::any_of(raw.begin(), raw.end(), [](uint8_t b) { return b != 0; })) {
            uint32_t derLen = 0;
            if (KxDerEncodeEccSignature(raw.data(), n, nullptr, &derLen) != KX_OK) std::abort();
            std::vector<uint8_t> der(derLen);
            if (KxDerEncodeEccSignature(raw.data(), n, der.data(), &derLen) != KX_OK) std::abort();
            std::vector<uint8_t> again(n);
            uint32_t againLen = n;
            if (KxDerDecodeEccSignatureEx(der.data(), derLen, n / 2, again.data(), &againLen) != KX_OK ||
                again != raw)
                std::abort();
        }
    }
    uint8_t out[2 * 257];
    uint32_t outLen = sizeof out;
    (void)KxDerDecodeSm2Signature(data, len, out, &outLen);
    for (uint32_t half : {24u, 66u, 257u}) {
        outLen = sizeof out;
        (void)KxDerDecodeEccSignatureEx(data, len, half, out, &outLen);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    const auto len = static_cast<uint32_t>(size);
    walk(data, len, 0);
    signatures(data, len);

    // The element length reads up to six bytes of data it trusts.
    uint8_t head[6] = {};
    std::memcpy(head, data, size < 6 ? size : 6);
    uint32_t field = 0;
    const uint32_t total = KxDerGetElementLen(head, &field);
    if (total != 0 && (field < 1 || field > 5 || total < 1 + field)) std::abort();

    // Raw r || s of any even length encodes to DER that decodes to itself
    // (all zeros decode to nothing, which the fixed-width decoder refuses).
    const bool zero = std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
    if (size % 2 == 0 && size <= 512 && !zero) {
        uint32_t derLen = 0;
        if (KxDerEncodeEccSignature(data, len, nullptr, &derLen) != KX_OK) std::abort();
        std::vector<uint8_t> der(derLen);
        if (KxDerEncodeEccSignature(data, len, der.data(), &derLen) != KX_OK) std::abort();
        std::vector<uint8_t> raw(size);
        uint32_t rawLen = len;
        if (KxDerDecodeEccSignatureEx(der.data(), derLen, len / 2, raw.data(), &rawLen) != KX_OK ||
            std::memcmp(raw.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
