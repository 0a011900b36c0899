// The algorithm registry: sizes per identifier and the DigestInfo prefixes.
#include <kxcommon/hash.h>

#include "hash/engine.h"

namespace kx::hash {
namespace {

// Indexed by id - KX_HASH_MD5; KX_HASH_RAW is kept apart.
constexpr Info kInfos[] = {
    {KX_HASH_MD5, Kind::kMd5, 0, 64, 16, 16, true},
    {KX_HASH_SHA1, Kind::kSha1, 0, 64, 20, 20, true},
    {KX_HASH_SHA256, Kind::kSha256, 0, 64, 32, 32, true},
    {KX_HASH_SHA384, Kind::kSha384, 0, 128, 64, 48, true},
    {KX_HASH_SHA512, Kind::kSha512, 0, 128, 64, 64, true},
    {KX_HASH_SM3, Kind::kSm3, 0, 64, 32, 32, true},
    {KX_HASH_MD5_SHA1, Kind::kMd5Sha1, 0, 64, 36, 36, true},
    {KX_HASH_RIPEMD160, Kind::kRipemd160, 0, 64, 20, 20, true},
    // The sponges report a block size of 64 (not their rate): HMAC keys use it.
    {KX_HASH_SHA3_224, Kind::kSponge, 0x06, 64, 200, 28, true},
    {KX_HASH_SHA3_256, Kind::kSponge, 0x06, 64, 200, 32, true},
    {KX_HASH_SHA3_384, Kind::kSponge, 0x06, 64, 200, 48, true},
    {KX_HASH_SHA3_512, Kind::kSponge, 0x06, 64, 200, 64, true},
    {KX_HASH_KECCAK224, Kind::kSponge, 0x01, 64, 200, 28, false},
    {KX_HASH_KECCAK256, Kind::kSponge, 0x01, 64, 200, 32, true},
    {KX_HASH_KECCAK384, Kind::kSponge, 0x01, 64, 200, 48, false},
    {KX_HASH_KECCAK512, Kind::kSponge, 0x01, 64, 200, 64, false},
};
constexpr Info kRaw = {KX_HASH_RAW, Kind::kRaw, 0, 64, 0, 0, true};

static_assert(kInfos[KX_HASH_KECCAK512 - KX_HASH_MD5].id == KX_HASH_KECCAK512);

// RFC 8017, section 9.2, note 1: DigestInfo up to the OCTET STRING header.
constexpr uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                  0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

}  // namespace

const Info* find_info(uint32_t id) noexcept {
    if (id == KX_HASH_RAW) return &kRaw;
    if (id < KX_HASH_MD5 || id > KX_HASH_KECCAK512) return nullptr;
    return &kInfos[id - KX_HASH_MD5];
}

OidPrefix digest_info_prefix(uint32_t id) noexcept {
    switch (id) {
        case KX_HASH_MD5:
            return {kMd5Prefix, sizeof kMd5Prefix};
        case KX_HASH_SHA1:
            return {kSha1Prefix, sizeof kSha1Prefix};
        case KX_HASH_SHA256:
            return {kSha256Prefix, sizeof kSha256Prefix};
        case KX_HASH_SHA384:
            return {kSha384Prefix, sizeof kSha384Prefix};
        case KX_HASH_SHA512:
            return {kSha512Prefix, sizeof kSha512Prefix};
        default:
            return {nullptr, 0};
    }
}

}  // namespace kx::hash
