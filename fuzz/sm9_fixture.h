// Keys of the SM9 standard's examples for the SM9 fuzz targets, rebuilt from
// the published master keys through the public interface.
#pragma once

#include <kxcommon/sm9.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace sm9fuzz {

inline std::vector<uint8_t> unhex(std::string_view h) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<uint8_t> out(h.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(nibble(h[2 * i]) << 4 | nibble(h[2 * i + 1]));
    return out;
}

// Aborts (a finding) when a set-up call fails.
inline void must(uint32_t rc) {
    if (rc != KX_SM9_OK) std::abort();
}

// The signature example: master key ks, hid 1, signer "Alice".
constexpr std::string_view kSignKey = "000130E78459D78545CB54C587E02CF480CE0B66340F319F348A1D5B1F2DC5F4";
// The encryption example: master key ke, hid 3, receiver "Bob".
constexpr std::string_view kEncKey = "0001EDEE3778F441F8DEA3D9FA0ACC4E07EE36C93F9A08618AF4AD85CEDE1C22";
// The key-exchange example: master key ke, hid 2, "Alice" and "Bob".
constexpr std::string_view kExchangeKey = "0002E65B0762D042F51F0D23542B13ED8CFA2E9A0E7206361E013A283905E31F";

}  // namespace sm9fuzz
