// Constant time of the cipher implementations that claim it, checked under
// valgrind's memcheck: the key and the data are marked undefined, so any
// branch on them or memory address computed from them is reported. Run as
//
//     valgrind build/tests/kx_test_symm --gtest_filter='SymmConstantTime*'
//
// (outside valgrind the test skips). Valgrind offers the program neither
// AVX-512 nor GFNI, so it covers the AES-NI forms; the portable engines,
// which look up tables, must be reported, or the check would prove nothing.
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KX_HAVE_MEMCHECK 1
#endif

#include <cstring>
#include <functional>

#include "internal/cpu.h"
#include "symm/aes.h"
#include "symm/sm4.h"
#include "testutil.h"

namespace {

#ifdef KX_HAVE_MEMCHECK

// The memcheck reports while f runs on an undefined key and undefined data.
size_t reports(const std::function<void(const uint8_t* key, uint8_t* data, size_t len)>& f) {
    uint8_t key[32], data[16 * 80];
    std::memset(key, 0x5A, sizeof key);
    std::memset(data, 0xA5, sizeof data);
    VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
    VALGRIND_MAKE_MEM_UNDEFINED(data, sizeof data);
    const size_t before = VALGRIND_COUNT_ERRORS;
    f(key, data, sizeof data);
    const size_t after = VALGRIND_COUNT_ERRORS;
    VALGRIND_MAKE_MEM_DEFINED(data, sizeof data);
    return after - before;
}

TEST(SymmConstantTime, KeyAndDataSteerNoBranchOrAddress) {
    if (!RUNNING_ON_VALGRIND) GTEST_SKIP() << "run under valgrind to check";
    const uint8_t iv[16] = {};
    for (const auto& impl : kx::symm::aes::impls()) {
        if (!kx::cpu::usable(impl.needs)) continue;
        SCOPED_TRACE(std::string("AES ") + impl.name);
        for (size_t keyLen : {16, 24, 32}) {
            const size_t n = reports([&](const uint8_t* key, uint8_t* data, size_t len) {
                for (bool cbc : {false, true})
                    for (bool encrypt : {true, false})
                        impl.entry(key, keyLen, cbc, encrypt, iv, data, data, len);
            });
            if (impl.needs == 0)
                EXPECT_GT(n, 0u) << "the table engine must show in the check";
            else
                EXPECT_EQ(0u, n) << "key length " << keyLen;
        }
    }
    for (const auto& impl : kx::symm::sm4::impls()) {
        if (!kx::cpu::usable(impl.needs)) continue;
        SCOPED_TRACE(std::string("SM4 ") + impl.name);
        const size_t n = reports([&](const uint8_t* key, uint8_t* data, size_t len) {
            for (bool cbc : {false, true})
                for (bool encrypt : {true, false})
                    kx::symm::sm4::crypt(impl.entry, key, cbc, encrypt, iv, data, data, len);
        });
        if (impl.needs == 0)
            EXPECT_GT(n, 0u) << "the table engine must show in the check";
        else
            EXPECT_EQ(0u, n);
    }
}

#endif

}  // namespace
