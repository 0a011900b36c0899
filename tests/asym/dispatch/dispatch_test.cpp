// The public-key dispatch over RSA, SM2 and every table curve: routing,
// output lengths and length queries, digest choices (checked against
// OpenSSL as the verifier), and the refusals.
#include <kxcommon.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>

#include "../asym_peer.h"

namespace {

using kxt::Bytes;
using kxt::peer::cat;

struct KeyKind {
    const char* name;
    uint32_t type;
    uint32_t keyLen;  // as the caller sets it before generation
    int nid;          // curve of the OpenSSL peer key (0 for RSA)
};

const KeyKind kKinds[] = {
    {"RSA-1024", KX_ASYM_RSA, 128, 0},
    {"SM2", KX_ASYM_SM2, 32, NID_sm2},
    {"P-192", KX_ECC_CURVE_P192, 0, NID_X9_62_prime192v1},
    {"P-224", KX_ECC_CURVE_P224, 0, NID_secp224r1},
    {"P-256", KX_ECC_CURVE_P256, 0, NID_X9_62_prime256v1},
    {"P-384", KX_ECC_CURVE_P384, 0, NID_secp384r1},
    {"P-521", KX_ECC_CURVE_P521, 0, NID_secp521r1},
    {"secp192k1", KX_ECC_CURVE_SECP192K1, 0, NID_secp192k1},
    {"secp224k1", KX_ECC_CURVE_SECP224K1, 0, NID_secp224k1},
    {"secp256k1", KX_ECC_CURVE_SECP256K1, 0, NID_secp256k1},
};

bool is_ecc(const KX_ASYM_KEY& k) { return (k.type & KX_ASYM_ECC) != 0; }

Bytes sig_of(const KX_ASYM_KEY& k) { return Bytes(k.type == KX_ASYM_RSA ? k.keyLen : 2 * k.keyLen); }

Bytes public_point(const KX_ASYM_KEY& k) {
    const uint8_t* x = k.type == KX_ASYM_SM2 ? k.sm2.x : k.ecc.x;
    const uint8_t* y = k.type == KX_ASYM_SM2 ? k.sm2.y : k.ecc.y;
    return cat({Bytes(x, x + k.keyLen), Bytes(y, y + k.keyLen)});
}

// The key's public half as an OpenSSL key.
kx::ossl::Pkey openssl_key(const KeyKind& kind, const KX_ASYM_KEY& k) {
    if (k.type != KX_ASYM_RSA)
        return kxt::peer::ec_key(k.type == KX_ASYM_SM2 ? "SM2" : "EC", kind.nid, public_point(k));
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    kx::ossl::Bn n(BN_bin2bn(k.rsa.n, static_cast<int>(k.keyLen), nullptr));
    kx::ossl::Bn e(BN_bin2bn(k.rsa.e, static_cast<int>(k.rsa.eLen), nullptr));
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
    return kxt::peer::from_params("RSA", bld, EVP_PKEY_PUBLIC_KEY);
}

// OpenSSL's verdict on a signature over msg with the named digest (SM2
// keys: SM3 with Z of the default identity).
bool openssl_verify_msg(const KeyKind& kind, const KX_ASYM_KEY& k, const char* md, const Bytes& msg,
                        const Bytes& sig) {
    kx::ossl::Pkey key = openssl_key(kind, k);
    kx::ossl::MdCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    EXPECT_EQ(1, EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_get_digestbyname(md), nullptr, key.get()));
    if (k.type == KX_ASYM_SM2) EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    const Bytes theirs = k.type == KX_ASYM_RSA ? sig : kxt::peer::der_signature(sig);
    return EVP_DigestVerify(ctx.get(), theirs.data(), theirs.size(), msg.data(), msg.size()) == 1;
}

