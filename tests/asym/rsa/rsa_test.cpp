// RSA: key generation, raw operations, PKCS#1 v1.5 verification and key
// completion, against OpenSSL and the Wycheproof signature files.
#include <kxcommon.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>

#include "../asym_peer.h"

namespace {

using kxt::Bytes;
using kxt::unhex;
namespace peer = kxt::peer;

// Bytes in each of p, q, dP, dQ and qInv: 64 for a 1024-bit key, whose n and d take 128.
size_t half(const KX_ASYM_KEY& k) { return k.keyLen / 2; }

// Our key record as an OpenSSL key pair.
kx::ossl::Pkey to_openssl(const KX_ASYM_KEY& k) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // The builder refers to the BIGNUMs until to_param: keep them alive.
    std::vector<kx::ossl::Bn> keep;
    // Keeps the BIGNUM's owner in the vector and hands the builder the bare pointer. Growth of the
    // vector moves the owners, not the BIGNUMs, so pointers pushed earlier still hold.
    auto put = [&](const char* name, const uint8_t* p, size_t len) {
        keep.push_back(kx::ossl::Bn(BN_bin2bn(p, static_cast<int>(len), nullptr)));
        OSSL_PARAM_BLD_push_BN(bld, name, keep.back().get());
    };
    put(OSSL_PKEY_PARAM_RSA_N, k.rsa.n, k.keyLen);
    put(OSSL_PKEY_PARAM_RSA_E, k.rsa.e, k.rsa.eLen);
    put(OSSL_PKEY_PARAM_RSA_D, k.rsa.d, k.keyLen);
    put(OSSL_PKEY_PARAM_RSA_FACTOR1, k.rsa.p, half(k));
    put(OSSL_PKEY_PARAM_RSA_FACTOR2, k.rsa.q, half(k));
    put(OSSL_PKEY_PARAM_RSA_EXPONENT1, k.rsa.dP, half(k));
    put(OSSL_PKEY_PARAM_RSA_EXPONENT2, k.rsa.dQ, half(k));
    put(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.rsa.qInv, half(k));
    return peer::from_params("RSA", bld, EVP_PKEY_KEYPAIR);
}

// KxRsaGen has no output for the exponent's length, so the record's eLen is set here to the four
// bytes it writes. A failed generation is reported by the EXPECT, and the record is still
// returned.
KX_ASYM_KEY generate(uint32_t bits) {
    KX_ASYM_KEY k{};
    k.type = KX_ASYM_RSA;
    k.keyLen = bits / 8;
    k.rsa.eLen = 4;
    EXPECT_EQ(KX_OK,
              KxRsaGen(bits, k.rsa.n, k.rsa.e, k.rsa.d, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv));
    return k;
}

// Keys made once per test run: ours (1024, 2048) and OpenSSL's (1024, 2048).
const KX_ASYM_KEY& our_key(uint32_t bits) {
    static std::map<uint32_t, KX_ASYM_KEY> keys;
    auto it = keys.find(bits);
    if (it == keys.end()) it = keys.emplace(bits, generate(bits)).first;
    return it->second;
}

// The map keeps ownership; callers get a borrowed pointer that lives until the program ends and
// must not free it.
EVP_PKEY* openssl_key(uint32_t bits) {
    static std::map<uint32_t, kx::ossl::Pkey> keys;
    auto it = keys.find(bits);
    if (it == keys.end()) it = keys.emplace(bits, kx::ossl::Pkey(EVP_RSA_gen(bits))).first;
    return it->second.get();
}

// Raw (unpadded) RSA by OpenSSL: encrypt = public, decrypt = private.
Bytes openssl_raw(EVP_PKEY* key, const Bytes& in, bool priv) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(1, priv ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING));
    Bytes out(in.size());
    size_t len = out.size();
    EXPECT_EQ(1, priv ? EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size())
                      : EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in.data(), in.size()));
    return out;
}

// A random block below n (first byte cleared).
Bytes block_below_n(kxt::Rng& rng, size_t len) {
    Bytes b = rng.bytes(len);
    b[0] = 0;
    return b;
}

