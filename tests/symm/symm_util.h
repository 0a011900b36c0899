// Helpers of the cipher tests: the identifiers, calls through our one-shot
// API, and the OpenSSL reference (with its legacy provider for DES, RC2, RC4).
#pragma once

#include <kxcommon/symm.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace symmt {

using kxt::Bytes;

struct Cipher {
    uint32_t id;
    const char* name;
    uint32_t block;
    uint32_t key;
};

// Every identifier our software engines implement.
const std::vector<Cipher>& software_ciphers();
// The identifier named as in the vector files ("AES128", "3DES_2KEY", ...).
uint32_t id_by_name(const std::string& name);

// One-shot ECB/CBC through our API; fails the test when it does not succeed.
Bytes kx_crypt(uint32_t id, bool cbc, bool encrypt, const Bytes& key, const Bytes* iv, const Bytes& data);

// The same operation through OpenSSL EVP (no padding).
Bytes ossl_crypt(uint32_t id, bool cbc, bool encrypt, const Bytes& key, const Bytes* iv, const Bytes& data);

// ISO/IEC 9797-1 padding method 2 to a multiple of unit.
Bytes pad_method2(const Bytes& data, size_t unit);

}  // namespace symmt