// One key of every kind, generated once through the dispatcher.
class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new std::vector<KX_ASYM_KEY>();
        for (const KeyKind& kind : kKinds) {
            KX_ASYM_KEY k;
            std::memset(&k, 0, sizeof k);
            k.type = kind.type;
            k.keyLen = kind.keyLen;
            ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&k)) << kind.name;
            keys_->push_back(k);
        }
    }
    static void TearDownTestSuite() { delete keys_; }
    static const KX_ASYM_KEY& key(size_t i) { return keys_->at(i); }
    static const KX_ASYM_KEY& key_of(uint32_t type) {
        for (const KX_ASYM_KEY& k : *keys_)
            if (k.type == type) return k;
        throw std::runtime_error("no such key");
    }
    kxt::Rng rng_;

private:
    static std::vector<KX_ASYM_KEY>* keys_;
};
std::vector<KX_ASYM_KEY>* Dispatch::keys_ = nullptr;

// The value KxAsymSign takes, and what KxAsymVerifySignature checks it
// against: an RSA block over DigestInfo(SHA-256) || digest, else the digest.
struct Prepared {
    Bytes digest, data;
};
Prepared prepare(const KX_ASYM_KEY& k, kxt::Rng& rng) {
    Prepared p;
    p.digest = rng.bytes(k.type == KX_ASYM_RSA ? 32 : k.keyLen);
    p.data = p.digest;
    if (k.type == KX_ASYM_RSA) {
        Bytes t(KX_HASH_MAX_OID);
        t.resize(KxHashGetOid(KX_HASH_SHA256, t.data()));
        t.insert(t.end(), p.digest.begin(), p.digest.end());
        p.data.resize(k.keyLen);
        uint32_t len = 0;
        EXPECT_EQ(KX_OK, KxPadding(t.data(), static_cast<uint32_t>(t.size()), KX_PAD_PKCS1_TYPE1, k.keyLen,
                                   p.data.data(), &len));
    }
    return p;
}

TEST_F(Dispatch, GeneratedKeys) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        const KX_ASYM_KEY& k = key(i);
        SCOPED_TRACE(kKinds[i].name);
        if (k.type == KX_ASYM_RSA) {
            EXPECT_EQ(128u, k.keyLen);
            EXPECT_EQ(4u, k.rsa.eLen);
            EXPECT_EQ(Bytes({0, 1, 0, 1}), Bytes(k.rsa.e, k.rsa.e + 4));
            EXPECT_EQ(Bytes(512 - 128), Bytes(k.rsa.n + 128, k.rsa.n + 512));
            continue;
        }
        EXPECT_EQ(KxEccGetModLen(k.type), k.keyLen);
        KX_ECC_CTX* ctx = nullptr;
        ASSERT_EQ(KX_OK, KxEccInit(k.type, &ctx));
        EXPECT_EQ(KX_OK, KxEccPointCheck(ctx, public_point(k).data(), 2 * k.keyLen));
        KxEccRelease(&ctx);
        if (is_ecc(k)) {
            EXPECT_EQ(Bytes(256 - k.keyLen), Bytes(k.ecc.d + k.keyLen, k.ecc.d + 256));
        }
    }
    // SM2 generation leaves keyLen as the caller set it.
    KX_ASYM_KEY sm2{};
    sm2.type = KX_ASYM_SM2;
    ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&sm2));
    EXPECT_EQ(0u, sm2.keyLen);
    EXPECT_NE(Bytes(32), Bytes(sm2.sm2.d, sm2.sm2.d + 32));

    struct Case {
        uint32_t type, keyLen, rc;
    };
    const Case refused[] = {
        {KX_ASYM_RSA, 96, KX_ERR_INVALID_PARAMETER},
        {KX_ASYM_RSA, 384, KX_ERR_INVALID_PARAMETER},
        {0x106, 0, KX_ERR_NOT_SUPPORTED},
        {KX_ECC_CUSTOM_CURVE, 0, KX_ERR_NOT_SUPPORTED},
        {KX_ASYM_ECC, 0, KX_ERR_NOT_SUPPORTED},
        {3, 32, KX_ERR_NOT_SUPPORTED},
        {0, 32, KX_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : refused) {
        KX_ASYM_KEY k{};
        k.type = c.type;
        k.keyLen = c.keyLen;
        EXPECT_EQ(c.rc, KxAsymGenKeyPair(&k)) << std::hex << c.type;
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsymGenKeyPair(nullptr));
}