// Runs one block through both private forms and then back through the public one. Equal private
// results tie p, q, dP, dQ and qInv to n and d, and the way back ties them to e. The block must be
// below n, or the public step would return it reduced.
void check_consistent(const KX_ASYM_KEY& k, kxt::Rng& rng) {
    const uint32_t len = k.keyLen;
    const Bytes in = block_below_n(rng, len);
    Bytes crt(len), plain(len), back(len);
    ASSERT_EQ(KX_OK, KxRsaDec(len, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, in.data(), crt.data()));
    ASSERT_EQ(KX_OK, KxRsaDecD(len, k.rsa.n, k.rsa.d, in.data(), plain.data()));
    EXPECT_EQ(plain, crt) << "CRT and plain exponent disagree";
    ASSERT_EQ(KX_OK, KxRsaEnc(len, k.rsa.n, k.rsa.e, k.rsa.eLen, crt.data(), back.data()));
    EXPECT_EQ(in, back);
}

TEST(RsaGen, KeysOfEachSize) {
    kxt::Rng rng;
    for (uint32_t bits : {1024u, 2048u, 4096u}) {
        SCOPED_TRACE(bits);
        // One branch yields a value, so the conditional makes a temporary copy in either case.
        // Binding it to a const reference keeps it alive to the end of the loop body.
        const KX_ASYM_KEY& k = bits == 4096 ? generate(4096) : our_key(bits);  // 4096 only once
        const size_t len = bits / 8;
        EXPECT_EQ("00010001", kxt::hex(k.rsa.e, 4));
        auto n = peer::bn(Bytes(k.rsa.n, k.rsa.n + len));
        EXPECT_EQ(static_cast<int>(bits), BN_num_bits(n.get()));
        for (const uint8_t* prime : {k.rsa.p, k.rsa.q}) {
            auto v = peer::bn(Bytes(prime, prime + len / 2));
            EXPECT_EQ(static_cast<int>(bits / 2), BN_num_bits(v.get()));
            // A remainder of 1 means 65537 divides prime - 1. Then e would have no inverse modulo
            // (p-1)(q-1) and no private exponent could exist.
            EXPECT_NE(1u, BN_mod_word(v.get(), 65537)) << "e divides p - 1";
        }
        kx::ossl::Pkey key = to_openssl(k);
        kx::ossl::PkeyCtx check(EVP_PKEY_CTX_new(key.get(), nullptr));
        EXPECT_EQ(1, EVP_PKEY_check(check.get())) << "OpenSSL rejects the key";
        check_consistent(k, rng);
    }
}

// Sizes other than the accepted ones and null outputs are parameter errors. All outputs may share
// one buffer here because no call is expected to produce a key.
TEST(RsaGen, Refusals) {
    Bytes b(512);
    uint8_t* o = b.data();
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaGen(3072, o, o, o, o, o, o, o, o));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaGen(512, o, o, o, o, o, o, o, o));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaGen(1024, o, nullptr, o, o, o, o, o, o));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaGen(1024, o, o, o, o, o, o, o, nullptr));
}

TEST(RsaRaw, Refusals) {
    const KX_ASYM_KEY& k = our_key(1024);
    // Filled to 512 bytes so that the calls naming 129 or 384 bytes still point at buffers of that
    // size.
    Bytes in(512, 1), out(512);
    const uint32_t bad = KX_ERR_INVALID_PARAMETER;
    EXPECT_EQ(bad, KxRsaEnc(128, k.rsa.n, k.rsa.e, 5, in.data(), out.data())) << "eLen 5";
    EXPECT_EQ(bad, KxRsaEnc(128, k.rsa.n, k.rsa.e, 0, in.data(), out.data()));
    EXPECT_EQ(bad, KxRsaEnc(384, k.rsa.n, k.rsa.e, 4, in.data(), out.data())) << "3072 bits";
    EXPECT_EQ(bad, KxRsaPubKeyDec(129, k.rsa.n, k.rsa.e, 4, in.data(), out.data()));
    EXPECT_EQ(bad, KxRsaEnc(128, nullptr, k.rsa.e, 4, in.data(), out.data()));
    EXPECT_EQ(bad, KxRsaDec(128, k.rsa.p, k.rsa.q, k.rsa.dP, nullptr, k.rsa.qInv, in.data(), out.data()));
    EXPECT_EQ(bad, KxRsaDec(384, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, in.data(), out.data()));
    EXPECT_EQ(bad, KxRsaDecD(128, k.rsa.n, k.rsa.d, in.data(), nullptr));
    // The two bad moduli have different codes: zero is an invalid parameter, while an even one,
    // here 0x0202..., is invalid data. The same distinction holds for a prime in the CRT form.
    const Bytes zero(512, 0), even(512, 2);
    EXPECT_EQ(bad, KxRsaEnc(128, zero.data(), k.rsa.e, 4, in.data(), out.data())) << "zero modulus";
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxRsaDecD(128, even.data(), k.rsa.d, in.data(), out.data()));
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxRsaDec(128, even.data(), k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, in.data(), out.data()));
}

