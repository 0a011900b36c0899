// Allocation-failure injection for the kx_test_alloc binary.
//
// Every allocation of the process is counted: operator new (the library's
// C++ code and TinyXML's), the C allocator as called by the code linked into
// this binary (the static library; the link wraps malloc, calloc, realloc
// and free), and OpenSSL's allocator (CRYPTO_set_mem_functions, installed
// before OpenSSL allocates anything). arm(n) makes the n-th allocation from
// then on fail once: operator new throws std::bad_alloc, the C and OpenSSL
// allocators return null. Nothing of this is compiled into the library.
#pragma once

#include <cstdint>

namespace kxt::alloc {

// Fails the n-th allocation from now (n >= 1); 0 injects nothing but counts.
void arm(uint64_t n);
// Stops injecting; returns the allocations made since arm.
uint64_t disarm();
// Whether the armed failure was injected.
bool fired();
// Blocks allocated and not yet freed, over all three allocators.
int64_t live();
// Whether OpenSSL's allocator is routed through the hooks.
bool openssl_hooked();

}  // namespace kxt::alloc