// Generation into a record that held an RSA key leaves none of it: only
// the new key's bytes are set, every other byte after the head is zero.
TEST_F(Dispatch, GenerationIntoAReusedRecordClearsIt) {
    for (const KeyKind& kind : kKinds) {
        if (kind.type == KX_ASYM_RSA) continue;
        SCOPED_TRACE(kind.name);
        KX_ASYM_KEY k = key_of(KX_ASYM_RSA);  // n, d, p, q, dP, dQ, qInv all set
        k.type = kind.type;
        k.keyLen = kind.keyLen;
        ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&k));
        EXPECT_EQ(kind.type, k.type);
        KX_ASYM_KEY expected;
        std::memset(&expected, 0, sizeof expected);
        expected.type = k.type;
        expected.keyLen = k.keyLen;
        if (k.type == KX_ASYM_SM2) {
            EXPECT_EQ(32u, k.keyLen);
            expected.sm2 = k.sm2;
        } else {
            EXPECT_EQ(KxEccGetModLen(k.type), k.keyLen);
            for (auto [to, from] :
                 {std::pair{expected.ecc.x, k.ecc.x}, {expected.ecc.y, k.ecc.y}, {expected.ecc.d, k.ecc.d}})
                std::memcpy(to, from, k.keyLen);
        }
        EXPECT_EQ(0, std::memcmp(&expected, &k, sizeof k));
    }
}

TEST_F(Dispatch, SignPreparedValues) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        const KX_ASYM_KEY& k = key(i);
        SCOPED_TRACE(kKinds[i].name);
        const Prepared p = prepare(k, rng_);
        Bytes sig = sig_of(k);
        const uint32_t want = static_cast<uint32_t>(sig.size());
        uint32_t len = 0;
        ASSERT_EQ(KX_OK, KxAsymSign(&k, p.data.data(), nullptr, &len));
        EXPECT_EQ(want, len);
        len = want - 1;
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAsymSign(&k, p.data.data(), sig.data(), &len));
        EXPECT_EQ(want, len);
        len = want + 10;
        ASSERT_EQ(KX_OK, KxAsymSign(&k, p.data.data(), sig.data(), &len));
        EXPECT_EQ(want, len);
        EXPECT_EQ(KX_OK, KxAsymVerifySignature(&k, KX_HASH_SHA256, p.digest.data(), sig.data(), want));

        // OpenSSL agrees: PKCS#1 v1.5 over the SHA-256 digest, ECDSA or SM2 over the value.
        kx::ossl::Pkey peer = openssl_key(kKinds[i], k);
        if (k.type == KX_ASYM_RSA) {
            kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(peer.get(), nullptr));
            ASSERT_EQ(1, EVP_PKEY_verify_init(ctx.get()));
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
            EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256());
            EXPECT_EQ(1,
                      EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), p.digest.data(), p.digest.size()));
        } else if (k.type == KX_ECC_CURVE_P521) {
            // OpenSSL keeps the leftmost 521 bits of a 66-byte value; we take
            // the value whole. They agree on a value below 2^520.
            Prepared q = prepare(k, rng_);
            q.digest[0] = 0;
            Bytes qsig(132);
            ASSERT_EQ(KX_OK, KxAsymSign(&k, q.digest.data(), qsig.data(), nullptr));
            EXPECT_TRUE(
                kxt::peer::openssl_verify(peer.get(), Bytes(q.digest.begin() + 1, q.digest.end()), qsig));
        } else {
            EXPECT_TRUE(kxt::peer::openssl_verify(peer.get(), p.digest, sig));
        }

        // Without a length pointer the buffer is taken as large enough.
        Bytes again = sig_of(k);
        ASSERT_EQ(KX_OK, KxAsymSign(&k, p.data.data(), again.data(), nullptr));
        EXPECT_EQ(KX_OK, KxAsymVerifySignature(&k, KX_HASH_SHA256, p.digest.data(), again.data(), want));
        sig[sig.size() / 2] ^= 1;
        EXPECT_EQ(k.type == KX_ASYM_RSA ? KX_ERR_INVALID_DATA : KX_ERR_VERIFY_FAILED,
                  KxAsymVerifySignature(&k, KX_HASH_SHA256, p.digest.data(), sig.data(), want));
    }
}