TEST(RsaRaw, MatchesOpenSsl) {
    kxt::Rng rng;
    for (uint32_t bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        EVP_PKEY* key = openssl_key(bits);
        const uint32_t len = bits / 8;
        const Bytes n = peer::key_param(key, OSSL_PKEY_PARAM_RSA_N, len);
        const Bytes in = block_below_n(rng, len);
        Bytes out(len);
        // e = 65537 as three bytes and as four.
        const Bytes e3 = unhex("010001"), e4 = unhex("00010001");
        ASSERT_EQ(KX_OK, KxRsaEnc(len, n.data(), e3.data(), 3, in.data(), out.data()));
        EXPECT_EQ(openssl_raw(key, in, false), out);
        // KxRsaPubKeyDec is held to the same public operation as KxRsaEnc, now with the four-byte
        // exponent; the leading zero byte must not change the result.
        ASSERT_EQ(KX_OK, KxRsaPubKeyDec(len, n.data(), e4.data(), 4, in.data(), out.data()));
        EXPECT_EQ(openssl_raw(key, in, false), out);

        const size_t h = len / 2;
        // OpenSSL's numbering has to match the argument order: factor 1 is p, exponent 1 is d mod
        // p - 1, and coefficient 1 is the inverse of q modulo p. Pairing factor 1 with exponent 2
        // would give a wrong result, not an error.
        const Bytes p = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1, h),
                    q = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2, h),
                    dP = peer::key_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, h),
                    dQ = peer::key_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, h),
                    qInv = peer::key_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h),
                    d = peer::key_param(key, OSSL_PKEY_PARAM_RSA_D, len);
        ASSERT_EQ(KX_OK, KxRsaDec(len, p.data(), q.data(), dP.data(), dQ.data(), qInv.data(), in.data(),
                                  out.data()));
        EXPECT_EQ(openssl_raw(key, in, true), out);
        ASSERT_EQ(KX_OK, KxRsaDecD(len, n.data(), d.data(), in.data(), out.data()));
        EXPECT_EQ(openssl_raw(key, in, true), out);
    }
}

// The record must hold its whole key by value: after a byte copy, wiping the source may not affect
// the copy. The source is itself a copy of the cached key, so the wipe does not reach other tests.
TEST(RsaRaw, PlainCopyIsAnIndependentKey) {
    kxt::Rng rng;
    KX_ASYM_KEY original = our_key(1024);
    KX_ASYM_KEY copy;
    std::memcpy(&copy, &original, sizeof copy);
    KxMemSafeClear(&original, sizeof original);
    check_consistent(copy, rng);
}

