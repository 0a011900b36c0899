// USB identifiers from arbitrary device names.
#include <kxcommon.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    uint32_t v = 0xDEADBEEF;
    const uint32_t rc = KxGetVidPidFromName(name.c_str(), &v);
    if (rc > 1 || (rc == 0 && v != 0xDEADBEEF && v > 0xFFFF)) std::abort();
    return 0;
}
