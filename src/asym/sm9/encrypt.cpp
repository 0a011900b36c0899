// SM9 public-key encryption (KDF stream cipher or SM4) and key
// encapsulation.
#include <kxcommon/sm9.h>

#include <algorithm>
#include <climits>

#include "asym/sm9/scheme.h"
#include "internal/output.h"
#include "internal/verdict.h"
#include "symm/engines.h"

namespace kx::sm9 {
namespace {

constexpr size_t kC3Offset = kG1Bytes;  // C1 ‖ C3 ‖ C2
// C1 takes bytes 0 to 63, the 32-byte SM3 digest C3 bytes 64 to 95, and C2 starts at 96. A 20-byte
// message therefore gives 116 bytes.
constexpr size_t kC2Offset = kG1Bytes + kDigest;
constexpr size_t kSm4Block = 16;

// The cipher arguments of an encryption or decryption with a C2 of n bytes.
struct Mode {
    bool block = false;  // SM4 (whole blocks, key K1[0..16), a null iv is zeros), else the KDF stream
    bool cbc = false;
    size_t k1 = 0;  // bytes of K1 (the stream: n)
    size_t k2 = 0;  // bytes of K2, the MAC key
};

// Encryption and decryption both call this before any curve work, with n the length of C2. No
// padding is added, so n is also the message length, and both sides arrive at the same split of K
// into K1 and K2.
uint32_t check_mode(int32_t cipherType, int32_t cbc, int32_t k1Len, int32_t k2Len, size_t n, Mode& mode) {
    if (cipherType == 1) return KX_SM9_ERR_CIPHER_TYPE;  // a cipher this library does not have
    if (k2Len < 0 || k2Len > KX_SM9_MAX_KEY_LEN) return KX_SM9_ERR_ARGUMENT;
    // Once 1 is refused, every value other than KX_SM9_CIPHER_STREAM selects SM4.
    mode.block = cipherType != KX_SM9_CIPHER_STREAM;
    // The CBC flag is dropped for the stream cipher, which also keeps the zero prefix out of its
    // MAC.
    mode.cbc = mode.block && cbc != 0;
    mode.k2 = static_cast<size_t>(k2Len);
    if (!mode.block) {
        // The stream needs one key byte for each message byte, so k1Len is ignored here.
        mode.k1 = n;
        return KX_SM9_OK;
    }
    // Whole blocks are required because nothing pads the message: 32 bytes pass, 20 are refused,
    // and an empty message passes.
    if (n % kSm4Block != 0) return KX_SM9_ERR_BLOCK_LENGTH;
    // the SM4 key is the first 16 bytes of K1
    if (k1Len < static_cast<int32_t>(kSm4Block) || k1Len > KX_SM9_MAX_KEY_LEN) return KX_SM9_ERR_ARGUMENT;
    // K1 is derived at its full length even though SM4 reads only 16 bytes of it. With k1Len 32,
    // K2 starts at byte 32 of K, so both sides must use the same k1Len to get the same MAC key.
    mode.k1 = static_cast<size_t>(k1Len);
    return KX_SM9_OK;
}

// C3 = SM3(C2 ‖ K2), with sixteen zero bytes in front for CBC.
void mac(const Mode& mode, Bytes c2, Bytes k2, uint8_t out[kDigest]) {
    static constexpr uint8_t kZeros[kSm4Block] = {};
    // The prefix makes the tag depend on the mode: the same C2 and K2 give different tags with and
    // without CBC.
    hash::sm3_digest({Bytes(kZeros, mode.cbc ? kSm4Block : 0), c2, k2}, out);
}

// K = KDF(C ‖ w ‖ ID, k1 + k2); false when a non-empty K1 is all zero.
bool derive(const uint8_t c[kG1Bytes], const Fq12& w, std::string_view id, SecureBytes& k, size_t k1) {
    GtBytes wb(w);
    hash::sm3_kdf({Bytes(c, kG1Bytes), wb.bytes(), as_bytes(id)}, k);
    return k1 == 0 || !declassify(all_zero(k.data(), k1));
}

// C = r·QB and w = e(Ppub-e, P2)^r for the random r.
uint32_t mask(uint32_t hid, const uint8_t ppubE[64], std::string_view id, const uint8_t r[kScalarBytes],
              uint8_t c[kG1Bytes], Fq12& w) {
    Wiped<Fn> rr;
    if (!read_scalar(r, *rr)) return KX_SM9_ERR_ARGUMENT;
    G1Affine ppub = g1_from_bytes(ppubE);
    masked_point(ppub, id, hid, *rr, c);
    return masked_pairing(ppub, *rr, w);
}

}  // namespace

uint32_t encrypt_core(uint32_t hid, const uint8_t ppubE[64], const char* id, const uint8_t* msg,
                      int32_t msgLen, int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len,
                      int32_t k2Len, const uint8_t r[kScalarBytes], uint8_t* cipher, int32_t* cLen) {
    std::string_view who;
    Bytes m;
    // The bound keeps the total length within int32_t: the longest message is 2147483647 - 96 =
    // 2147483551 bytes.
    if (ppubE == nullptr || r == nullptr || cipher == nullptr || cLen == nullptr || !identity(id, who) ||
        !message(msg, msgLen, m) || msgLen > INT32_MAX - static_cast<int32_t>(kC2Offset))
        return KX_SM9_ERR_ARGUMENT;
    Mode mode;
    if (uint32_t rc = check_mode(cipherType, cbc, k1Len, k2Len, m.size(), mode)) return rc;
    Wiped<Fq12> w;
    // C1 is written to cipher before the message is encrypted, so a later failure leaves it there
    // while *cLen is unchanged.
    if (uint32_t rc = mask(hid, ppubE, who, r, cipher, *w)) return rc;
    SecureBytes k(mode.k1 + mode.k2);
    if (!derive(cipher, *w, who, k, mode.k1)) return KX_SM9_ERR_KDF_ZERO;
    uint8_t* c2 = cipher + kC2Offset;
    if (mode.block) {
        symm::sm4_crypt(k.data(), mode.cbc, true, iv, m.data(), c2, m.size());
    } else {
        for (size_t i = 0; i < m.size(); ++i) c2[i] = m[i] ^ k[i];
    }
    // The MAC covers the ciphertext, so it has to follow the encryption. Its key starts right
    // after K1.
    mac(mode, Bytes(c2, m.size()), Bytes(k.data() + mode.k1, mode.k2), cipher + kC3Offset);
    kx::out::report(cLen, m.size() + kC2Offset);
    return KX_SM9_OK;
}

uint32_t encap_core(uint32_t hid, const uint8_t ppubE[64], const char* id, int32_t kLen,
                    const uint8_t r[kScalarBytes], uint8_t capsule[64], uint8_t* K) {
    std::string_view who;
    if (ppubE == nullptr || r == nullptr || capsule == nullptr || K == nullptr || kLen <= 0 ||
        !identity(id, who))
        return KX_SM9_ERR_ARGUMENT;
    Wiped<Fq12> w;
    if (uint32_t rc = mask(hid, ppubE, who, r, capsule, *w)) return rc;
    SecureBytes k(static_cast<size_t>(kLen));
    // The whole key counts as K1 here, so the zero test covers every byte and there is no MAC key.
    if (!derive(capsule, *w, who, k, k.size())) return KX_SM9_ERR_KDF_ZERO;
    std::copy(k.begin(), k.end(), K);
    return KX_SM9_OK;
}

}  // namespace kx::sm9