// Signature blocks built by hand and "signed" with the raw private
// operation: only 00 01 FF{>=8} 00 T with T filling the rest verifies.
TEST(RsaVerify, BlockShapes) {
    const KX_ASYM_KEY& k = our_key(1024);
    const uint32_t len = k.keyLen;
    const Bytes t = peer::cat({unhex("3021300906052B0E03021A05000414"), Bytes(20, 0x5A)});
    const uint32_t tLen = static_cast<uint32_t>(t.size());
    // Lays out 00 01, ffRun bytes of FF, 00 and the tail. The vector starts as all FF, so only the
    // other bytes are written. The result is 3 + ffRun + tail.size() bytes long, and callers
    // choose the run so that this equals the modulus length.
    auto block = [&](size_t ffRun, const Bytes& tail) {
        Bytes b(3 + ffRun + tail.size(), 0xFF);
        b[0] = 0x00;
        b[1] = 0x01;
        b[2 + ffRun] = 0x00;
        std::copy(tail.begin(), tail.end(), b.begin() + static_cast<long>(3 + ffRun));
        return b;
    };
    // For the 128-byte key and the 35-byte payload this is 90. The run then fills indexes 2 to 91,
    // the separator sits at 92 and the payload starts at 93.
    const size_t fullRun = len - 3 - t.size();
    // A block and the code its verification must return. Apart from the first, each differs from
    // the right block in one respect. The extra-byte case shortens the run to 89 to make room, so
    // its length is still 128 and the length check cannot be what refuses it.
    struct Case {
        const char* name;
        Bytes em;
        uint32_t rc;
    } cases[] = {
        {"exact", block(fullRun, t), KX_OK},
        {"extra byte after the separator", block(fullRun - 1, peer::cat({Bytes{0x00}, t})),
         KX_ERR_VERIFY_FAILED},
        {"block type 2",
         [&] {
             Bytes b = block(fullRun, t);
             b[1] = 2;
             return b;
         }(),
         KX_ERR_VERIFY_FAILED},
        {"non-zero first byte",
         [&] {
             Bytes b = block(fullRun, t);
             b[0] = 1;
             return b;
         }(),
         KX_ERR_VERIFY_FAILED},
        {"FE inside the run",
         [&] {
             Bytes b = block(fullRun, t);
             // Index 10 lies inside the run, past its first eight FF bytes, so a check of just the
             // minimum run would let this block through.
             b[10] = 0xFE;
             return b;
         }(),
         KX_ERR_VERIFY_FAILED},
        {"separator not zero",
         [&] {
             Bytes b = block(fullRun, t);
             b[2 + fullRun] = 0xFF;
             return b;
         }(),
         KX_ERR_VERIFY_FAILED},
        {"different payload",
         [&] {
             Bytes b = block(fullRun, t);
             b.back() ^= 1;
             return b;
         }(),
         KX_ERR_VERIFY_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(len, c.em.size());
        Bytes sig(len);
        // The private operation turns the block into its signature, and the public one inside
        // KxRsaVerify brings the same block back. This needs the block below n, which holds even
        // with a first byte of 1, since the modulus begins with at least 0x80.
        ASSERT_EQ(KX_OK,
                  KxRsaDec(len, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, c.em.data(), sig.data()));
        EXPECT_EQ(c.rc, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), tLen, sig.data(), len));
    }

    // Eight FF bytes is the shortest run that verifies; seven is refused.
    for (size_t run : {size_t{8}, size_t{7}}) {
        // The payload grows as the run shrinks, 117 bytes for a run of eight and 118 for seven, so
        // both blocks fill the 128 bytes and differ in nothing but where the separator falls.
        const Bytes payload(len - 3 - run, 0x42);
        Bytes sig(len);
        const Bytes em = block(run, payload);
        ASSERT_EQ(KX_OK,
                  KxRsaDec(len, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, em.data(), sig.data()));
        EXPECT_EQ(run == 8 ? KX_OK : KX_ERR_VERIFY_FAILED,
                  KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, payload.data(), static_cast<uint32_t>(payload.size()),
                              sig.data(), len));
    }
}

TEST(RsaVerify, RangeAndArguments) {
    const KX_ASYM_KEY& k = our_key(1024);
    const uint32_t len = k.keyLen;
    // Any bytes serve as payload: the verification compares them as given and does not ask for a
    // DigestInfo structure.
    const Bytes t(35, 0x11);
    Bytes sig(len);
    const Bytes em = peer::cat({unhex("0001"), Bytes(len - 3 - t.size(), 0xFF), unhex("00"), t});
    ASSERT_EQ(KX_OK, KxRsaDec(len, k.rsa.p, k.rsa.q, k.rsa.dP, k.rsa.dQ, k.rsa.qInv, em.data(), sig.data()));
    ASSERT_EQ(KX_OK, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), 35, sig.data(), len));
    // s + n gives the same block modulo n when it still fits; it is not a
    // second valid signature.
    auto s = peer::bn(sig), n = peer::bn(Bytes(k.rsa.n, k.rsa.n + len));
    // n is at least 2^1023, so s + n stays within 128 bytes just when s is below 2^1024 - n.
    // Whether that holds depends on the generated key, hence the condition around the check.
    BN_add(s.get(), s.get(), n.get());
    if (BN_num_bytes(s.get()) <= static_cast<int>(len)) {
        const Bytes shifted = peer::bn_bytes(s.get(), len);
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), 35, shifted.data(), len));
    }
    // A signature equal to n is the first value out of range. It counts as a failed verification,
    // not as a bad argument, unlike a wrong signature length.
    const Bytes asN(k.rsa.n, k.rsa.n + len);
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), 35, asN.data(), len));

    const uint32_t bad = KX_ERR_INVALID_PARAMETER;
    EXPECT_EQ(bad, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), 35, sig.data(), len - 1));
    EXPECT_EQ(bad, KxRsaVerify(len, k.rsa.n, k.rsa.e, 5, t.data(), 35, sig.data(), len));
    EXPECT_EQ(bad, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), 0, sig.data(), len));
    EXPECT_EQ(bad, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), len + 1, sig.data(), len));
    EXPECT_EQ(bad, KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, nullptr, 35, sig.data(), len));
    // A payload of 118 bytes leaves 128 - 3 - 118 = 7 for the run. The length itself is legal, so
    // the answer is a failed verification, while len + 1 above is a parameter error.
    EXPECT_EQ(KX_ERR_VERIFY_FAILED,
              KxRsaVerify(len, k.rsa.n, k.rsa.e, 4, t.data(), len - 10, sig.data(), len))
        << "no room for eight FF bytes";
}

