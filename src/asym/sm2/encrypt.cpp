// SM2 public-key encryption: one-shot in either layout, streaming with a
// caller-held state, and decryption of a stated or detected layout
// (KxSm2Enc, KxSm2EncWithMode, KxSm2EncEx, KxSm2Dec, KxSm2DecWithMode).
//
// The nonce k and the private key d only meet OpenSSL's constant-time
// scalar multiplications; C3 is compared in constant time, and a plaintext
// reaches the caller's buffer only after its C3 has matched.
#include <cstring>
#include <initializer_list>

#include "asym/sm2/sm2.h"
#include "internal/output.h"

namespace kx::sm2 {
namespace {

using asym::need;

// The recipient's public key, checked.
ossl::EcPoint recipient(ecc::Ctx& c, const uint8_t* xy) {
    ossl::EcPoint pb = ecc::new_point(c);
    if (!public_point(c, xy, pb.get())) fail(KX_ERR_INVALID_DATA);
    return pb;
}

// The nonce of attempt number `attempt`: the given k on the first attempt
// (false when it is out of range, or asked for again), else drawn
// uniformly from [1, n - 1].
bool next_nonce(ecc::Ctx& c, const uint8_t* k, int attempt, BIGNUM* out) {
    BN_set_flags(out, BN_FLG_CONSTTIME);
    if (k != nullptr) {
        if (attempt > 0) return false;
        asym::load(out, k, kLen);
        return !BN_is_zero(out) && BN_cmp(out, c.n.get()) < 0;
    }
    if (attempt == ecc::kMaxAttempts) fail(KX_ERR_OPERATION_FAILED);
    ossl::BnFrame f(c.bn.get());
    BIGNUM* nMinus1 = f.get();
    need(BN_sub(nMinus1, c.n.get(), BN_value_one()));
    ecc::random_scalar(c, out, nMinus1);
    return true;
}

// C1 = k G and z = x2 || y2 of k PB.
void ephemeral(ecc::Ctx& c, const EC_POINT* pb, const BIGNUM* k, uint8_t c1[kPoint], uint8_t z[kPoint]) {
    ossl::EcPoint p = ecc::new_point(c);
    ecc::mul_generator(c, p.get(), k);
    ecc::encode_point(c, p.get(), c1);
    need(EC_POINT_mul(c.group.get(), p.get(), nullptr, pb, k, c.bn.get()));
    ecc::encode_point(c, p.get(), z);
}

void xor_into(uint8_t* out, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] ^= in[i];
}

void load_hash(const KX_SM2_ENC_STATE& st, hash::Sm3::State& h) {
    h.count = uint64_t{st.hash.blockCount} * sizeof st.hash.block + st.hash.blockLen;
    std::memcpy(h.h, st.hash.v, sizeof h.h);
    std::memcpy(h.buf, st.hash.block, sizeof h.buf);
}

void store_hash(const hash::Sm3::State& h, KX_SM2_ENC_STATE& st) {
    st.hash.blockCount = static_cast<uint32_t>(h.count / sizeof st.hash.block);
    st.hash.blockLen = static_cast<uint32_t>(h.count % sizeof st.hash.block);
    std::memcpy(st.hash.v, h.h, sizeof st.hash.v);
    std::memcpy(st.hash.block, h.buf, sizeof st.hash.block);
}

}  // namespace

uint32_t encrypt(const uint8_t* xy, const uint8_t* msg, size_t len, uint32_t layout, const uint8_t* k,
                 uint8_t* out) {
    ecc::Owned c = curve();
    ossl::EcPoint pb = recipient(*c, xy);
    uint8_t* c2 = out + (layout == KX_SM2_C1C2C3 ? kPoint : kOverhead);
    uint8_t* c3 = layout == KX_SM2_C1C2C3 ? out + kPoint + len : out + kPoint;
    ossl::Bn nonce = ossl::new_secret_bn();
    Wiped<uint8_t[kPoint]> z;
    for (int attempt = 0;; ++attempt) {
        if (!next_nonce(*c, k, attempt, nonce.get())) return KX_ERR_INVALID_DATA;
        ephemeral(*c, pb.get(), nonce.get(), out, *z);
        if (!kdf(*z, 1, c2, len)) break;  // an all-zero key stream would reveal msg
    }
    xor_into(c2, msg, len);
    Sm3().update(*z, kLen).update(msg, len).update(*z + kLen, kLen).final(c3);
    return KX_OK;
}