using namespace kx::sm9;

KX_API uint32_t KxSM9Enc(uint32_t hid, const uint8_t ppubE[64], const char* id, const uint8_t* msg,
                         int32_t msgLen, int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len,
                         int32_t k2Len, uint8_t* cipher, int32_t* cLen) {
    return guarded_secret([&] {
        // Each attempt runs the whole core with the scalar it is handed, rewriting C1 from the
        // start, because K depends on r.
        return redraw_while_key_zero(random_scalar, [&](const uint8_t* r) {
            return encrypt_core(hid, ppubE, id, msg, msgLen, cipherType, cbc, iv, k1Len, k2Len, r, cipher,
                                cLen);
        });
    });
}

KX_API uint32_t KxSM9Dec(const uint8_t de[128], const char* id, const uint8_t* cipher, int32_t cLen,
                         int32_t cipherType, int32_t cbc, const uint8_t* iv, int32_t k1Len, int32_t k2Len,
                         uint8_t* msg, int32_t* msgLen) {
    std::string_view who;
    if (de == nullptr || cipher == nullptr || msgLen == nullptr || !identity(id, who) ||
        cLen < static_cast<int32_t>(kC2Offset))
        return KX_SM9_ERR_ARGUMENT;
    const size_t n = static_cast<size_t>(cLen) - kC2Offset;
    // A ciphertext of exactly 96 bytes carries an empty message, and only then may msg be null.
    if (msg == nullptr && n != 0) return KX_SM9_ERR_ARGUMENT;
    Mode mode;
    if (uint32_t rc = check_mode(cipherType, cbc, k1Len, k2Len, n, mode)) return rc;
    return guarded_secret([&] {
        G1Affine c1;
        // C1 comes from the sender, so its range and curve equation are checked before it meets
        // the private key. The key de itself is decoded without such checks.
        if (!from_bytes_checked(cipher, c1)) return KX_SM9_ERR_C1_POINT;
        kx::Wiped<Fq12> w;
        if (uint32_t rc = pairing(c1, g2_from_bytes(de), *w)) return rc;
        kx::SecureBytes k(mode.k1 + mode.k2);
        // The identity enters the KDF, so it must match the one used for encryption, or the keys
        // differ and the C3 comparison fails.
        if (!derive(cipher, *w, who, k, mode.k1)) return KX_SM9_ERR_KDF_ZERO;
        const uint8_t* c2 = cipher + kC2Offset;
        uint8_t u[kDigest];
        mac(mode, Bytes(c2, n), Bytes(k.data() + mode.k1, mode.k2), u);
        // The tag is compared before anything is decrypted, so a mismatch leaves msg and *msgLen
        // untouched.
        if (!kx::declassify(kx::ct_equal(u, cipher + kC3Offset, kDigest))) return KX_SM9_ERR_C3;
        if (mode.block) {
            kx::symm::sm4_crypt(k.data(), mode.cbc, false, iv, c2, msg, n);
        } else {
            for (size_t i = 0; i < n; ++i) msg[i] = c2[i] ^ k[i];
        }
        kx::out::report(msgLen, n);
        return KX_SM9_OK;
    });
}

