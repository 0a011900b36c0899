// Hex and Base64 beside OpenSSL's encoders, on 4 KiB of data.
#include <kxcommon.h>

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "frame/base64.h"

namespace {

// 4096 = 3 * 1365 + 1, so the Base64 text ends in a group made from a single byte and the padding
// path runs too.
constexpr size_t kSize = 4096;

// The factor 131 is odd, so any 256 bytes in a row hold each byte value once: 7, 138, 13 and so
// on. The data is the same in every run.
std::vector<uint8_t> sample() {
    std::vector<uint8_t> d(kSize);
    for (size_t i = 0; i < kSize; ++i) d[i] = static_cast<uint8_t>(i * 131 + 7);
    return d;
}

void BM_Base64Encode_Kx(benchmark::State& st) {
    const auto d = sample();
    // 4096 / 3 * 4 + 8 = 5468 bytes. The text takes 1366 groups of 4, which is 5464, and a
    // terminator makes 5465; the 8 covers the last partial group that the integer division drops.
    std::string out(kSize / 3 * 4 + 8, '\0');
    for (auto _ : st)
        benchmark::DoNotOptimize(
            KxBase64Encode(d.data(), kSize, out.data(), static_cast<uint32_t>(out.size())));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_Base64Encode_OpenSsl(benchmark::State& st) {
    const auto d = sample();
    std::string out(kSize / 3 * 4 + 8, '\0');
    for (auto _ : st)
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d.data(), kSize));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// The decoders of both libraries read this one text, written by the Kx encoder. The returned
// length trims the spare bytes, which would otherwise be decoded as input.
std::string base64_text() {
    const auto d = sample();
    std::string t(kSize / 3 * 4 + 8, '\0');
    t.resize(KxBase64Encode(d.data(), kSize, t.data(), static_cast<uint32_t>(t.size())));
    return t;
}

void BM_Base64Decode_Kx(benchmark::State& st) {
    const std::string t = base64_text();
    std::vector<uint8_t> out(kSize + 8);
    for (auto _ : st)
        benchmark::DoNotOptimize(KxBase64Decode(t.data(), static_cast<int32_t>(t.size()), out.data()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_Base64Decode_OpenSsl(benchmark::State& st) {
    const std::string t = base64_text();
    // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero
    // bytes: 5464 / 4 * 3 = 4098, two more than the data, hence the spare room.
    std::vector<uint8_t> out(kSize + 8);
    for (auto _ : st)
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()),
                                                 static_cast<int>(t.size())));
    // Decoding is also counted in bytes of decoded data, not of text, so its rate compares
    // directly with that of encoding.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// Each implementation of Base64 on its own.
void Base64Impl(benchmark::State& st, kx::base64::Entry e, bool encode) {
    const auto d = sample();
    const std::string t = base64_text();
    std::string text(kSize / 3 * 4 + 8, '\0');
    std::vector<uint8_t> out(kSize + 8);
    for (auto _ : st) {
        if (encode)
            benchmark::DoNotOptimize(
                kx::base64::encode(e, d.data(), kSize, text.data(), static_cast<uint32_t>(text.size())));
        else
            benchmark::DoNotOptimize(
                kx::base64::decode(e, t.data(), static_cast<int32_t>(t.size()), out.data()));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// The variable exists for its initialiser, which registers the benchmarks before main runs them. A
// loop is needed because the set of implementations is known only at run time.
const bool registered = [] {
    for (const auto& i : kx::base64::impls()) {
        // An implementation whose CPU features are absent must not be registered, since running it
        // could hit an unsupported instruction.
        if (!kx::cpu::usable(i.needs)) continue;
        for (bool encode : {true, false})
            benchmark::RegisterBenchmark(
                (std::string("Codec/Base64-") + (encode ? "enc" : "dec") + "/4096/kx-" + i.name).c_str(),
                Base64Impl, i.entry, encode);
    }
    return true;
}();

void BM_HexEncode_Kx(benchmark::State& st) {
    const auto d = sample();
    // Two digits per byte and a terminator: 8193 characters.
    std::string out(2 * kSize + 1, '\0');
    for (auto _ : st) {
        // Passed by address, so it is set back to the full capacity before each call.
        uint32_t len = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(KxHexToAscA(d.data(), kSize, out.data(), &len));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_HexEncode_OpenSsl(benchmark::State& st) {
    const auto d = sample();
    std::string out(2 * kSize + 1, '\0');
    for (auto _ : st) {
        size_t len = 0;
        // The separator '\0' asks for digits without anything between them, and the text matches
        // the form the Kx call is sized for.
        benchmark::DoNotOptimize(OPENSSL_buf2hexstr_ex(out.data(), out.size(), &len, d.data(), kSize, '\0'));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_HexDecode_Kx(benchmark::State& st) {
    const auto d = sample();
    std::string t(2 * kSize + 1, '\0');
    // The text is made once, ahead of the loop, so the timing holds the decoding alone.
    KxHex2Asc(d.data(), kSize, t.data());
    std::vector<uint8_t> out(kSize);
    for (auto _ : st) {
        uint32_t len = kSize;
        // The length given is 8192, the digits without the terminator.
        benchmark::DoNotOptimize(KxAscToHexA(t.c_str(), 2 * kSize, out.data(), &len));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_HexDecode_OpenSsl(benchmark::State& st) {
    const auto d = sample();
    std::string t(2 * kSize + 1, '\0');
    KxHex2Asc(d.data(), kSize, t.data());
    std::vector<uint8_t> out(kSize);
    for (auto _ : st) {
        size_t len = 0;
        benchmark::DoNotOptimize(OPENSSL_hexstr2buf_ex(out.data(), out.size(), &len, t.c_str(), '\0'));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_Base64Encode_Kx)->Name("Codec/Base64-enc/4096/kx");
BENCHMARK(BM_Base64Encode_OpenSsl)->Name("Codec/Base64-enc/4096/openssl");
BENCHMARK(BM_Base64Decode_Kx)->Name("Codec/Base64-dec/4096/kx");
BENCHMARK(BM_Base64Decode_OpenSsl)->Name("Codec/Base64-dec/4096/openssl");
BENCHMARK(BM_HexEncode_Kx)->Name("Codec/Hex-enc/4096/kx");
BENCHMARK(BM_HexEncode_OpenSsl)->Name("Codec/Hex-enc/4096/openssl");
BENCHMARK(BM_HexDecode_Kx)->Name("Codec/Hex-dec/4096/kx");
BENCHMARK(BM_HexDecode_OpenSsl)->Name("Codec/Hex-dec/4096/openssl");
