// Data messages: every input gives one of the documented codes and, on
// failure, no block; a message that decodes has content type 1, and its
// content encoded again decodes to the same bytes.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxInput = 1 << 16;

bool known(uint32_t rc) { return rc == KX_OK || rc == KX_ERR_INVALID_DATA || rc == KX_ERR_INVALID_PARAMETER; }

void release(uint8_t*& p) {
    void* block = p;
    KxMemFree(&block);
    p = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const auto len = static_cast<uint32_t>(size);
    uint32_t type = 0;
    const uint32_t typeRc = KxP7GetDataType(data, len, &type);
    if (!known(typeRc) || (typeRc == KX_OK && (type < 1 || type > 6))) std::abort();

    uint8_t* content = reinterpret_cast<uint8_t*>(1);
    uint32_t contentLen = 0;
    const uint32_t rc = KxP7DecodeData(data, len, &content, &contentLen);
    if (!known(rc)) std::abort();
    if (rc != KX_OK) {
        if (content != nullptr) std::abort();
        return 0;
    }
    if (typeRc != KX_OK || type != KX_P7_DATA || contentLen >= size) std::abort();

    if (contentLen > 0) {
        uint8_t* msg = nullptr;
        uint32_t msgLen = 0;
        uint8_t* back = nullptr;
        uint32_t backLen = 0;
        if (KxP7EncodeData(content, contentLen, &msg, &msgLen) != KX_OK ||
            KxP7DecodeData(msg, msgLen, &back, &backLen) != KX_OK || backLen != contentLen ||
            std::memcmp(back, content, contentLen) != 0)
            std::abort();
        release(msg);
        release(back);
    }
    release(content);
    return 0;
}