// DigestInfo prefixes of RFC 8017, section 9.2, note 1, written out here so
// that the verification does not depend on our own prefix table.
const std::map<std::string, Bytes>& digest_info() {
    static const std::map<std::string, Bytes> m = {
        {"MD5", unhex("3020300C06082A864886F70D020505000410")},
        {"SHA1", unhex("3021300906052B0E03021A05000414")},
        {"SHA256", unhex("3031300D060960864801650304020105000420")},
        {"SHA384", unhex("3041300D060960864801650304020205000430")},
        {"SHA512", unhex("3051300D060960864801650304020305000440")},
    };
    return m;
}

TEST(RsaVerify, OpenSslSignaturesVerify) {
    kxt::Rng rng;
    EVP_PKEY* key = openssl_key(2048);
    const Bytes n = peer::key_param(key, OSSL_PKEY_PARAM_RSA_N, 256);
    const Bytes e = unhex("010001");
    for (const auto& [md, prefix] : digest_info()) {
        SCOPED_TRACE(md);
        const Bytes msg = rng.bytes(rng.range(1, 200));
        kx::ossl::MdCtx ctx(EVP_MD_CTX_new());
        ASSERT_EQ(1, EVP_DigestSignInit_ex(ctx.get(), nullptr, md.c_str(), nullptr, nullptr, key, nullptr));
        Bytes sig(256);
        size_t sigLen = sig.size();
        ASSERT_EQ(1, EVP_DigestSign(ctx.get(), sig.data(), &sigLen, msg.data(), msg.size()));
        // KxRsaVerify does not hash: the caller supplies the prefix followed by the digest, here
        // of the message OpenSSL signed.
        const Bytes t = peer::cat({prefix, peer::digest(md.c_str(), msg)});
        const uint32_t tLen = static_cast<uint32_t>(t.size());
        EXPECT_EQ(KX_OK, KxRsaVerify(256, n.data(), e.data(), 3, t.data(), tLen, sig.data(), 256));
        Bytes other = t;
        // Changes one bit of the digest and leaves the prefix and length alone, so the refusal has
        // to come from comparing the payload to its last byte.
        other.back() ^= 0x80;
        EXPECT_EQ(KX_ERR_VERIFY_FAILED,
                  KxRsaVerify(256, n.data(), e.data(), 3, other.data(), tLen, sig.data(), 256));
    }
}

