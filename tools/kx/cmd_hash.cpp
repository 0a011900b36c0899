// Digests and HMAC: `kx dgst`, `kx hmac`, and their self-tests.
#include <kxcommon.h>

#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

struct HashName {
    const char* name;  // as OpenSSL spells it
    uint32_t id;
    uint32_t digest;
};

constexpr HashName kHashes[] = {
    {"md5", KX_HASH_MD5, 16},
    {"sha1", KX_HASH_SHA1, 20},
    {"sha256", KX_HASH_SHA256, 32},
    {"sha384", KX_HASH_SHA384, 48},
    {"sha512", KX_HASH_SHA512, 64},
    {"sm3", KX_HASH_SM3, 32},
    {"ripemd160", KX_HASH_RIPEMD160, 20},
    {"sha3-224", KX_HASH_SHA3_224, 28},
    {"sha3-256", KX_HASH_SHA3_256, 32},
    {"sha3-384", KX_HASH_SHA3_384, 48},
    {"sha3-512", KX_HASH_SHA3_512, 64},
    {"keccak224", KX_HASH_KECCAK224, 28},
    {"keccak256", KX_HASH_KECCAK256, 32},
    {"keccak384", KX_HASH_KECCAK384, 48},
    {"keccak512", KX_HASH_KECCAK512, 64},
};

const HashName* find_hash(const std::string& name) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    for (const HashName& h : kHashes)
        if (lower == h.name) return &h;
    return nullptr;
}

std::string hash_names() {
    std::string s;
    for (const HashName& h : kHashes) s += std::string(s.empty() ? "" : ", ") + h.name;
    return s;
}

// Streams each file through `feed` after `begin` and prints "HEX  FILE"
// from `finish`; a file that cannot be read is reported and makes the exit
// status 1.
template <class Begin, class Feed, class Finish>
int for_each_file(const Args& files, Begin begin, Feed feed, Finish finish) {
    int status = 0;
    for (const std::string& path : files.empty() ? Args{"-"} : files) {
        if (!begin()) return fail(kExitFailed, "the library refused to start");
        if (!stream_input(path, feed)) {
            status = kExitFailed;
            continue;
        }
        Bytes out;
        if (!finish(out)) return fail(kExitFailed, path + ": the library failed");
        std::printf("%s  %s\n", to_hex(out).c_str(), path.c_str());
    }
    return status;
}

int run_dgst(const Args& args) {
    auto opts = parse_options(args, {"-a"}, {});
    if (!opts) return kExitUsage;
    const HashName* h = find_hash(opts->get("-a").value_or("sm3"));
    if (h == nullptr)
        return fail(kExitUsage, "unknown digest '" + *opts->get("-a") + "' (known: " + hash_names() + ")");
    kx::Holder<KX_HASH_CTX, KxHashRelease> ctx;
    return for_each_file(
        opts->positional, [&] { return KxHashInit(ctx.out(), nullptr, h->id) == KX_OK; },
        [&](const uint8_t* p, size_t n) {
            return KxHashUpdate(ctx.get(), p, static_cast<uint32_t>(n)) == KX_OK || refuse("digest failed");
        },
        [&](Bytes& out) {
            out.resize(h->digest);
            return KxHashFinal(ctx.get(), out.data()) == KX_OK;
        });
}

int run_hmac(const Args& args) {
    auto opts = parse_options(args, {"-a", "-k"}, {});
    if (!opts) return kExitUsage;
    if (!opts->get("-a") || !opts->get("-k"))
        return fail(kExitUsage, "usage: kx hmac -a ALG -k HEXKEY FILE...");
    const HashName* h = find_hash(*opts->get("-a"));
    if (h == nullptr)
        return fail(kExitUsage, "unknown digest '" + *opts->get("-a") + "' (known: " + hash_names() + ")");
    auto hex = from_hex(*opts->get("-k"));
    if (!hex) return fail(kExitUsage, "the key is not hex text");
    const SecretBytes key(std::move(*hex));
    kx::Holder<KX_HMAC_CTX, KxHmacRelease> ctx;
    auto begin = [&] {
        return KxHmacInit(h->id, nullptr, key.data(), static_cast<uint32_t>(key.size()), ctx.out()) == KX_OK;
    };
    if (!begin()) return fail(kExitUsage, std::string("HMAC is not available with ") + h->name);
    return for_each_file(
        opts->positional, begin,
        [&](const uint8_t* p, size_t n) {
            return KxHmacUpdate(ctx.get(), p, static_cast<uint32_t>(n)) == KX_OK || refuse("HMAC failed");
        },
        [&](Bytes& out) {
            uint32_t len = 0;
            bool ok = KxHmacFinal(ctx.get(), nullptr, &len) == KX_OK;
            out.resize(len);
            return ok && KxHmacFinal(ctx.get(), out.data(), &len) == KX_OK;
        });
}