TEST_F(Dispatch, SignMessages) {
    struct Digest {
        uint32_t id;
        const char* md;
    };
    const Digest digests[] = {{KX_HASH_MD5, "MD5"},       {KX_HASH_SHA1, "SHA1"},
                              {KX_HASH_SHA256, "SHA256"}, {KX_HASH_SHA384, "SHA384"},
                              {KX_HASH_SHA512, "SHA512"}, {KX_HASH_SM3, "SM3"}};
    const Bytes msg = rng_.bytes(100);
    const uint32_t msgLen = 100;
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        const KX_ASYM_KEY& k = key(i);
        for (const Digest& d : digests) {
            SCOPED_TRACE(std::string(kKinds[i].name) + " " + d.md);
            Bytes sig = sig_of(k);
            uint32_t len = 0;
            const uint32_t want = static_cast<uint32_t>(sig.size());
            if (k.type == KX_ASYM_RSA && d.id == KX_HASH_SM3) {
                // No DigestInfo for SM3.
                EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                          KxAsymSignMsg(&k, d.id, msg.data(), msgLen, sig.data(), &len));
                continue;
            }
            ASSERT_EQ(KX_OK, KxAsymSignMsg(&k, d.id, msg.data(), msgLen, nullptr, &len));
            EXPECT_EQ(want, len);
            ASSERT_EQ(KX_OK, KxAsymSignMsg(&k, d.id, msg.data(), msgLen, sig.data(), &len));
            EXPECT_EQ(want, len);
            // An SM2 signature is over SM3(Z || msg) whatever the hashId.
            const bool sm2 = k.type == KX_ASYM_SM2;
            EXPECT_TRUE(openssl_verify_msg(kKinds[i], k, sm2 ? "SM3" : d.md, msg, sig));
            const uint32_t verifyId = sm2 ? KX_HASH_SM3 : d.id;
            EXPECT_EQ(KX_OK, KxAsymVerifySignatureMsg(&k, 1, verifyId, msg.data(), msgLen, sig.data(), want));
            if (sm2) {
                EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                          KxAsymVerifySignatureMsg(&k, 0, KX_HASH_SM3, msg.data(), msgLen, sig.data(), want));
            }
            EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                      KxAsymVerifySignatureMsg(&k, 1, verifyId, msg.data(), msgLen - 1, sig.data(), want));
        }
    }
}

TEST_F(Dispatch, RsaVerificationOfBareDigests) {
    const KX_ASYM_KEY& k = key_of(KX_ASYM_RSA);
    const Bytes msg = rng_.bytes(50);
    auto sign_block = [&](const Bytes& payload) {
        Bytes block(128), sig(128);
        uint32_t len = 0;
        EXPECT_EQ(KX_OK, KxPadding(payload.data(), static_cast<uint32_t>(payload.size()), KX_PAD_PKCS1_TYPE1,
                                   128, block.data(), &len));
        EXPECT_EQ(KX_OK, KxAsymSign(&k, block.data(), sig.data(), nullptr));
        return sig;
    };
    const Bytes sm3 = kxt::peer::digest("SM3", msg);
    const Bytes md5sha1 = cat({kxt::peer::digest("MD5", msg), kxt::peer::digest("SHA1", msg)});
    for (auto [id, digest] : {std::pair<uint32_t, Bytes>{KX_HASH_SM3, sm3}, {KX_HASH_MD5_SHA1, md5sha1}}) {
        const Bytes sig = sign_block(digest);
        EXPECT_EQ(KX_OK, KxAsymVerifySignature(&k, id, digest.data(), sig.data(), 128));
        EXPECT_EQ(KX_OK, KxAsymVerifySignatureMsg(&k, 0, id, msg.data(), 50, sig.data(), 128));
    }
    // The right digest after extra bytes is not the signed value.
    const Bytes sha = kxt::peer::digest("SHA256", msg);
    Bytes t(KX_HASH_MAX_OID);
    t.resize(KxHashGetOid(KX_HASH_SHA256, t.data()));
    const Bytes extra = sign_block(cat({Bytes{0x00}, t, sha}));
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxAsymVerifySignature(&k, KX_HASH_SHA256, sha.data(), extra.data(), 128));
    EXPECT_EQ(KX_OK,
              KxAsymVerifySignature(&k, KX_HASH_SHA256, sha.data(), sign_block(cat({t, sha})).data(), 128));
    // Identifiers that name no expected value.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxAsymVerifySignature(&k, KX_HASH_RIPEMD160, sha.data(), extra.data(), 128));
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsymSignMsg(&k, KX_HASH_MD5_SHA1, msg.data(), 50, nullptr, &len));
}