// Each signature is checked twice, by OpenSSL from the message and by KxRsaVerify from the
// payload. OpenSSL's check would catch a fault shared by our signing and verification, which the
// second alone could not.
TEST(RsaSign, VerifiesWithOpenSsl) {
    kxt::Rng rng;
    const KX_ASYM_KEY& k = our_key(2048);
    kx::ossl::Pkey key = to_openssl(k);
    const struct {
        uint32_t id;
        const char* md;
    } hashes[] = {{KX_HASH_MD5, "MD5"},
                  {KX_HASH_SHA1, "SHA1"},
                  {KX_HASH_SHA256, "SHA256"},
                  {KX_HASH_SHA384, "SHA384"},
                  {KX_HASH_SHA512, "SHA512"}};
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.md);
        const Bytes msg = rng.bytes(rng.range(1, 300));
        const Bytes digest = peer::digest(h.md, msg);
        Bytes sig(256);
        // Starts at 0 to show that the length is purely an output: no capacity is passed in, and
        // the caller must provide room for a whole modulus.
        uint32_t sigLen = 0;
        ASSERT_EQ(KX_OK, KxRsaSign(&k, h.id, digest.data(), sig.data(), &sigLen));
        EXPECT_EQ(256u, sigLen);
        kx::ossl::MdCtx ctx(EVP_MD_CTX_new());
        ASSERT_EQ(1, EVP_DigestVerifyInit_ex(ctx.get(), nullptr, h.md, nullptr, nullptr, key.get(), nullptr));
        EXPECT_EQ(1, EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()));
        // Our own verification against DigestInfo || digest.
        const Bytes t = peer::cat({digest_info().at(h.md), digest});
        EXPECT_EQ(KX_OK, KxRsaVerify(256, k.rsa.n, k.rsa.e, 4, t.data(), static_cast<uint32_t>(t.size()),
                                     sig.data(), 256));
    }
    Bytes sig(256), digest(64, 1);
    EXPECT_EQ(KX_OK, KxRsaSign(&k, KX_HASH_SHA256, digest.data(), sig.data(), nullptr)) << "outLen optional";
    const uint32_t bad = KX_ERR_INVALID_PARAMETER;
    // Hash identifiers that exist in the library but that signing refuses; the key and buffers are
    // good, so the identifier alone decides.
    EXPECT_EQ(bad, KxRsaSign(&k, KX_HASH_SM3, digest.data(), sig.data(), nullptr));
    EXPECT_EQ(bad, KxRsaSign(&k, KX_HASH_MD5_SHA1, digest.data(), sig.data(), nullptr));
    EXPECT_EQ(bad, KxRsaSign(&k, KX_HASH_RIPEMD160, digest.data(), sig.data(), nullptr));
    EXPECT_EQ(bad, KxRsaSign(&k, KX_HASH_SHA256, nullptr, sig.data(), nullptr));
    // Only the tag changes and the RSA fields stay valid, so the refusal shows that the type is
    // checked before the key is used.
    KX_ASYM_KEY notRsa = k;
    notRsa.type = KX_ASYM_SM2;
    EXPECT_EQ(bad, KxRsaSign(&notRsa, KX_HASH_SHA256, digest.data(), sig.data(), nullptr));
    KX_ASYM_KEY odd = k;
    odd.keyLen = 384;
    EXPECT_EQ(bad, KxRsaSign(&odd, KX_HASH_SHA256, digest.data(), sig.data(), nullptr));
}

// Runs the signature files through KxRsaVerify with our own prefix and OpenSSL's digest as the
// expected payload.
TEST(RsaVerify, Wycheproof) {
    const char* files[] = {"rsa_signature_2048_sha256_test.json", "rsa_signature_2048_sha384_test.json",
                           "rsa_signature_2048_sha512_test.json", "rsa_signature_4096_sha256_test.json",
                           "rsa_signature_4096_sha512_test.json"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const auto doc = kxt::wycheproof(file);
        int checked = 0;
        for (const auto& group : doc["testGroups"]) {
            const size_t len = group["keySize"].get<size_t>() / 8;
            const Bytes n = peer::field(group["publicKey"]["modulus"], len);
            const Bytes e = peer::field(group["publicKey"]["publicExponent"]);
            std::string md = group["sha"].get<std::string>();
            // The files write names such as SHA-256, while digest_info() and the digest call use
            // SHA256.
            md.erase(std::remove(md.begin(), md.end(), '-'), md.end());
            for (const auto& t : group["tests"]) {
                SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"]);
                const Bytes msg = peer::field(t["msg"]), sig = peer::field(t["sig"]);
                const Bytes expected = peer::cat({digest_info().at(md), peer::digest(md.c_str(), msg)});
                // The signature goes in with the length the file gives it, which may differ from
                // the modulus length. Such a case fails with another code than a wrong block, so
                // invalid vectors just have to give something other than KX_OK.
                const uint32_t rc = KxRsaVerify(static_cast<uint32_t>(len), n.data(), e.data(),
                                                static_cast<uint32_t>(e.size()), expected.data(),
                                                static_cast<uint32_t>(expected.size()), sig.data(),
                                                static_cast<uint32_t>(sig.size()));
                // A result that is neither valid nor invalid is not judged, though it still adds
                // to the count.
                const std::string result = t["result"];
                if (result == "valid") {
                    EXPECT_EQ(KX_OK, rc);
                } else if (result == "invalid") {
                    EXPECT_NE(KX_OK, rc);
                }
                ++checked;
            }
        }
        // Without a lower bound, a file that parsed to no groups or tests would pass with nothing
        // checked.
        EXPECT_GT(checked, 200);
    }
}