uint32_t stream_check(const KX_SM2_ENC_STATE& st, size_t len) {
    if (st.started > 1 || st.hash.blockLen >= sizeof st.hash.block) return KX_ERR_INVALID_PARAMETER;
    // The chunk's KDF counters must not wrap around to ones already used.
    if (st.started == 1 && (st.ct == 0 || uint64_t{st.ct} + (len + kLen - 1) / kLen > (uint64_t{1} << 32)))
        return KX_ERR_INVALID_PARAMETER;
    return KX_OK;
}

uint32_t encrypt_stream(const uint8_t* xy, bool final, KX_SM2_ENC_STATE& st, const uint8_t* chunk, size_t len,
                        const uint8_t* k, uint8_t* out) {
    ecc::Owned c = curve();
    ossl::EcPoint pb = recipient(*c, xy);
    ossl::Bn nonce = ossl::new_secret_bn();
    Wiped<KX_SM2_ENC_STATE> w;
    Wiped<hash::Sm3::State> h;
    Wiped<uint8_t[kPoint]> z;
    uint8_t* c2 = out;
    for (int attempt = 0;; ++attempt) {
        *w = st;
        const bool fresh = w->started == 0;
        if (fresh) {
            if (!next_nonce(*c, k, attempt, nonce.get())) return KX_ERR_INVALID_DATA;
            ephemeral(*c, pb.get(), nonce.get(), out, *z);
            std::memcpy(w->x2, *z, kLen);
            std::memcpy(w->y2, *z + kLen, kLen);
            w->ct = 1;
            w->started = 1;
            hash::Sm3::init(*h);
            hash::Sm3::update(*h, w->x2, kLen);
            c2 = out + kPoint;
        } else {
            std::memcpy(*z, w->x2, kLen);
            std::memcpy(*z + kLen, w->y2, kLen);
            load_hash(*w, *h);
        }
        const bool zero = kdf(*z, w->ct, c2, len);
        // A message made of this one chunk is the whole key stream: draw
        // again as a one-shot encryption would. Later chunks cannot change
        // a C1 that is already out.
        if (!(final && fresh && len > 0 && zero)) break;
    }
    if (len > 0) {
        xor_into(c2, chunk, len);
        hash::Sm3::update(*h, chunk, len);
    }
    w->ct += static_cast<uint32_t>(len / kLen);
    if (final) {
        hash::Sm3::update(*h, w->y2, kLen);
        hash::Sm3::final(*h, c2 + len);
    }
    store_hash(*h, *w);
    st = *w;
    return KX_OK;
}

uint32_t decrypt(const uint8_t* d, const uint8_t* cipher, size_t len, uint32_t layout, uint8_t* out) {
    ecc::Owned c = curve();
    const size_t mlen = len - kOverhead;
    ossl::EcPoint c1 = ecc::new_point(*c), p = ecc::new_point(*c);
    if (!ecc::decode_point(*c, cipher, c1.get())) return KX_ERR_INVALID_DATA;
    ossl::Bn key = asym::number(d, kLen, true);
    need(EC_POINT_mul(c->group.get(), p.get(), nullptr, c1.get(), key.get(), c->bn.get()));
    if (EC_POINT_is_at_infinity(c->group.get(), p.get())) return KX_ERR_INVALID_DATA;
    Wiped<uint8_t[kPoint]> z;
    ecc::encode_point(*c, p.get(), *z);
    SecureBytes t(mlen), m(mlen);
    if (kdf(*z, 1, t.data(), mlen)) return KX_ERR_INVALID_DATA;
    // C1 and the key stream are the same in both layouts; only the places
    // of C3 and C2 differ.
    const std::initializer_list<uint32_t> stated = {layout}, detected = {KX_SM2_C1C3C2, KX_SM2_C1C2C3};
    for (uint32_t l : layout == 0 ? detected : stated) {
        const uint8_t* c3 = l == KX_SM2_C1C3C2 ? cipher + kPoint : cipher + len - kLen;
        const uint8_t* c2 = l == KX_SM2_C1C3C2 ? cipher + kOverhead : cipher + kPoint;
        for (size_t i = 0; i < mlen; ++i) m[i] = static_cast<uint8_t>(c2[i] ^ t[i]);
        uint8_t u[kLen];
        Sm3().update(*z, kLen).update(m.data(), mlen).update(*z + kLen, kLen).final(u);
        if (ct_equal(u, c3, kLen)) {
            std::memcpy(out, m.data(), mlen);
            return KX_OK;
        }
    }
    return KX_ERR_INVALID_DATA;
}

