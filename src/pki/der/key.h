// Key-record pieces shared by the flat key decoders, the PKCS#8 and SEC 1
// readers and the SubjectPublicKeyInfo readers of the tree.
#pragma once

#include <kxcommon/asym.h>

#include "internal/secure.h"
#include "pki/der/codec.h"

namespace kx::der {

// Fills the RSA public half of key from the values n and e (leading zero
// already dropped): zero values and values longer than their 512-byte
// slots are KX_ERR_INVALID_DATA and leave the record untouched.
uint32_t store_rsa_public(Bytes n, Bytes e, KX_ASYM_KEY& key) noexcept;

// Runs read(key) on a cleared record; the record is wiped again when read
// fails or throws, so no half key is left behind.
template <class Read>
uint32_t read_into(KX_ASYM_KEY& key, Read read) {
    wipe_object(key);
    uint32_t rc = KX_ERR_OPERATION_FAILED;
    try {
        rc = read(key);
    } catch (...) {
        wipe_object(key);
        throw;
    }
    if (rc != KX_OK) wipe_object(key);
    return rc;
}

}  // namespace kx::der