// From e, p and q alone the function must rebuild the fields OpenSSL holds for the same key, byte
// for byte except for d, which is compared modulo the lcm.
TEST(RsaPQGetKey, CompletesOpenSslKeys) {
    for (uint32_t bits : {1024u, 2048u}) {
        SCOPED_TRACE(bits);
        EVP_PKEY* key = openssl_key(bits);
        const uint32_t len = bits / 8, h = len / 2;
        const Bytes p = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1, h),
                    q = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2, h);
        KX_ASYM_KEY k;
        // A non-zero fill makes untouched bytes visible: the zeros expected behind the four
        // exponent bytes must then have been written by the call.
        std::memset(&k, 0xA5, sizeof k);
        ASSERT_EQ(KX_OK, KxRsaPQGetKey(65537, p.data(), q.data(), len, &k));
        EXPECT_EQ(KX_ASYM_RSA, k.type);
        EXPECT_EQ(len, k.keyLen);
        EXPECT_EQ(4u, k.rsa.eLen);
        EXPECT_EQ("00010001", kxt::hex(k.rsa.e, 4));
        EXPECT_EQ(peer::key_param(key, OSSL_PKEY_PARAM_RSA_N, len), Bytes(k.rsa.n, k.rsa.n + len));
        EXPECT_EQ(Bytes(508 - 4, 0), Bytes(k.rsa.e + 4, k.rsa.e + 508)) << "exponent slot not zero-filled";
        EXPECT_EQ(p, Bytes(k.rsa.p, k.rsa.p + h));
        EXPECT_EQ(peer::key_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, h), Bytes(k.rsa.dP, k.rsa.dP + h));
        EXPECT_EQ(peer::key_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, h), Bytes(k.rsa.dQ, k.rsa.dQ + h));
        EXPECT_EQ(peer::key_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h),
                  Bytes(k.rsa.qInv, k.rsa.qInv + h));
        // Our d is the inverse modulo (p-1)(q-1); OpenSSL may reduce it modulo
        // lcm(p-1, q-1). Both agree modulo the lcm.
        auto ctx = kx::ossl::new_bn_ctx();
        auto P = peer::bn(p), Q = peer::bn(q), l = kx::ossl::new_bn(), g = kx::ossl::new_bn();
        BN_sub_word(P.get(), 1);
        BN_sub_word(Q.get(), 1);
        // The lcm is the product divided by the gcd. For p = 7, q = 13 and e = 5 the product is 72
        // and the gcd 6, giving 12. The inverse of 5 is 29 modulo 72 and 5 modulo 12, and 29 mod
        // 12 = 5, so the two forms meet after reduction.
        BN_mul(l.get(), P.get(), Q.get(), ctx.get());
        BN_gcd(g.get(), P.get(), Q.get(), ctx.get());
        BN_div(l.get(), nullptr, l.get(), g.get(), ctx.get());
        auto ours = peer::bn(Bytes(k.rsa.d, k.rsa.d + len));
        auto theirs = peer::bn(peer::key_param(key, OSSL_PKEY_PARAM_RSA_D, len));
        BN_nnmod(ours.get(), ours.get(), l.get(), ctx.get());
        BN_nnmod(theirs.get(), theirs.get(), l.get(), ctx.get());
        EXPECT_EQ(0, BN_cmp(ours.get(), theirs.get()));
        kxt::Rng rng;
        check_consistent(k, rng);

        // Swapped primes: the same n and d, another qInv.
        KX_ASYM_KEY swapped;
        // n and (p-1)(q-1) do not depend on the order of the primes, so n and d must come out the
        // same. The coefficient becomes the inverse of the old p modulo the old q.
        ASSERT_EQ(KX_OK, KxRsaPQGetKey(65537, q.data(), p.data(), len, &swapped));
        EXPECT_EQ(0, std::memcmp(k.rsa.n, swapped.rsa.n, len));
        EXPECT_EQ(0, std::memcmp(k.rsa.d, swapped.rsa.d, len));
        EXPECT_NE(0, std::memcmp(k.rsa.qInv, swapped.rsa.qInv, h));
        check_consistent(swapped, rng);
    }
}

