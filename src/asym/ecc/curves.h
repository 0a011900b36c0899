// The built-in table of named prime-field curves.
#pragma once

#include <cstdint>
#include <span>

namespace kx::ecc {

struct Curve {
    uint32_t id;      // KX_ECC_CURVE_*
    uint16_t bitLen;  // field size in bits
    uint16_t modLen;  // field size in bytes
    int nid;          // OpenSSL's named group for the same parameters
    // Domain parameters as upper-case hexadecimal text: p, a, b, Gx, Gy at
    // 2 * modLen digits, n at two digits per byte of its value.
    const char* p;
    const char* a;
    const char* b;
    const char* gx;
    const char* gy;
    const char* n;
    uint8_t cofactor;
    const char* description;
};

// The table in search order.
std::span<const Curve> curves();

// The table entry with this id, or null.
const Curve* find_curve(uint32_t id);

}  // namespace kx::ecc