// A signature representative is below n: s + n (when it still fits), n
// itself and all-FF bytes are refused before the block is recovered, by
// both verification entry points.
TEST_F(Dispatch, RsaVerificationRefusesUnreducedSignatures) {
    const KX_ASYM_KEY& k = key_of(KX_ASYM_RSA);
    const uint32_t len = k.keyLen;
    const auto n = kxt::peer::bn(Bytes(k.rsa.n, k.rsa.n + len));
    Bytes msg, sig(len), shifted;
    // s + n fits in len bytes for a good share of signatures.
    for (int i = 0; i < 1000 && shifted.empty(); ++i) {
        msg = rng_.bytes(20);
        uint32_t sigLen = len;
        ASSERT_EQ(KX_OK, KxAsymSignMsg(&k, KX_HASH_SHA256, msg.data(), 20, sig.data(), &sigLen));
        auto s = kxt::peer::bn(sig);
        BN_add(s.get(), s.get(), n.get());
        if (BN_num_bytes(s.get()) <= static_cast<int>(len)) shifted = kxt::peer::bn_bytes(s.get(), len);
    }
    ASSERT_FALSE(shifted.empty());
    const Bytes digest = kxt::peer::digest("SHA256", msg);
    EXPECT_EQ(KX_OK, KxAsymVerifySignature(&k, KX_HASH_SHA256, digest.data(), sig.data(), len));
    for (const Bytes& bad : {shifted, Bytes(k.rsa.n, k.rsa.n + len), Bytes(len, 0xFF)}) {
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxAsymVerifySignature(&k, KX_HASH_SHA256, digest.data(), bad.data(), len));
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxAsymVerifySignatureMsg(&k, 0, KX_HASH_SHA256, msg.data(), 20, bad.data(), len));
    }
}

TEST_F(Dispatch, Sm2VerifiesOtherDigestsAsE) {
    const KX_ASYM_KEY& k = key_of(KX_ASYM_SM2);
    const Bytes msg = rng_.bytes(20);
    for (const char* md : {"SHA256", "SHA1"}) {
        Bytes e = kxt::peer::digest(md, msg);
        e.resize(32);  // a shorter digest is followed by zeros
        Bytes sig(64);
        ASSERT_EQ(KX_OK, KxAsymSign(&k, e.data(), sig.data(), nullptr));
        const uint32_t id = std::string(md) == "SHA1" ? KX_HASH_SHA1 : KX_HASH_SHA256;
        EXPECT_EQ(KX_OK, KxAsymVerifySignatureMsg(&k, 1, id, msg.data(), 20, sig.data(), 64)) << md;
    }
}

