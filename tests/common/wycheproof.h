// The published Wycheproof suites, kept as they are in tests/data/wycheproof.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "testutil.h"

namespace kxt {

// The parsed JSON of one suite ("aes_cbc_pkcs5_test.json"); throws when the
// file is missing, so a lost suite fails instead of testing nothing.
inline nlohmann::json wycheproof(const std::string& name) {
    const std::string path = test_path("data/wycheproof/" + name);
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    return nlohmann::json::parse(in);
}

}  // namespace kxt