KX_API uint32_t KxSM9KeyEncap(uint32_t hid, const uint8_t ppubE[64], const char* id, int32_t kLen,
                              uint8_t capsule[64], uint8_t* K) {
    return guarded_secret([&] {
        return redraw_while_key_zero(
            random_scalar, [&](const uint8_t* r) { return encap_core(hid, ppubE, id, kLen, r, capsule, K); });
    });
}

KX_API uint32_t KxSM9KeyDecap(const char* id, const uint8_t de[128], const uint8_t capsule[64], int32_t kLen,
                              uint8_t* K) {
    std::string_view who;
    if (de == nullptr || capsule == nullptr || K == nullptr || kLen <= 0 || !identity(id, who))
        return KX_SM9_ERR_ARGUMENT;
    return guarded_secret([&] {
        G1Affine c;
        // The same point check as in KxSM9Dec, but reported under a different error code.
        if (!from_bytes_checked(capsule, c)) return KX_SM9_ERR_PEER_POINT;
        kx::Wiped<Fq12> w;
        if (uint32_t rc = pairing(c, g2_from_bytes(de), *w)) return rc;
        kx::SecureBytes k(static_cast<size_t>(kLen));
        // No tag accompanies a capsule. A valid point with the wrong id or de still returns
        // KX_SM9_OK with a different key, so a mismatch shows only when the key is used.
        if (!derive(capsule, *w, who, k, k.size())) return KX_SM9_ERR_KDF_ZERO;
        std::copy(k.begin(), k.end(), K);
        return KX_SM9_OK;
    });
}
