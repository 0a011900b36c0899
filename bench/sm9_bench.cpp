// SM9: the field multiplication beside OpenSSL's Montgomery multiplication
// for the same modulus, and absolute figures for the pairing and the schemes
// (OpenSSL has no SM9).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <kxcommon/sm9.h>

#include <vector>

#include "asym/sm9/pairing.h"
#include "internal/ossl.h"

namespace {

using namespace kx::sm9;

// The product is fed back into a, so each multiplication waits for the one before it. The figure
// is therefore latency, not the throughput of independent multiplications.
void BM_Sm9_FqMul(benchmark::State& state) {
    Fq a = Fq::from_hex("93DE051D62BF718FF5ED0704487D01D6E1E4086909DC3280E8C4E4817C66DDDD");
    Fq b = Fq::from_hex("21FE8DDA4F21E607631065125C395BBC1C1C00CBFA6024350C464CD70A3EA616");
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
// No Unit() is given, so this is reported in nanoseconds, the library's default, which suits a
// single multiplication; the pairing and scheme benchmarks ask for microseconds.
BENCHMARK(BM_Sm9_FqMul)->Name("SM9/FqMul/kx");

// The portable multiplication (what runs without BMI2/ADX).
void BM_Sm9_FqMulPortable(benchmark::State& state) {
    // Works on bare limbs so that mont_mul_generic can be called directly, bypassing operator*,
    // with the modulus and N0 passed by hand. The operands and the chaining through a are those of
    // BM_Sm9_FqMul, which keeps the two figures comparable.
    kx::Limbs256 a = Fq::from_hex("93DE051D62BF718FF5ED0704487D01D6E1E4086909DC3280E8C4E4817C66DDDD").mont();
    kx::Limbs256 b = Fq::from_hex("21FE8DDA4F21E607631065125C395BBC1C1C00CBFA6024350C464CD70A3EA616").mont();
    for (auto _ : state) {
        a = kx::fp256::mont_mul_generic(a, b, Fq::P, Fq::N0);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Sm9_FqMulPortable)->Name("SM9/FqMul/kx-portable");

void BM_OpenSSL_BnModMulMontgomery(benchmark::State& state) {
    kx::ossl::BnCtx ctx = kx::ossl::new_bn_ctx();
    kx::ossl::Bn q = kx::ossl::new_bn(), a = kx::ossl::new_bn(), b = kx::ossl::new_bn();
    // BN_hex2bn allocates only when the pointer it is given is null. Here qp points at the number
    // q already owns, so the value is written in place and ownership does not move; ap and bp work
    // the same way.
    BIGNUM* qp = q.get();
    BN_hex2bn(&qp, "B640000002A3A6F1D603AB4FF58EC74521F2934B1A7AEEDBE56F9B27E351457D");
    BIGNUM* ap = a.get();
    BN_hex2bn(&ap, "93DE051D62BF718FF5ED0704487D01D6E1E4086909DC3280E8C4E4817C66DDDD");
    BIGNUM* bp = b.get();
    BN_hex2bn(&bp, "21FE8DDA4F21E607631065125C395BBC1C1C00CBFA6024350C464CD70A3EA616");
    kx::ossl::BnMont mont(BN_MONT_CTX_new());
    // The modulus must be set before the two conversions, which depend on it. Both operands are
    // converted ahead of the loop, so only the multiplication is timed.
    BN_MONT_CTX_set(mont.get(), q.get(), ctx.get());
    BN_to_montgomery(a.get(), a.get(), mont.get(), ctx.get());
    BN_to_montgomery(b.get(), b.get(), mont.get(), ctx.get());
    for (auto _ : state) {
        // The result overwrites a, which OpenSSL permits, and stays in Montgomery form, so it can
        // be the next operand without conversion. This gives the same dependent chain as the Kx
        // benchmarks.
        BN_mod_mul_montgomery(a.get(), a.get(), b.get(), mont.get(), ctx.get());
        benchmark::DoNotOptimize(a.get());
    }
}
BENCHMARK(BM_OpenSSL_BnModMulMontgomery)->Name("SM9/FqMul/openssl");

// Times the two stages of the pairing back to back. SM9/MillerLoop and SM9/FinalExponentiation
// time them separately, so their sum should come close to this figure.
void BM_Sm9_Pairing(benchmark::State& state) {
    Fq12 e;
    for (auto _ : state) {
        e = final_exponentiation(miller_loop(kP1, kP2));
        benchmark::DoNotOptimize(e);
    }
    // kIsRate divides the count by the measured time: 2000 iterations in half a second are shown
    // as 4000 pairings/s.
    state.counters["pairings/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sm9_Pairing)->Name("SM9/Pairing/kx")->Unit(benchmark::kMicrosecond);

// Goes through pairing(), which delivers its result in e and returns a value of its own. The
// distance from SM9/Pairing is what this entry costs beyond the two bare stages.
void BM_Sm9_PairingChecked(benchmark::State& state) {
    Fq12 e;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairing(kP1, kP2, e));
    }
}
BENCHMARK(BM_Sm9_PairingChecked)->Name("SM9/PairingChecked/kx")->Unit(benchmark::kMicrosecond);

void BM_Sm9_MillerLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(miller_loop(kP1, kP2));
}
BENCHMARK(BM_Sm9_MillerLoop)->Name("SM9/MillerLoop/kx")->Unit(benchmark::kMicrosecond);

void BM_Sm9_FinalExponentiation(benchmark::State& state) {
    // The Miller loop runs once, outside the timing, and f is not modified, so each pass
    // exponentiates the same value.
    Fq12 f = miller_loop(kP1, kP2);
    for (auto _ : state) benchmark::DoNotOptimize(final_exponentiation(f));
}
BENCHMARK(BM_Sm9_FinalExponentiation)->Name("SM9/FinalExponentiation/kx")->Unit(benchmark::kMicrosecond);

void BM_Sm9_G1Mul(benchmark::State& state) {
    // The constant has 61 hex digits with a leading 3, so the scalar is 242 bits long. The G2 and
    // Gt benchmarks use the same one, which lets the three costs be compared for equal exponents.
    kx::Limbs256 k = Fn::from_hex("33C8616B06704813203DFD00965022ED15975C662337AED648835DC4B1CBE").to_int();
    for (auto _ : state) benchmark::DoNotOptimize(mul(kP1, k));
}
BENCHMARK(BM_Sm9_G1Mul)->Name("SM9/G1Mul/kx")->Unit(benchmark::kMicrosecond);

void BM_Sm9_G2Mul(benchmark::State& state) {
    // With the scalar unchanged from the G1 case, the difference lies in the group: G2 coordinates
    // are in the quadratic extension field, where a multiplication takes several in Fq.
    kx::Limbs256 k = Fn::from_hex("33C8616B06704813203DFD00965022ED15975C662337AED648835DC4B1CBE").to_int();
    for (auto _ : state) benchmark::DoNotOptimize(mul(kP2, k));
}
BENCHMARK(BM_Sm9_G2Mul)->Name("SM9/G2Mul/kx")->Unit(benchmark::kMicrosecond);

void BM_Sm9_GtPow(benchmark::State& state) {
    // The base has to come out of the final exponentiation. Cyclotomic squaring formulas hold only
    // in the subgroup that step maps into, so a raw Miller loop value would give a wrong power.
    Fq12 g = final_exponentiation(miller_loop(kP1, kP2));
    kx::Limbs256 k = Fn::from_hex("33C8616B06704813203DFD00965022ED15975C662337AED648835DC4B1CBE").to_int();
    for (auto _ : state) benchmark::DoNotOptimize(g.cyclotomic_pow(k));
}
BENCHMARK(BM_Sm9_GtPow)->Name("SM9/GtPow/kx")->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------ schemes

struct System {
    // Signing and encryption have separate master keys with the groups swapped. ppubS is a G2
    // point of 4 * 32 = 128 bytes and ds a G1 point of 2 * 32 = 64, while ppubE takes 64 and de
    // 128.
    uint8_t ks[32] = {}, ke[32] = {}, ppubS[128], ppubE[64], ds[64], de[128], p[128];
    System() {
        // The master keys must come first, since the user keys are derived from ks and ke, and p
        // from ppubS. The leading 1 and 3 and the identity strings have to match those passed
        // later when verifying and encrypting; a mismatch makes verification or decryption fail.
        KxSM9GenMasterSignKey(ks, ppubS);
        KxSM9GenMasterEncKey(ke, ppubE);
        KxSM9GenUserSignKey(1, ks, "alice@example.org", ds);
        KxSM9GenUserEncKey(3, ke, "bob@example.org", de);
        KxSM9VerifyPre(1, ppubS, "alice@example.org", p);
    }
};
// The first call runs the constructor, and later calls return the same object. Sharing it keeps
// the master keys, user keys and p consistent with each other across the benchmarks.
const System& sys() {
    static const System s;
    return s;
}
// The signature benchmarks use only the first 32 bytes; encryption uses all 1024.
const std::vector<uint8_t> kMsg(1024, 0x61);

void BM_KxSM9Sign(benchmark::State& state) {
    uint8_t h[32], S[64];
    for (auto _ : state) KxSM9Sign(sys().ppubS, sys().ds, kMsg.data(), 32, h, S);
}
BENCHMARK(BM_KxSM9Sign)->Name("SM9/Sign/kx")->Unit(benchmark::kMicrosecond);

void BM_KxSM9Verify(benchmark::State& state) {
    uint8_t h[32], S[64];
    // One signature is made before the loop and checked repeatedly. Zero means success, and
    // another result marks the benchmark as failed instead of reporting a time.
    KxSM9Sign(sys().ppubS, sys().ds, kMsg.data(), 32, h, S);
    for (auto _ : state)
        if (KxSM9Verify(1, sys().ppubS, "alice@example.org", kMsg.data(), 32, h, S) != 0)
            state.SkipWithError("verify");
}
BENCHMARK(BM_KxSM9Verify)->Name("SM9/Verify/kx")->Unit(benchmark::kMicrosecond);

// Takes the precomputed p in place of the identity and the leading 1, so the work done by
// KxSM9VerifyPre is left out of the loop. p is tied to ppubS and to this one signer; another
// identity needs its own.
void BM_KxSM9Verify2(benchmark::State& state) {
    uint8_t h[32], S[64];
    KxSM9Sign(sys().ppubS, sys().ds, kMsg.data(), 32, h, S);
    for (auto _ : state)
        if (KxSM9Verify2(sys().ppubS, sys().p, kMsg.data(), 32, h, S) != 0) state.SkipWithError("verify");
}
BENCHMARK(BM_KxSM9Verify2)->Name("SM9/Verify2/kx")->Unit(benchmark::kMicrosecond);

// Encryption of 1 KiB: Mode 0 the KDF stream cipher, 1 SM4-ECB, 2 SM4-CBC.
template <int Mode>
void BM_KxSM9Enc(benchmark::State& state) {
    // Mode 0 gives the stream cipher with cbc 0, Mode 1 gives SM4 with cbc 0, and Mode 2 gives SM4
    // with cbc 1. The comparison Mode == 2 converts to the integer flag.
    int32_t type = Mode == 0 ? KX_SM9_CIPHER_STREAM : KX_SM9_CIPHER_SM4, cbc = Mode == 2;
    std::vector<uint8_t> c(kMsg.size() + 96);
    int32_t len = 0;
    for (auto _ : state)
        if (KxSM9Enc(3, sys().ppubE, "bob@example.org", kMsg.data(), 1024, type, cbc, nullptr, 16, 32,
                     c.data(), &len) != 0)
            state.SkipWithError("encrypt");
}
BENCHMARK(BM_KxSM9Enc<0>)->Name("SM9/Enc/1024/kx-stream")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KxSM9Enc<1>)->Name("SM9/Enc/1024/kx-sm4-ecb")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KxSM9Enc<2>)->Name("SM9/Enc/1024/kx-sm4-cbc")->Unit(benchmark::kMicrosecond);

