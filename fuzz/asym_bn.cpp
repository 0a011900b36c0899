// Big-number operations on arbitrary operands (up to 600 bytes, so that the
// 512-byte limit is crossed): no crash, and division, multiplication and
// addition agree with each other.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Input: two length bytes (scaled to 0..600) for a and b, then a and b.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t aLen = data[0] * 600u / 255, bLen = data[1] * 600u / 255;
    std::vector<uint8_t> a(aLen + 1, 0), b(bLen + 1, 0);
    const size_t avail = size - 2;
    std::memcpy(a.data(), data + 2, std::min<size_t>(aLen, avail));
    if (avail > aLen) std::memcpy(b.data(), data + 2 + aLen, std::min<size_t>(bLen, avail - aLen));
    std::vector<uint8_t> out(1200), q(aLen + 1), r(bLen + 1), prod(aLen + bLen + 1), sum(1200);
    uint8_t flag = 0;
    KxBnCmp(a.data(), aLen, b.data(), bLen);
    KxBnAdd(a.data(), aLen, b.data(), bLen, &flag, out.data());
    KxBnSub(a.data(), aLen, b.data(), bLen, &flag, out.data());
    KxBnXor(a.data(), aLen, b.data(), bLen, out.data());
    KxBnMod(a.data(), aLen, b.data(), bLen, out.data());
    KxBnMulMod(a.data(), aLen, a.data(), aLen, b.data(), bLen, out.data());
    KxBnSubMod(b.data(), bLen, a.data(), aLen, b.data(), bLen, out.data());
    KxBnInvMod(a.data(), aLen, b.data(), bLen, out.data());
    if (aLen <= 64 && bLen <= 64) KxBnExpMod(a.data(), aLen, a.data(), aLen, b.data(), bLen, out.data());
    if (KxBnDiv(a.data(), aLen, b.data(), bLen, q.data(), r.data()) == KX_OK && aLen + bLen <= 512) {
        // q * b + r == a
        if (KxBnMul(q.data(), aLen, b.data(), bLen, prod.data()) != KX_OK) std::abort();
        if (KxBnAdd(prod.data(), aLen + bLen, r.data(), bLen, &flag, sum.data()) != KX_OK) std::abort();
        if (flag != 0 || KxBnCmp(sum.data(), aLen + bLen, a.data(), aLen) != 0) std::abort();
    }
    return 0;
}
