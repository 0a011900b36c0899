// The cipher registry, the one-shot ECB/CBC operations and the table of
// host-supplied ciphers.
#include <kxcommon/symm.h>

#include <atomic>

#include "internal/output.h"
#include "symm/engines.h"

namespace {

// Runs one-shot ECB and CBC operations for a fixed list of ciphers. The public encrypt and decrypt
// functions fix mode and direction and leave the rest to one_shot, which looks the id up in
// kRegistry, checks the arguments, reserves the output and calls the matching engine. KX_SYMM_EXT1
// and KX_SYMM_EXT2 go to a host callback held in g_extern instead, so KxSymmSetExternImpl has to
// come before their first use.
struct Entry {
    uint32_t id;
    uint32_t block;
    uint32_t key;
};

// Each row is id, block size and key size, both in bytes. Callers pass no key length, so the key
// size here decides how many key bytes the engines are told to use. A block size of 1 lets RC4
// take any nonzero length.
constexpr Entry kRegistry[] = {
    {KX_SYMM_DES, 8, 8},      {KX_SYMM_3DES_2KEY, 8, 16}, {KX_SYMM_3DES_3KEY, 8, 24},
    {KX_SYMM_AES128, 16, 16}, {KX_SYMM_AES192, 16, 24},   {KX_SYMM_AES256, 16, 32},
    {KX_SYMM_EXT1, 16, 16},   {KX_SYMM_EXT2, 16, 16},     {KX_SYMM_SM4, 16, 16},
    {KX_SYMM_RC4, 1, 16},     {KX_SYMM_RC4_40, 1, 5},     {KX_SYMM_RC2_128, 8, 16},
    {KX_SYMM_RC2_64, 8, 8},   {KX_SYMM_RC2_40, 8, 5},
};

// Returns a pointer into the constant table, valid for the life of the program, or null for an
// unknown id.
const Entry* find(uint32_t id) noexcept {
    for (const Entry& e : kRegistry)
        if (e.id == id) return &e;
    return nullptr;
}

// The host cipher table: written by KxSymmSetExternImpl before use, read by
// every call on KX_SYMM_EXT1/EXT2. Atomics keep a late registration from
// being a data race; a pair read during re-registration may mix old and new.
struct ExternEntry {
    std::atomic<uint32_t> flags{0};
    std::atomic<KX_SYMM_EXTERN_FN> fn{nullptr};
};
ExternEntry g_extern[2];

// Every id other than KX_SYMM_EXT1 lands on the second entry, so callers must have narrowed the id
// to the two external ones first.
ExternEntry& extern_entry(uint32_t id) noexcept { return g_extern[id == KX_SYMM_EXT1 ? 0 : 1]; }

// The callback answers for its own output: it gets the caller's capacity and
// its length is stored.
uint32_t call_extern(uint32_t id, bool cbc, bool encrypt, const uint8_t* key, const uint8_t* iv,
                     const uint8_t* in, uint32_t len, const kx::out::Slot& slot) noexcept {
    ExternEntry& e = extern_entry(id);
    // The acquire load pairs with the release store in KxSymmSetExternImpl: once the callback is
    // seen, the flags stored before it are visible too, which is why the flags load below can be
    // relaxed.
    const KX_SYMM_EXTERN_FN fn = e.fn.load(std::memory_order_acquire);
    if (fn == nullptr) return KX_ERR_NOT_SUPPORTED;
    if (cbc && (e.flags.load(std::memory_order_relaxed) & KX_SYMM_EXTERN_CBC) == 0)
        return KX_ERR_NOT_SUPPORTED;
    // Goes in as the capacity and comes back as the length produced. A callback that leaves it
    // untouched thereby reports a full buffer.
    uint32_t written = slot.capacity;
    const uint32_t rc =
        fn(id, cbc ? 1 : 0, encrypt ? 1 : 0, key, cbc ? iv : nullptr, in, len, slot.data, &written);
    // A callback that claims more than the buffer holds would make the
    // caller read past it: such a result is refused.
    if (written > slot.capacity) return rc == KX_OK ? KX_ERR_INVALID_DATA : rc;
    // Also reached when the callback fails, so a length that fits is recorded whatever rc says.
    slot.written(written);
    return rc;
}

uint32_t one_shot(uint32_t id, bool cbc, bool encrypt, const void* keyArg, const void* ivArg,
                  const void* input, uint32_t inputLen, void* output, uint32_t* outputLenInOut) noexcept {
    const Entry* e = find(id);
    if (e == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (keyArg == nullptr || input == nullptr || outputLenInOut == nullptr || inputLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    // No padding is added or removed here: 20 bytes are refused for AES, whose block is 16, while
    // 32 pass.
    if (inputLen % e->block != 0) return KX_ERR_INVALID_LENGTH;
    // Output is as long as the input, so inputLen is the size to reserve. If that fails, the
    // slot's own code is returned before a cipher runs.
    kx::out::Slot slot = kx::out::reserve(output, outputLenInOut, inputLen);
    if (!slot) return slot.rc;

    const auto* key = static_cast<const uint8_t*>(keyArg);
    const auto* iv = static_cast<const uint8_t*>(ivArg);
    const auto* in = static_cast<const uint8_t*>(input);
    uint8_t* out = slot.data;
    using namespace kx::symm;
    switch (id) {
        case KX_SYMM_EXT1:
        case KX_SYMM_EXT2:
            return call_extern(id, cbc, encrypt, key, iv, in, inputLen, slot);
        case KX_SYMM_RC4:
            // RC4 has no chaining, so the CBC functions take it only with a null IV and then give
            // the same result as the ECB ones. The direction is not passed on, because XOR with
            // the same keystream undoes itself.
            if (cbc && iv != nullptr) return KX_SYMM_RC4_IV_REFUSED;
            rc4_crypt(key, e->key, in, out, inputLen);
            break;
        case KX_SYMM_RC2_128:
        case KX_SYMM_RC2_64:
        case KX_SYMM_RC2_40:
            // The key length goes in twice, in bytes and in bits: 5 and 40 for KX_SYMM_RC2_40.
            rc2_crypt(key, e->key, 8 * e->key, cbc, encrypt, iv, in, out, inputLen);
            break;
        case KX_SYMM_DES:
        case KX_SYMM_3DES_2KEY:
        case KX_SYMM_3DES_3KEY:
            des_crypt(key, e->key, cbc, encrypt, iv, in, out, inputLen);
            break;
        case KX_SYMM_AES128:
        case KX_SYMM_AES192:
        case KX_SYMM_AES256:
            aes_crypt(AesImpl::Auto, key, e->key, cbc, encrypt, iv, in, out, inputLen);
            break;
        case KX_SYMM_SM4:
            sm4_crypt(key, cbc, encrypt, iv, in, out, inputLen);
            break;
        default:  // KX_SYMM_RC4_40: listed, but no operation accepts it
            return KX_ERR_INVALID_PARAMETER;
    }
    return KX_OK;
}

}  // namespace

// Either output pointer may be null if that size is not wanted. An unknown id leaves both
// untouched.
KX_API uint32_t KxSymmGetInfo(uint32_t symmId, uint32_t* blockSizeOut, uint32_t* keySizeOut) {
    const Entry* e = find(symmId);
    if (e == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (blockSizeOut != nullptr) *blockSizeOut = e->block;
    if (keySizeOut != nullptr) *keySizeOut = e->key;
    return KX_OK;
}

KX_API uint32_t KxSymmEncEcb(uint32_t symmId, const void* key, const void* input, uint32_t inputLen,
                             void* output, uint32_t* outputLenInOut) {
    return one_shot(symmId, false, true, key, nullptr, input, inputLen, output, outputLenInOut);
}

KX_API uint32_t KxSymmDecEcb(uint32_t symmId, const void* key, const void* input, uint32_t inputLen,
                             void* output, uint32_t* outputLenInOut) {
    return one_shot(symmId, false, false, key, nullptr, input, inputLen, output, outputLenInOut);
}

// The IV is passed on without a null check in one_shot, apart from RC4, which refuses one that is
// present.
KX_API uint32_t KxSymmEncCbc(uint32_t symmId, const void* key, const void* iv, const void* input,
                             uint32_t inputLen, void* output, uint32_t* outputLenInOut) {
    return one_shot(symmId, true, true, key, iv, input, inputLen, output, outputLenInOut);
}

KX_API uint32_t KxSymmDecCbc(uint32_t symmId, const void* key, const void* iv, const void* input,
                             uint32_t inputLen, void* output, uint32_t* outputLenInOut) {
    return one_shot(symmId, true, false, key, iv, input, inputLen, output, outputLenInOut);
}

KX_API uint32_t KxSymmSetExternImpl(uint32_t symmId, uint32_t flags, KX_SYMM_EXTERN_FN callback) {
    if (symmId != KX_SYMM_EXT1 && symmId != KX_SYMM_EXT2) return KX_ERR_INVALID_PARAMETER;
    ExternEntry& e = extern_entry(symmId);
    e.flags.store(flags, std::memory_order_relaxed);
    // Stored last so that a reader who sees this callback does not miss its flags. A null callback
    // unregisters the cipher, and later calls on it get KX_ERR_NOT_SUPPORTED.
    e.fn.store(callback, std::memory_order_release);
    return KX_OK;
}