// ---- self-tests ------------------------------------------------------------

struct Kat {
    uint32_t id;
    const char* expect;  // hex
};

// Digests of "abc" (RFC 1321, FIPS 180-4, FIPS 202, GB/T 32905, the
// RIPEMD-160 and Keccak submissions).
constexpr Kat kDigestKats[] = {
    {KX_HASH_MD5, "900150983cd24fb0d6963f7d28e17f72"},
    {KX_HASH_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {KX_HASH_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {KX_HASH_SHA384,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {KX_HASH_SHA512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {KX_HASH_SM3, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {KX_HASH_RIPEMD160, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {KX_HASH_SHA3_224, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
    {KX_HASH_SHA3_256, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {KX_HASH_SHA3_384,
     "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
    {KX_HASH_SHA3_512,
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e39340"
     "57340b4cf408d5a56592f8274eec53f0"},
    {KX_HASH_KECCAK224, "c30411768506ebe1c2871b1ee2e87d38df342317300a9b97a95ec6a8"},
    {KX_HASH_KECCAK256, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
    {KX_HASH_KECCAK384,
     "f7df1165f033337be098e7d288ad6a2f74409d7a60b49c36642218de161b1f99f8c681e4afaf31a34db29fb763e3c28e"},
    {KX_HASH_KECCAK512,
     "18587dc2ea106b9a1563e32b3312421ca164c7f1f07bc922a9c83d77cea3a1e5d0c69910739025372dc14ac964262937"
     "9540c17e2a65b19d77aa511a9d00bb96"},
};

// HMAC with key "Jefe" of "what do ya want for nothing?" (RFC 2202, 2286 and
// 4231 case 2; SM3 and the SHA-3 family with their 64-byte key block).
constexpr Kat kHmacKats[] = {
    {KX_HASH_MD5, "750c783e6ab0b503eaa86e310a5db738"},
    {KX_HASH_SHA1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {KX_HASH_SHA256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {KX_HASH_SHA384,
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {KX_HASH_SHA512,
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
     "caeab1a34d4a6b4b636e070a38bce737"},
    {KX_HASH_SM3, "2e87f1d16862e6d964b50a5200bf2b10b764faa9680a296a2405f24bec39f882"},
    {KX_HASH_RIPEMD160, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
    {KX_HASH_SHA3_224, "1dc704c42a14ec1901b1df12a131a2e4fff677a31d798e25388322b2"},
    {KX_HASH_SHA3_256, "86552f023f4badf37d62b635ddd6bd69f6a2e059fd80ef224d300c8037ffed80"},
    {KX_HASH_SHA3_384,
     "2678361831fcea46e4ec47803a51e77d5b1db5c91ee58d37e91f97b02b4f273c3d40419d47cae85f42367b50809cf191"},
    {KX_HASH_SHA3_512,
     "a0018e793728bf5f1ea8de532e9712809bb7fde68919bad90d5396ec4a98879d26b1fb6171fed18f76f5c53c208762e5"
     "b4156d6f6f75cb7b2fc9556ac9bb86b5"},
    {KX_HASH_KECCAK256, "e1a4faa1719e55d068a12f5e96331a23f72a8cccc80f41f101ce7c1defbab08a"},
};

// One-shot and byte-at-a-time digests of "abc" both match.
template <size_t I>
bool kat_digest() {
    const Kat& k = kDigestKats[I];
    uint8_t one[64], streamed[64];
    const uint8_t n = KxHashData(k.id, "abc", 3, one);
    if (n == 0 || to_hex(one, n) != k.expect) return false;
    kx::Holder<KX_HASH_CTX, KxHashRelease> ctx;
    return KxHashInit(ctx.out(), nullptr, k.id) == KX_OK && KxHashUpdate(ctx.get(), "a", 1) == KX_OK &&
           KxHashUpdate(ctx.get(), "b", 1) == KX_OK && KxHashUpdate(ctx.get(), "c", 1) == KX_OK &&
           KxHashFinal(ctx.get(), streamed) == KX_OK && to_hex(streamed, n) == k.expect;
}

// One-shot and incremental MACs both match.
template <size_t I>
bool kat_hmac() {
    const Kat& k = kHmacKats[I];
    static const char kData[] = "what do ya want for nothing?";
    const uint32_t dataLen = sizeof kData - 1;
    uint8_t mac[64];
    uint32_t len = sizeof mac;
    if (KxHmac(k.id, "Jefe", 4, kData, dataLen, mac, &len) != KX_OK || to_hex(mac, len) != k.expect)
        return false;
    kx::Holder<KX_HMAC_CTX, KxHmacRelease> ctx;
    len = sizeof mac;
    return KxHmacInit(k.id, nullptr, "Jefe", 4, ctx.out()) == KX_OK &&
           KxHmacUpdate(ctx.get(), kData, 10) == KX_OK &&
           KxHmacOperation(ctx.get(), kData + 10, dataLen - 10, mac, &len) == KX_OK &&
           to_hex(mac, len) == k.expect;
}

}  // namespace

KX_COMMAND(dgst, "dgst [-a ALG] FILE...   (default sm3; - is standard input)", run_dgst);
KX_COMMAND(hmac, "hmac -a ALG -k HEXKEY FILE...", run_hmac);

KX_SELFTEST(md5, 30, "MD5", kat_digest<0>);
KX_SELFTEST(sha1, 30, "SHA-1", kat_digest<1>);
KX_SELFTEST(sha256, 30, "SHA-256", kat_digest<2>);
KX_SELFTEST(sha384, 30, "SHA-384", kat_digest<3>);
KX_SELFTEST(sha512, 30, "SHA-512", kat_digest<4>);
KX_SELFTEST(sm3, 30, "SM3", kat_digest<5>);
KX_SELFTEST(ripemd160, 30, "RIPEMD-160", kat_digest<6>);
KX_SELFTEST(sha3_224, 30, "SHA3-224", kat_digest<7>);
KX_SELFTEST(sha3_256, 30, "SHA3-256", kat_digest<8>);
KX_SELFTEST(sha3_384, 30, "SHA3-384", kat_digest<9>);
KX_SELFTEST(sha3_512, 30, "SHA3-512", kat_digest<10>);
KX_SELFTEST(keccak224, 30, "Keccak-224", kat_digest<11>);
KX_SELFTEST(keccak256, 30, "Keccak-256", kat_digest<12>);
KX_SELFTEST(keccak384, 30, "Keccak-384", kat_digest<13>);
KX_SELFTEST(keccak512, 30, "Keccak-512", kat_digest<14>);

KX_SELFTEST(hmac_md5, 35, "HMAC-MD5", kat_hmac<0>);
KX_SELFTEST(hmac_sha1, 35, "HMAC-SHA-1", kat_hmac<1>);
KX_SELFTEST(hmac_sha256, 35, "HMAC-SHA-256", kat_hmac<2>);
KX_SELFTEST(hmac_sha384, 35, "HMAC-SHA-384", kat_hmac<3>);
KX_SELFTEST(hmac_sha512, 35, "HMAC-SHA-512", kat_hmac<4>);
KX_SELFTEST(hmac_sm3, 35, "HMAC-SM3", kat_hmac<5>);
KX_SELFTEST(hmac_ripemd160, 35, "HMAC-RIPEMD-160", kat_hmac<6>);
KX_SELFTEST(hmac_sha3_224, 35, "HMAC-SHA3-224", kat_hmac<7>);
KX_SELFTEST(hmac_sha3_256, 35, "HMAC-SHA3-256", kat_hmac<8>);
KX_SELFTEST(hmac_sha3_384, 35, "HMAC-SHA3-384", kat_hmac<9>);
KX_SELFTEST(hmac_sha3_512, 35, "HMAC-SHA3-512", kat_hmac<10>);
KX_SELFTEST(hmac_keccak256, 35, "HMAC-Keccak-256", kat_hmac<11>);

}  // namespace kxtool
