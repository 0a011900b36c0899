// Results handed out in blocks from KxMemAlloc, the convention of the
// message and envelope functions and of KxPbeDecrypt: the block and its
// length are stored only on success (*out stays null on failure), and the
// caller frees the block with KxMemFree.
#pragma once

#include <kxcommon/frame.h>

#include <cstdint>

#include "pki/der/writer.h"

namespace kx::pkcs7 {

// A copy of bytes in a new block.
inline uint32_t hand_out(der::Bytes bytes, uint8_t** out, uint32_t* outLen) noexcept {
    if (bytes.size() > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    void* block = nullptr;
    const auto n = static_cast<uint32_t>(bytes.size());
    if (KxMemAlloc(&block, bytes.data(), n) != KX_OK) return KX_ERR_NO_MEMORY;
    *out = static_cast<uint8_t*>(block);
    *outLen = n;
    return KX_OK;
}

// The DER that build writes (see der/writer.h), in a new block of exactly
// its size.
template <class Build>
uint32_t produce_block(uint8_t** out, uint32_t* outLen, Build&& build) {
    der::Writer measure;
    build(measure);
    if (measure.size() > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    const auto n = static_cast<uint32_t>(measure.size());
    void* block = nullptr;
    if (KxMemAlloc(&block, nullptr, n) != KX_OK) return KX_ERR_NO_MEMORY;
    der::Writer w(static_cast<uint8_t*>(block));
    build(w);
    *out = static_cast<uint8_t*>(block);
    *outLen = n;
    return KX_OK;
}

}  // namespace kx::pkcs7
