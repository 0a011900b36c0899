// Z values, KxSm3Hash, SM2 signatures and their interoperation with
// OpenSSL's SM2 (EVP_DigestSign / EVP_DigestVerify with SM3 and the default
// distinguishing identity).
#include "sm2_test.h"

namespace {

using kxt::Bytes;

// Checks the chain behind an SM2 signature: Z comes from the identity and public key, the digest e
// from Z and the message, and r and s from e. OpenSSL acts as the peer in both directions,
// verifying signatures made here and signing for verification here. Signatures are handled here as
// raw r || s of 64 bytes, so the helpers convert to and from DER at that border. Each test
// generates its own key pair.
constexpr char kDefaultId[] = "1234567812345678";

// The SM2 curve order n.
const Bytes kOrder = kxt::unhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");

Bytes z_of(const char* id, const sm2t::Pair& p) {
    Bytes z(32);
    EXPECT_EQ(KX_OK, KxSm2GetZa(id, p.x.data(), p.y.data(), z.data()));
    return z;
}

// An OpenSSL SM2 signing or verification context over SM3 with the
// distinguishing identity id.
kx::ossl::MdCtx openssl_md_ctx(EVP_PKEY* key, bool sign, const char* id) {
    kx::ossl::MdCtx md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    EXPECT_EQ(1, sign ? EVP_DigestSignInit(md.get(), &pctx, EVP_sm3(), nullptr, key)
                      : EVP_DigestVerifyInit(md.get(), &pctx, EVP_sm3(), nullptr, key));
    // The identity can be set only after Init has supplied pctx, and has to be there before the
    // message, because Z is hashed in front of it.
    EXPECT_EQ(1, EVP_PKEY_CTX_set1_id(pctx, id, std::strlen(id)));
    return md;
}

bool openssl_verify_msg(const sm2t::Pair& p, const Bytes& msg, const Bytes& raw,
                        const char* id = kDefaultId) {
    kx::ossl::Pkey key = p.openssl(false);
    kx::ossl::MdCtx md = openssl_md_ctx(key.get(), false, id);
    const Bytes der = kxt::peer::der_signature(raw);
    // Only 1 counts as verified; 0 and negative error codes both become false.
    return EVP_DigestVerify(md.get(), der.data(), der.size(), msg.data(), msg.size()) == 1;
}

Bytes openssl_sign_msg(const sm2t::Pair& p, const Bytes& msg) {
    kx::ossl::Pkey key = p.openssl(true);
    kx::ossl::MdCtx md = openssl_md_ctx(key.get(), true, kDefaultId);
    // Two 32-byte integers take at most 72 bytes in DER, 2 + 2 * (2 + 33), so 80 is enough. The
    // real length varies with leading bits, hence the resize.
    Bytes der(80);
    size_t len = der.size();
    EXPECT_EQ(1, EVP_DigestSign(md.get(), der.data(), &len, msg.data(), msg.size()));
    der.resize(len);
    return kxt::peer::raw_signature(der, 32);
}

TEST(Sm2Z, DefaultIdentity) {
    const sm2t::Pair p = sm2t::generate();
    const Bytes z = z_of(kDefaultId, p);
    // Null and the empty string both stand for the default identity, while one changed digit gives
    // another Z.
    EXPECT_EQ(z, z_of(nullptr, p));
    EXPECT_EQ(z, z_of("", p));
    EXPECT_NE(z, z_of("1234567812345679", p));
    // ENTL holds the identity's bit length in 16 bits: 8191 bytes at most.
    const std::string longest(8191, 'a'), tooLong(8192, 'a');
    Bytes out(32);
    // 8191 * 8 = 65528 still fits in 16 bits; 8192 * 8 = 65536 does not.
    EXPECT_EQ(KX_OK, KxSm2GetZa(longest.c_str(), p.x.data(), p.y.data(), out.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2GetZa(tooLong.c_str(), p.x.data(), p.y.data(), out.data()));
}

TEST(Sm2Z, Refusals) {
    const sm2t::Pair p = sm2t::generate();
    Bytes y1 = p.y, out(32, 0xEE);
    y1[31] ^= 1;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2GetZa(nullptr, p.x.data(), y1.data(), out.data()));
    // A refused point leaves the output as it was.
    EXPECT_EQ(Bytes(32, 0xEE), out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2GetZa(nullptr, nullptr, p.y.data(), out.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2GetZa(nullptr, p.x.data(), nullptr, out.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2GetZa(nullptr, p.x.data(), p.y.data(), nullptr));
}

TEST(Sm3Hash, WithAndWithoutZ) {
    const sm2t::Pair p = sm2t::generate();
    const KX_ASYM_KEY key = p.record();
    const Bytes msg = kxt::bytes_of("abc");
    const uint32_t len = 3;
    Bytes out(32), plain(32);
    ASSERT_EQ(32, KxHashData(KX_HASH_SM3, msg.data(), len, plain.data()));
    ASSERT_EQ(32, KxSm3Hash(1, &key, msg.data(), len, out.data()));
    EXPECT_EQ(kxt::peer::digest("SM3", sm2t::cat({z_of(nullptr, p), msg})), out);
    // Only the value 1 puts Z in front. Other values, including non-zero ones, hash the message
    // alone, and the key may then be null.
    for (uint32_t withZ : {0u, 2u, 0xFFFFFFFFu}) {
        ASSERT_EQ(32, KxSm3Hash(withZ, nullptr, msg.data(), len, out.data()));
        EXPECT_EQ(plain, out);
    }

    // Each copy spoils one thing: the key type, the key length or the point. All fail with 0,
    // since the return value is otherwise the digest length.
    KX_ASYM_KEY rsa = key, shortKey = key, badPoint = key;
    rsa.type = KX_ASYM_RSA;
    shortKey.keyLen = 31;
    badPoint.sm2.y[0] ^= 1;
    for (const KX_ASYM_KEY* k :
         std::initializer_list<const KX_ASYM_KEY*>{&rsa, &shortKey, &badPoint, nullptr})
        EXPECT_EQ(0, KxSm3Hash(1, k, msg.data(), len, out.data()));
    EXPECT_EQ(0, KxSm3Hash(1, &key, nullptr, len, out.data()));
    EXPECT_EQ(0, KxSm3Hash(1, &key, msg.data(), 0, out.data()));
    EXPECT_EQ(0, KxSm3Hash(0, &key, msg.data(), len, nullptr));
}

TEST(Sm2Sign, InteropWithOpenSsl) {
    kxt::Rng rng;
    for (size_t len : {1, 14, 64, 1000}) {
        SCOPED_TRACE(len);
        const sm2t::Pair p = sm2t::generate();
        const Bytes msg = rng.bytes(len);
        Bytes sig(64);
        int32_t sigLen = 0;
        ASSERT_EQ(KX_OK,
                  KxSm2SignMsg(p.d.data(), msg.data(), static_cast<uint32_t>(len), sig.data(), &sigLen));
        EXPECT_EQ(64, sigLen);
        EXPECT_TRUE(openssl_verify_msg(p, msg, sig));
        // The identity enters the digest through Z, so the same signature fails under another one.
        EXPECT_FALSE(openssl_verify_msg(p, msg, sig, "another identity"));

        const Bytes theirs = openssl_sign_msg(p, msg);
        Bytes e(32);
        const KX_ASYM_KEY key = p.record(false);
        // KxSm2Verify takes a finished digest, so e is computed first; the public record is enough
        // for that.
        ASSERT_EQ(32, KxSm3Hash(1, &key, msg.data(), static_cast<uint32_t>(len), e.data()));
        EXPECT_EQ(KX_OK, KxSm2Verify(p.x.data(), p.y.data(), e.data(), theirs.data(), theirs.data() + 32));
        e[0] ^= 1;
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxSm2Verify(p.x.data(), p.y.data(), e.data(), theirs.data(), theirs.data() + 32));
    }
}

TEST(Sm2Sign, PreparedValue) {
    kxt::Rng rng;
    const sm2t::Pair p = sm2t::generate();
    const Bytes e = rng.bytes(32);
    Bytes r(32), s(32);
    ASSERT_EQ(KX_OK, KxSm2Sign(p.d.data(), e.data(), r.data(), s.data()));
    EXPECT_EQ(KX_OK, KxSm2Verify(p.x.data(), p.y.data(), e.data(), r.data(), s.data()));
    kx::ossl::Pkey key = p.openssl(false);
    // e is random bytes rather than a message digest: KxSm2Sign and the peer both take the 32
    // bytes as given.
    EXPECT_TRUE(kxt::peer::openssl_verify(key.get(), e, sm2t::cat({r, s})));

    // r or s out of [1, n - 1]; a point off the curve.
    const Bytes zero(32);
    // Out-of-range r or s count as a failed verification, while the point off the curve further
    // down is an invalid parameter. The Z and encryption calls report such a point as invalid
    // data.
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxSm2Verify(p.x.data(), p.y.data(), e.data(), zero.data(), s.data()));
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxSm2Verify(p.x.data(), p.y.data(), e.data(), r.data(), kOrder.data()));
    Bytes y1 = p.y;
    y1[5] ^= 0x10;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2Verify(p.x.data(), y1.data(), e.data(), r.data(), s.data()));
}