TEST_F(Dispatch, EncryptAndDecrypt) {
    const KX_ASYM_KEY& rsa = key_of(KX_ASYM_RSA);
    Bytes block = rng_.bytes(128), c(128), back(128);
    block[0] = 0;  // below n
    uint32_t len = 0;
    ASSERT_EQ(KX_OK, KxAsymEnc(&rsa, block.data(), 128, nullptr, &len));
    EXPECT_EQ(128u, len);
    ASSERT_EQ(KX_OK, KxAsymEnc(&rsa, block.data(), 128, c.data(), &len));
    len = 0;
    ASSERT_EQ(KX_OK, KxAsymDec(&rsa, c.data(), 128, nullptr, &len));
    EXPECT_EQ(128u, len);
    len = 127;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxAsymDec(&rsa, c.data(), 128, back.data(), &len));
    len = 128;
    ASSERT_EQ(KX_OK, KxAsymDec(&rsa, c.data(), 128, back.data(), &len));
    EXPECT_EQ(block, back);
    // No padding is added: a short message is refused.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsymEnc(&rsa, block.data(), 100, c.data(), &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsymDec(&rsa, c.data(), 129, back.data(), &len));

    const KX_ASYM_KEY& sm2 = key_of(KX_ASYM_SM2);
    const Bytes msg = rng_.bytes(10);
    Bytes sc(106), plain(10);
    len = 0;
    ASSERT_EQ(KX_OK, KxAsymEnc(&sm2, msg.data(), 10, nullptr, &len));
    EXPECT_EQ(106u, len);
    ASSERT_EQ(KX_OK, KxAsymEnc(&sm2, msg.data(), 10, sc.data(), &len));
    len = 10;
    ASSERT_EQ(KX_OK, KxSm2DecWithMode(sm2.sm2.d, sc.data(), 106, plain.data(), &len, KX_SM2_C1C3C2));
    EXPECT_EQ(msg, plain);
    len = 0;
    ASSERT_EQ(KX_OK, KxAsymDec(&sm2, sc.data(), 106, nullptr, &len));
    EXPECT_EQ(10u, len);
    // Either layout decrypts.
    len = 106;
    ASSERT_EQ(KX_OK, KxSm2EncWithMode(sm2.sm2.x, sm2.sm2.y, msg.data(), 10, sc.data(), &len, KX_SM2_C1C2C3));
    plain.assign(10, 0);
    ASSERT_EQ(KX_OK, KxAsymDec(&sm2, sc.data(), 106, plain.data(), &len));
    EXPECT_EQ(msg, plain);

    for (uint32_t type : {KX_ECC_CURVE_P256, 3u}) {
        KX_ASYM_KEY k = key_of(KX_ECC_CURVE_P256);
        k.type = type;
        EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxAsymEnc(&k, msg.data(), 10, sc.data(), &len));
        EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxAsymDec(&k, sc.data(), 106, plain.data(), &len));
    }
}