namespace {

bool valid_layout(uint32_t layout) { return layout == KX_SM2_C1C2C3 || layout == KX_SM2_C1C3C2; }

void join(const uint8_t* x, const uint8_t* y, uint8_t xy[kPoint]) {
    std::memcpy(xy, x, kLen);
    std::memcpy(xy + kLen, y, kLen);
}

}  // namespace

uint32_t encrypt_call(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen, uint8_t* out,
                      uint32_t* outLen, uint32_t layout) {
    if (!valid_layout(layout) || x == nullptr || y == nullptr || msg == nullptr || outLen == nullptr ||
        msgLen == 0)
        return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(out, outLen, size_t{msgLen} + kOverhead);
    if (!slot) return slot.rc;
    uint8_t xy[kPoint];
    join(x, y, xy);
    return encrypt(xy, msg, msgLen, layout, nullptr, slot.data);
}

uint32_t decrypt_call(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                      uint32_t* outLen, uint32_t layout) {
    if (d == nullptr || cipher == nullptr || outLen == nullptr || cipherLen <= kOverhead)
        return KX_ERR_INVALID_PARAMETER;
    // The length goes out on the query and on success; a decryption that
    // fails leaves the caller's capacity as it was.
    uint32_t len = *outLen;
    kx::out::Slot slot = kx::out::reserve(out, &len, cipherLen - kOverhead);
    if (!slot) {
        *outLen = len;
        return slot.rc;
    }
    const uint32_t rc = decrypt(d, cipher, cipherLen, layout, slot.data);
    if (rc == KX_OK) *outLen = len;
    return rc;
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxSm2Enc(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen,
                         uint8_t* out, uint32_t* outLen) {
    return guarded<Engine>([&] { return encrypt_call(x, y, msg, msgLen, out, outLen, KX_SM2_C1C3C2); });
}

KX_API uint32_t KxSm2EncWithMode(const uint8_t* x, const uint8_t* y, const uint8_t* msg, uint32_t msgLen,
                                 uint8_t* out, uint32_t* outLen, uint32_t layout) {
    return guarded<Engine>([&] { return encrypt_call(x, y, msg, msgLen, out, outLen, layout); });
}

KX_API uint32_t KxSm2EncEx(const uint8_t* x, const uint8_t* y, uint32_t final, KX_SM2_ENC_STATE* state,
                           const uint8_t* chunk, uint32_t chunkLen, uint8_t* out, uint32_t* outLen) {
    if (x == nullptr || y == nullptr || state == nullptr || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    if (final == 0 && (chunk == nullptr || chunkLen % 64 != 0)) return KX_ERR_INVALID_PARAMETER;
    if (chunk == nullptr && chunkLen != 0) return KX_ERR_INVALID_PARAMETER;
    const uint32_t rc = stream_check(*state, chunkLen);
    if (rc != KX_OK) return rc;
    const size_t need = size_t{chunkLen} + (state->started ? 0 : kPoint) + (final ? kLen : 0);
    kx::out::Slot slot = kx::out::reserve(out, outLen, need);
    if (!slot) return slot.rc;
    uint8_t xy[kPoint];
    join(x, y, xy);
    return guarded<Engine>(
        [&] { return encrypt_stream(xy, final != 0, *state, chunk, chunkLen, nullptr, slot.data); });
}

KX_API uint32_t KxSm2Dec(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                         uint32_t* outLen) {
    return guarded<Engine>([&] { return decrypt_call(d, cipher, cipherLen, out, outLen, 0); });
}

KX_API uint32_t KxSm2DecWithMode(const uint8_t* d, const uint8_t* cipher, uint32_t cipherLen, uint8_t* out,
                                 uint32_t* outLen, uint32_t layout) {
    if (!valid_layout(layout)) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return decrypt_call(d, cipher, cipherLen, out, outLen, layout); });
}
