// Key-record pieces shared by the flat key decoders and the
// SubjectPublicKeyInfo readers of the tree.
#pragma once

#include <kxcommon/asym.h>

#include "pki/der/codec.h"

namespace kx::der {

// Fills the RSA public half of key from the values n and e (leading zero
// already dropped): zero values and values longer than their 512-byte
// slots are KX_ERR_INVALID_DATA and leave the record untouched.
uint32_t store_rsa_public(Bytes n, Bytes e, KX_ASYM_KEY& key) noexcept;

}  // namespace kx::der