TEST_F(Dispatch, Refusals) {
    const Bytes data(600, 1), msg(10, 2);
    Bytes out(600);
    uint32_t len = 600;
    auto all = [&](const KX_ASYM_KEY* k, uint32_t sigLen) {
        return std::vector<uint32_t>{
            KxAsymSign(k, data.data(), out.data(), &len),
            KxAsymSignMsg(k, KX_HASH_SHA256, msg.data(), 10, out.data(), &len),
            KxAsymVerifySignature(k, KX_HASH_SHA256, data.data(), data.data(), sigLen),
            KxAsymVerifySignatureMsg(k, 1, KX_HASH_SHA256, msg.data(), 10, data.data(), sigLen),
        };
    };
    using Codes = std::vector<uint32_t>;
    constexpr uint32_t P = KX_ERR_INVALID_PARAMETER, N = KX_ERR_NOT_SUPPORTED;
    EXPECT_EQ(Codes(4, P), all(nullptr, 64));

    // SM2 with keyLen 31: refused where keyLen is used; verification of a
    // prepared value does not look at it.
    KX_ASYM_KEY sm2 = key_of(KX_ASYM_SM2);
    sm2.keyLen = 31;
    Bytes e(32, 5), sig(64);
    ASSERT_EQ(KX_OK, KxSm2Sign(sm2.sm2.d, e.data(), sig.data(), sig.data() + 32));
    EXPECT_EQ(KX_OK, KxAsymVerifySignature(&sm2, 0, e.data(), sig.data(), 64));
    EXPECT_EQ(P, KxAsymSign(&sm2, e.data(), out.data(), &len));
    EXPECT_EQ(P, KxAsymSignMsg(&sm2, 0, msg.data(), 10, out.data(), &len));
    EXPECT_EQ(P, KxAsymEnc(&sm2, msg.data(), 10, out.data(), &len));
    EXPECT_EQ(P, KxAsymDec(&sm2, data.data(), 200, out.data(), &len));
    EXPECT_EQ(P, KxAsymVerifySignature(&key_of(KX_ASYM_SM2), 0, e.data(), sig.data(), 63));
    const KX_ASYM_KEY& sm2ok = key_of(KX_ASYM_SM2);
    EXPECT_EQ(P, KxAsymSignMsg(&sm2ok, 0, nullptr, 10, out.data(), &len));
    EXPECT_EQ(P, KxAsymSignMsg(&sm2ok, 0, msg.data(), 0, out.data(), &len));

    // ECC: keyLen must be the curve's field length (P-256 with 24 is refused).
    KX_ASYM_KEY p256 = key_of(KX_ECC_CURVE_P256);
    p256.keyLen = 24;
    EXPECT_EQ(Codes(4, P), all(&p256, 48));
    EXPECT_EQ(
        P, KxAsymVerifySignature(&key_of(KX_ECC_CURVE_P256), KX_HASH_SHA256, data.data(), data.data(), 63));
    EXPECT_EQ(P, KxAsymVerifySignatureMsg(&key_of(KX_ECC_CURVE_P256), 0, KX_HASH_SHA256, msg.data(), 10,
                                          data.data(), 65));
    // A curve outside the table, a type that is none of the three.
    for (uint32_t type : {0x106u, 0x1FFu, 0x3u, 0x0u}) {
        KX_ASYM_KEY k = key_of(KX_ECC_CURVE_P256);
        k.type = type;
        EXPECT_EQ(Codes(4, N), all(&k, 64)) << std::hex << type;
    }
    // RSA: the signature is exactly keyLen bytes; the modulus length is one of three.
    const KX_ASYM_KEY& rsa = key_of(KX_ASYM_RSA);
    EXPECT_EQ(P, KxAsymVerifySignature(&rsa, KX_HASH_SHA256, data.data(), data.data(), 127));
    KX_ASYM_KEY rsa100 = rsa;
    rsa100.keyLen = 100;
    EXPECT_EQ(Codes(4, P), all(&rsa100, 100));
    // Arguments.
    const KX_ASYM_KEY& p = key_of(KX_ECC_CURVE_P256);
    EXPECT_EQ(P, KxAsymSign(&p, data.data(), nullptr, nullptr));
    EXPECT_EQ(P, KxAsymSign(&p, nullptr, out.data(), &len));
    EXPECT_EQ(P, KxAsymSignMsg(&p, KX_HASH_SHA256, msg.data(), 10, out.data(), nullptr));
    EXPECT_EQ(P, KxAsymVerifySignature(&p, KX_HASH_SHA256, nullptr, data.data(), 64));
    EXPECT_EQ(P, KxAsymVerifySignature(&p, KX_HASH_SHA256, data.data(), data.data(), 0));
    EXPECT_EQ(P, KxAsymVerifySignatureMsg(&p, 0, KX_HASH_SHA256, msg.data(), 0, data.data(), 64));
    EXPECT_EQ(P, KxAsymEnc(&rsa, nullptr, 128, out.data(), &len));
    EXPECT_EQ(P, KxAsymDec(&rsa, data.data(), 128, out.data(), nullptr));
}

TEST_F(Dispatch, FailuresLeaveTheRecord) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        KX_ASYM_KEY k = key(i);
        const KX_ASYM_KEY before = k;
        const Bytes junk(600, 0x5A);
        Bytes out(600);
        uint32_t len = 1;
        KxAsymSign(&k, junk.data(), out.data(), &len);
        KxAsymVerifySignature(&k, KX_HASH_SHA256, junk.data(), junk.data(),
                              static_cast<uint32_t>(sig_of(k).size()));
        len = 600;
        KxAsymDec(&k, junk.data(), 200, out.data(), &len);
        EXPECT_EQ(0, std::memcmp(&before, &k, sizeof k)) << kKinds[i].name;
    }
}

}  // namespace