TEST(RsaPQGetKey, RefusesUnsuitableInput) {
    EVP_PKEY* key = openssl_key(1024);
    const Bytes p = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1, 64),
                q = peer::key_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2, 64);
    // A 511-bit prime in the 64-byte slot.
    auto small = kx::ossl::new_bn();
    // A real prime, so that size is the one thing wrong with it. With it n would be below 2^1023
    // and not reach its 1024 bits.
    BN_generate_prime_ex(small.get(), 511, 0, nullptr, nullptr, nullptr);
    const Bytes shortP = peer::bn_bytes(small.get(), 64);
    // An odd composite of p's size: p with a low bit flipped, flipping further
    // bits until OpenSSL agrees the number is not prime.
    Bytes composite = p;
    // The flip values are even, so bit 0 of p stays set and the number stays odd. Changing no
    // other byte keeps the size, which leaves compositeness as the reason for refusal.
    for (uint8_t flip = 0x02;; flip = static_cast<uint8_t>(flip + 0x02)) {
        composite.back() = static_cast<uint8_t>(p.back() ^ flip);
        auto c = kx::ossl::new_bn();
        BN_bin2bn(composite.data(), static_cast<int>(composite.size()), c.get());
        if (BN_check_prime(c.get(), nullptr, nullptr) == 0) break;
    }
    // An input set with its expected code. Unsupported lengths are parameter errors, and numbers
    // that cannot form a key are invalid data. e = 2 falls under the latter because p - 1 is even
    // for an odd prime.
    struct Case {
        const char* name;
        uint32_t e;
        Bytes p, q;
        uint32_t len;
        uint32_t rc;
    } cases[] = {
        {"p one bit short", 65537, shortP, q, 128, KX_ERR_INVALID_DATA},
        {"p composite", 65537, composite, q, 128, KX_ERR_INVALID_DATA},
        {"p equal to q", 65537, p, p, 128, KX_ERR_INVALID_DATA},
        {"e divides p - 1", 2, p, q, 128, KX_ERR_INVALID_DATA},
        {"e zero", 0, p, q, 128, KX_ERR_INVALID_DATA},
        // Even, so never invertible modulo (p-1)(q-1), yet (almost surely)
        // dividing neither p - 1 nor q - 1.
        {"e not invertible", 1u << 20, p, q, 128, KX_ERR_INVALID_DATA},
        {"modulus length 3072 bits", 65537, p, q, 384, KX_ERR_INVALID_PARAMETER},
        {"modulus length 0", 65537, p, q, 0, KX_ERR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each prime sits at the start of a larger zeroed buffer. The 384-byte case stands for
        // primes of 192 bytes, more than the 64 the vectors hold.
        Bytes big(256, 0);
        std::copy(c.p.begin(), c.p.end(), big.begin());
        KX_ASYM_KEY k;
        std::memset(&k, 0xA5, sizeof k);
        Bytes qq(256, 0);
        std::copy(c.q.begin(), c.q.end(), qq.begin());
        EXPECT_EQ(c.rc, KxRsaPQGetKey(c.e, big.data(), qq.data(), c.len, &k));
        // After invalid data the record must be wholly zero, so no part of a rejected key remains,
        // and the 0xA5 fill proves the clearing happened. For parameter errors the record's
        // content is not checked.
        if (c.rc == KX_ERR_INVALID_DATA) {
            EXPECT_EQ(0u, KxMemCmpValue(&k, 0, sizeof k)) << "record not left all zero";
        }
    }
    KX_ASYM_KEY k;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaPQGetKey(65537, nullptr, q.data(), 128, &k));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxRsaPQGetKey(65537, p.data(), q.data(), 128, nullptr));
}

}  // namespace