TEST(Sm2Sign, Refusals) {
    const sm2t::Pair p = sm2t::generate();
    const Bytes e(32, 7), zero(32);
    Bytes r(32), s(32), sig(64);
    int32_t sigLen = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2Sign(nullptr, e.data(), r.data(), s.data()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2Sign(p.d.data(), e.data(), r.data(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2SignMsg(p.d.data(), e.data(), 0, sig.data(), &sigLen));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2SignMsg(p.d.data(), e.data(), 32, sig.data(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2Verify(p.x.data(), p.y.data(), e.data(), nullptr, s.data()));
    // d = 0 and d = n - 1 (1 + d has no inverse) cannot sign; d = 0 has no public key.
    Bytes nMinus1 = kOrder;
    // The last byte of n is 0x23, so subtracting 1 needs no borrow from the byte before.
    nMinus1[31] -= 1;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2Sign(zero.data(), e.data(), r.data(), s.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2Sign(nMinus1.data(), e.data(), r.data(), s.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2ExportPubKey(zero.data(), r.data(), s.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSm2SignMsg(zero.data(), e.data(), 32, sig.data(), &sigLen));
    // A given nonce outside [1, n - 1] cannot sign.
    const kx::ecc::Owned c = kx::sm2::curve();
    // KxSm2Sign has no nonce argument, so these values can be tried only through the core.
    EXPECT_EQ(KX_ERR_INVALID_DATA, kx::sm2::sign(*c, p.d.data(), e.data(), zero.data(), sig.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA, kx::sm2::sign(*c, p.d.data(), e.data(), kOrder.data(), sig.data()));
}

TEST(Sm2Key, GeneratedPairsAreConsistent) {
    for (int i = 0; i < 4; ++i) {
        const sm2t::Pair p = sm2t::generate();
        EXPECT_NE(Bytes(32), p.d);
        // Deriving the point again from d shows that the private and public halves belong
        // together.
        EXPECT_EQ(p.point(), sm2t::from_private(p.d).point());
        KX_ECC_CTX* ctx = nullptr;
        ASSERT_EQ(KX_OK, KxEccInit(KX_ECC_CURVE_SM2, &ctx));
        EXPECT_EQ(KX_OK, KxEccPointCheck(ctx, p.point().data(), 64));
        KxEccRelease(&ctx);
    }
    Bytes x(32);
    // Sharing one buffer for the first two outputs does not matter here, as the null third
    // argument makes the call fail.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSm2GenKey(x.data(), x.data(), nullptr));
}

}  // namespace
