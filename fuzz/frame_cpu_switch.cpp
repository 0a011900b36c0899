// The KX_CPU_PORTABLE value: any text gives a subset of the known features.
#include <cstdlib>
#include <string>

#include "internal/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    const std::string value(reinterpret_cast<const char*>(data), size);
    const uint32_t off = kx::cpu::disabled_by(value.c_str());
    if ((off & ~kx::cpu::kAll) != 0) std::abort();
    return 0;
}
