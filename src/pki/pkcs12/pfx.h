// The PKCS#12 parser behind KxPfxParse (internal), on bytes instead of a
// path: for the fuzz target, the benchmarks and callers that hold the file
// already. What it accepts and the codes it answers with are KxPfxParse's
// (kxcommon/pfx.h), apart from the file's own errors.
#pragma once

#include <kxcommon/asym.h>
#include <kxcommon/pfx.h>

#include <cstdint>
#include <vector>

#include "pki/der/reader.h"

namespace kx::pkcs12 {

struct Options {
    // Iteration counts above this are refused (KX_ERR_NOT_SUPPORTED) before
    // any derivation; a fuzz target sets a small bound.
    uint32_t maxIterations = KX_PFX_MAX_ITERATIONS;
};

// Reads the PFX der with password (NUL-terminated, not null) into key and
// the certificate's DER into cert. key is written only on success; cert is
// empty on failure. Throws std::bad_alloc and kx::Failure (the curve
// arithmetic): run it under kx::guarded<kx::ossl::Engine>.
uint32_t parse(der::Bytes der, const char* password, KX_ASYM_KEY& key, std::vector<uint8_t>& cert,
               const Options& options = {});

}  // namespace kx::pkcs12