template <int Mode>
void BM_KxSM9Dec(benchmark::State& state) {
    int32_t type = Mode == 0 ? KX_SM9_CIPHER_STREAM : KX_SM9_CIPHER_SM4, cbc = Mode == 2;
    std::vector<uint8_t> c(kMsg.size() + 96), m(kMsg.size());
    int32_t cLen = 0, mLen = 0;
    // Prepares the ciphertext outside the timing. The type, cbc flag and the trailing nullptr, 16,
    // 32 must be the same as in the decryption call, and cLen carries the length actually
    // produced, since c may be larger.
    KxSM9Enc(3, sys().ppubE, "bob@example.org", kMsg.data(), 1024, type, cbc, nullptr, 16, 32, c.data(),
             &cLen);
    for (auto _ : state)
        if (KxSM9Dec(sys().de, "bob@example.org", c.data(), cLen, type, cbc, nullptr, 16, 32, m.data(),
                     &mLen) != 0)
            state.SkipWithError("decrypt");
}
BENCHMARK(BM_KxSM9Dec<0>)->Name("SM9/Dec/1024/kx-stream")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KxSM9Dec<1>)->Name("SM9/Dec/1024/kx-sm4-ecb")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KxSM9Dec<2>)->Name("SM9/Dec/1024/kx-sm4-cbc")->Unit(benchmark::kMicrosecond);

void BM_KxSM9KeyEncap(benchmark::State& state) {
    // No message is involved: the call produces a 32-byte key in k and the 64-byte encapsulation
    // from which the holder of de recovers it.
    uint8_t cap[64], k[32];
    for (auto _ : state) KxSM9KeyEncap(3, sys().ppubE, "bob@example.org", 32, cap, k);
}
BENCHMARK(BM_KxSM9KeyEncap)->Name("SM9/KeyEncap/kx")->Unit(benchmark::kMicrosecond);

void BM_KxSM9KeyDecap(benchmark::State& state) {
    uint8_t cap[64], k[32];
    // Only cap feeds the loop. Each decapsulation writes its key over the k produced here, using
    // the identity and the user key that belong together in System.
    KxSM9KeyEncap(3, sys().ppubE, "bob@example.org", 32, cap, k);
    for (auto _ : state) KxSM9KeyDecap("bob@example.org", sys().de, cap, 32, k);
}
BENCHMARK(BM_KxSM9KeyDecap)->Name("SM9/KeyDecap/kx")->Unit(benchmark::kMicrosecond);

}  // namespace
