// Key conversions: worked values, refusals, and OpenSSL's RSA keys
// round-tripping byte for byte.
#include <kxcommon.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "../pki_testing.h"
#include "internal/ossl.h"
#include "internal/secure.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::unhex;

// A record filled with a pattern, so clearing shows.
KX_ASYM_KEY dirty_key() {
    // The record is returned uncleared on purpose: a decoder that forgets to clear or set a field
    // leaves 0xA5 behind, which the comparisons with zero or with a second record then catch.
    KX_ASYM_KEY k;
    std::memset(&k, 0xA5, sizeof k);
    return k;
}

Bytes encode_pub(const KX_ASYM_KEY& k) {
    // The encoder's (out, len) convention is handed over as a callback with the record bound in,
    // so callers get the finished bytes and can compare them in one step.
    return kxt::produce([&k](uint8_t* out, uint32_t* len) { return KxDerEncodePubKey(&k, out, len); });
}

Bytes encode_pri(const KX_ASYM_KEY& k) {
    return kxt::produce([&k](uint8_t* out, uint32_t* len) { return KxDerEncodePriKey(&k, out, len); });
}

bool is_clear(const KX_ASYM_KEY& k) {
    // The record is read as raw bytes rather than field by field, so every slot of every key kind
    // counts, including the ones the current type does not use.
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    for (size_t i = 0; i < sizeof k; ++i)
        if (p[i] != 0) return false;
    return true;
}

// An OpenSSL big-number parameter as width big-endian bytes.
std::string bn_param(EVP_PKEY* pkey, const char* name, uint32_t width) {
    // A null pointer makes EVP_PKEY_get_bn_param allocate the number, which the caller then owns
    // and must free.
    BIGNUM* bn = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey, name, &bn)) << name;
    Bytes b(width);
    // BN_bn2binpad pads on the left with zeros and returns the width, or -1 when the number needs
    // more bytes. A value too long for its slot therefore fails here instead of being cut.
    EXPECT_EQ(static_cast<int>(width), BN_bn2binpad(bn, b.data(), static_cast<int>(width))) << name;
    // The clearing form of free is used because the private exponent and the primes also pass
    // through here.
    BN_clear_free(bn);
    return hex(b);
}

TEST(DerKey, OpensslRsaKeysRoundTrip) {
    for (const char* base : {"rsa1024", "rsa2048"}) {
        SCOPED_TRACE(base);
        const Bytes pub = kxt::openssl_file(std::string(base) + ".pub.der");
        const Bytes pri = kxt::openssl_file(std::string(base) + ".key.der");
        // d2i_PrivateKey moves the pointer it is given past the parsed bytes, so it gets a copy
        // and pri stays usable for the decoder below.
        const unsigned char* p = pri.data();
        kx::ossl::Pkey pkey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(pri.size())));
        ASSERT_NE(nullptr, pkey);
        // For an RSA key this is the modulus length in bytes: 128 for rsa1024 and 256 for rsa2048.
        // The expected widths below derive from it.
        const uint32_t n = static_cast<uint32_t>(EVP_PKEY_get_size(pkey.get()));

        KX_ASYM_KEY k = dirty_key();
        ASSERT_EQ(KX_OK, KxDerDecodePubKey(pub.data(), static_cast<uint32_t>(pub.size()), &k));
        EXPECT_EQ(KX_ASYM_RSA, k.type);
        EXPECT_EQ(n, k.keyLen) << "the modulus INTEGER's zero byte is dropped";
        EXPECT_EQ(3u, k.rsa.eLen);
        EXPECT_EQ(bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, n), hex(k.rsa.n, n));
        EXPECT_EQ("010001", hex(k.rsa.e, 3));
        EXPECT_EQ(0, k.rsa.d[0]) << "the record was cleared";
        // Encoding must restore the sign byte that decoding dropped from the modulus, otherwise
        // the result would differ from the file in content and in both length fields.
        EXPECT_EQ(hex(pub), hex(encode_pub(k)));

        KX_ASYM_KEY ex = dirty_key();
        ASSERT_EQ(KX_OK,
                  KxDerDecodePubKeyEx(pub.data(), static_cast<uint32_t>(pub.size()), KX_ASYM_RSA, &ex));
        // Naming the type must give the same record as letting the decoder detect it. Both records
        // began with the pattern, so comparing whole objects also shows that both calls cleared
        // the rest.
        EXPECT_EQ(0, std::memcmp(&k, &ex, sizeof k));

        KX_ASYM_KEY s = dirty_key();
        ASSERT_EQ(KX_OK, KxDerDecodePriKey(pri.data(), static_cast<uint32_t>(pri.size()), &s));
        EXPECT_EQ(KX_ASYM_RSA, s.type);
        EXPECT_EQ(n, s.keyLen);
        EXPECT_EQ(bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, n), hex(s.rsa.n, n));
        // The private exponent can be shorter than the modulus. bn_param pads it on the left to n
        // bytes, so this comparison also fixes the alignment inside the slot.
        EXPECT_EQ(bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_D, n), hex(s.rsa.d, n));
        const struct {
            const char* name;
            const uint8_t* slot;
        } crt[] = {{OSSL_PKEY_PARAM_RSA_FACTOR1, s.rsa.p},
                   {OSSL_PKEY_PARAM_RSA_FACTOR2, s.rsa.q},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT1, s.rsa.dP},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT2, s.rsa.dQ},
                   {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, s.rsa.qInv}};
        // The five CRT values are each held right-aligned in half the modulus length, 64 bytes for
        // rsa1024, so leading zeros are part of the comparison.
        for (const auto& c : crt)
            EXPECT_EQ(bn_param(pkey.get(), c.name, n / 2), hex(c.slot, n / 2)) << c.name;
        EXPECT_EQ(hex(pri), hex(encode_pri(s)));
        kx::wipe_object(s);
    }
}

TEST(DerKey, DecodePubKeyForms) {
    Bytes point(65);
    point[0] = 0x04;
    // Each byte holds its own index, so x is 01 to 20 and y is 21 to 40 in hex. A split that is
    // off by one, or swapped coordinates, cannot go unnoticed.
    for (int i = 1; i < 65; ++i) point[i] = static_cast<uint8_t>(i);
    KX_ASYM_KEY k = dirty_key();
    ASSERT_EQ(KX_OK, KxDerDecodePubKey(point.data(), 65, &k));
    // A bare point carries no curve name. With 65 bytes starting 04 and no type given, the decoder
    // settles on SM2; other curves need KxDerDecodePubKeyEx.
    EXPECT_EQ(KX_ASYM_SM2, k.type);
    EXPECT_EQ(32u, k.keyLen);
    EXPECT_EQ(hex(point.data() + 1, 32), hex(k.sm2.x, 32));
    EXPECT_EQ(hex(point.data() + 33, 32), hex(k.sm2.y, 32));
    EXPECT_EQ(hex(point), hex(encode_pub(k)));

    // A 513-byte modulus does not fit its 512-byte slot: refused, not zeroed and accepted.
    Bytes bigN = unhex("3082020A 02820202 00");
    bigN.resize(bigN.size() + 513, 0xC3);
    const Bytes e = unhex("0203010001");
    bigN.insert(bigN.end(), e.begin(), e.end());
    // The outer length is written again from the finished size: 4 + 4 + 1 + 513 + 5 = 527 bytes,
    // less the 4-byte header gives 523, or 02 0B. With a correct length, only the modulus size is
    // left to refuse.
    bigN[2] = static_cast<uint8_t>((bigN.size() - 4) >> 8);
    bigN[3] = static_cast<uint8_t>(bigN.size() - 4);

    struct Case {
        const char* name;
        Bytes data;
    };
    // The first two cases sit one byte either side of the 65-byte point. The third has the right
    // length but a SEQUENCE tag, after which the length byte 01 disagrees with the 63 bytes that
    // follow. The short SEQUENCEs vary one INTEGER at a time, and zero is refused at more than one
    // length.
    const Case refused[] = {
        {"64 bytes starting 04", Bytes(point.begin(), point.begin() + 64)},
        {"66 bytes starting 04",
         [&] {
             Bytes b = point;
             b.push_back(0);
             return b;
         }()},
        {"65 bytes not starting 04",
         [&] {
             Bytes b = point;
             b[0] = 0x30;
             return b;
         }()},
        {"modulus beyond its slot", bigN},
        {"not a SEQUENCE", unhex("3106020101020103")},
        {"n not an INTEGER", unhex("3006040101020103")},
        {"e missing", unhex("3003020101")},
        {"empty modulus", unhex("30050200020103")},
        {"zero exponent only", unhex("300602010102 0100")},
        {"zero modulus of three bytes", unhex("3008 0203000000 020103")},
        {"zero exponent of two bytes", unhex("3008 020101 0203000000")},
        {"one byte", unhex("30")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        KX_ASYM_KEY r = dirty_key();
        EXPECT_EQ(KX_ERR_INVALID_DATA,
                  KxDerDecodePubKey(c.data.data(), static_cast<uint32_t>(c.data.size()), &r));
        EXPECT_TRUE(is_clear(r)) << "the record is left cleared";
    }
    KX_ASYM_KEY r = dirty_key();
    // Stating the type does not relax the slot limit: the oversized modulus gets the same code and
    // the same cleared record as with detection.
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxDerDecodePubKeyEx(bigN.data(), static_cast<uint32_t>(bigN.size()), KX_ASYM_RSA, &r));
    EXPECT_TRUE(is_clear(r));
    // Missing pointers and a zero length are caller errors and have their own code, apart from
    // KX_ERR_INVALID_DATA for bytes that do not parse.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodePubKey(nullptr, 65, &r));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodePubKey(point.data(), 0, &r));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodePubKey(point.data(), 65, nullptr));
}

TEST(DerKey, DecodePubKeyExByType) {
    struct Case {
        uint32_t type;
        uint32_t coord;  // coordinate length of the point given
        uint32_t rc;
    };
    // A type is accepted only with its own coordinate length: KX_ASYM_SM2 takes 32 bytes and
    // refuses 24. Types that name no supported curve are refused even when the point itself is
    // well formed.
    const Case cases[] = {
        {KX_ASYM_SM2, 32, KX_OK},
        {0x103, 32, KX_OK},
        {0x105, 66, KX_OK},
        {0x101, 24, KX_OK},
        {0x113, 32, KX_OK},
        {0x104, 32, KX_ERR_INVALID_DATA},
        {KX_ASYM_SM2, 24, KX_ERR_INVALID_DATA},
        {0x1FF, 32, KX_ERR_INVALID_DATA},
        {0x106, 32, KX_ERR_INVALID_DATA},
        {3, 32, KX_ERR_INVALID_DATA},
        {0, 32, KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // An uncompressed point is 04, x and y, hence 2 * coord + 1 bytes: 65 for 32-byte
        // coordinates and 133 for 66-byte ones.
        Bytes point(2 * c.coord + 1, 0x5C);
        point[0] = 0x04;
        point[c.coord] = 0x11;  // last byte of x
        KX_ASYM_KEY k = dirty_key();
        EXPECT_EQ(c.rc, KxDerDecodePubKeyEx(point.data(), static_cast<uint32_t>(point.size()), c.type, &k));
        if (c.rc != KX_OK) {
            EXPECT_TRUE(is_clear(k));
            continue;
        }
        EXPECT_EQ(c.type, k.type);
        EXPECT_EQ(c.coord, k.keyLen);
        // SM2 points live in their own member of the record, while the other curves share ecc.
        const uint8_t* x = c.type == KX_ASYM_SM2 ? k.sm2.x : k.ecc.x;
        // x starts at index 1 of the point and at index 0 of its slot, so the marker at
        // point[coord] must land at x[coord - 1], for example x[23] for a 24-byte coordinate.
        EXPECT_EQ(0x11, x[c.coord - 1]);
        EXPECT_EQ(hex(point), hex(encode_pub(k)));
    }
}

TEST(DerKey, EncodePubKeyRules) {
    KX_ASYM_KEY k{};
    // A type without a public form is not an error to this encoder: it succeeds and reports zero
    // bytes, so callers have to look at the length as well as the code.
    k.type = 3;  // no key form
    uint8_t out[8];
    uint32_t len = sizeof out;
    EXPECT_EQ(KX_OK, KxDerEncodePubKey(&k, out, &len));
    EXPECT_EQ(0u, len);
    k.type = KX_ASYM_RSA;
    // One byte more than the 512-byte modulus slot. The refusal must come before anything is read,
    // or the encoder would run past the slot.
    k.keyLen = 513;
    k.rsa.eLen = 3;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodePubKey(&k, out, &len));
    // The smallest worked key: n = 80 and e = 01. The top bit of n is set, so its INTEGER becomes
    // 02 02 00 80; with 02 01 01 for e that is 7 bytes of content, and 9 with the header.
    k.keyLen = 1;
    k.rsa.n[0] = 0x80;
    k.rsa.e[0] = 1;
    k.rsa.eLen = 1;
    len = 4;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerEncodePubKey(&k, out, &len));
    EXPECT_EQ(9u, len);
    // Starting from zero shows that the length query ignores the incoming value and just reports
    // the size needed.
    len = 0;
    EXPECT_EQ(KX_OK, KxDerEncodePubKey(&k, nullptr, &len));
    EXPECT_EQ(9u, len);
    uint8_t rsa[9];
    EXPECT_EQ(KX_OK, KxDerEncodePubKey(&k, rsa, &len));
    EXPECT_EQ("300702020080020101", hex(rsa, 9));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodePubKey(nullptr, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodePubKey(&k, out, nullptr));
    k.type = KX_ASYM_SM2;
    // An SM2 coordinate slot is 32 bytes, so 33 is refused even by a length query, which writes no
    // key bytes.
    k.keyLen = 33;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodePubKey(&k, nullptr, &len));
}

TEST(DerKey, Sm2PrivateInteger) {
    KX_ASYM_KEY k{};
    std::memset(k.sm2.x, 0x77, 32);  // the point stays
    // An INTEGER of 31 bytes (1F) is one short of the scalar width. It has to end up
    // right-aligned, with d[0] zero and the value in d[1] to d[31].
    Bytes d31 = unhex("021F");
    d31.resize(2 + 31, 0x42);
    ASSERT_EQ(KX_OK, KxDerDecodePriKey(d31.data(), static_cast<uint32_t>(d31.size()), &k));
    EXPECT_EQ(KX_ASYM_SM2, k.type);
    EXPECT_EQ(32u, k.keyLen);
    EXPECT_EQ(0, k.sm2.d[0]);
    EXPECT_EQ(hex(d31.data() + 2, 31), hex(k.sm2.d + 1, 31));
    // The bare INTEGER holds the scalar only. The decoder sets type, keyLen and d in place, so a
    // point already in the record survives, unlike the RSA read, which rebuilds the whole record.
    EXPECT_EQ(0x77, k.sm2.x[31]);

    // F1 has its top bit set, so DER needs a leading zero and the length becomes 33 (21 in hex).
    // That byte is a sign byte and must not count against the 32-byte scalar.
    Bytes d33 = unhex("022100");
    d33.resize(3 + 32, 0xF1);
    ASSERT_EQ(KX_OK, KxDerDecodePriKey(d33.data(), static_cast<uint32_t>(d33.size()), &k));
    EXPECT_EQ(hex(d33.data() + 3, 32), hex(k.sm2.d, 32));

    // Also 33 bytes, but the first one is 01, so the value itself is too wide and nothing can be
    // dropped.
    Bytes tooLong = unhex("0221");
    tooLong.resize(2 + 33, 0x01);
    KX_ASYM_KEY before = k;
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxDerDecodePriKey(tooLong.data(), static_cast<uint32_t>(tooLong.size()), &k));
    EXPECT_EQ(0, std::memcmp(&before, &k, sizeof k)) << "a refused scalar changes nothing";
    const Bytes other = unhex("0401AA");
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerDecodePriKey(other.data(), 3, &k));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerDecodePriKey(d31.data(), 10, &k)) << "element beyond the length";
}

// A record that held a larger key: the RSA read rebuilds it, so no byte of
// the old key survives in the tails of the slots.
TEST(DerKey, RsaPrivateReplacesAReusedRecord) {
    const Bytes big = kxt::openssl_file("rsa2048.key.der");
    const Bytes small = kxt::openssl_file("rsa1024.key.der");
    KX_ASYM_KEY fresh{};
    ASSERT_EQ(KX_OK, KxDerDecodePriKey(small.data(), static_cast<uint32_t>(small.size()), &fresh));
    // The null entry stands for a record that held only the pattern. The cast is needed because a
    // braced list must deduce one element type, and a plain nullptr has another.
    for (const Bytes* before : {&big, static_cast<const Bytes*>(nullptr)}) {
        KX_ASYM_KEY reused = dirty_key();
        if (before != nullptr) {
            ASSERT_EQ(KX_OK,
                      KxDerDecodePriKey(before->data(), static_cast<uint32_t>(before->size()), &reused));
        }
        ASSERT_EQ(KX_OK, KxDerDecodePriKey(small.data(), static_cast<uint32_t>(small.size()), &reused));
        // Equality with a record that started out zero shows that the 1024-bit key's shorter
        // values leave nothing behind them in slots sized for larger keys.
        EXPECT_EQ(0, std::memcmp(&fresh, &reused, sizeof fresh))
            << (before ? "after a 2048-bit key" : "after a pattern");
        kx::wipe_object(reused);
    }
    kx::wipe_object(fresh);
}

TEST(DerKey, RsaPrivateRefusals) {
    // version, n = 0x00C1 0x02.. (4 bytes), e, d, p, q, dP, dQ, qInv (2 bytes each)
    auto key_der = [](const std::string& d, const std::string& p) {
        const std::string body =
            "020100"
            "0205 00C1020304"
            "0203010001" +
            d + p +
            "0202 0102"
            "0202 0102" +
            "0202 0102"
            "0202 0102";
        // Two hex digits give a short-form length, which holds up to 7F. For the good key below
        // the content is 3 + 7 + 5 + 6 + 4 + 16 = 41 bytes, so the header is 3029.
        char head[8];
        std::snprintf(head, sizeof head, "30%02zX", unhex(body).size());
        return unhex(head + body);
    };
    KX_ASYM_KEY k{};
    // Both d and p carry extra leading zeros here. The private key reader accepts them and stores
    // the value by alignment, so the written length does not matter as long as it fits.
    const Bytes good = key_der("0204 00000102", "0202 0003");
    ASSERT_EQ(KX_OK, KxDerDecodePriKey(good.data(), static_cast<uint32_t>(good.size()), &k));
    EXPECT_EQ(4u, k.keyLen);
    EXPECT_EQ("00000102", hex(k.rsa.d, 4)) << "d right-aligned to keyLen";
    EXPECT_EQ("0003", hex(k.rsa.p, 2)) << "p right-aligned to keyLen / 2";
    EXPECT_EQ("0102", hex(k.rsa.q, 2));
    // Encoding writes the shortest INTEGERs, which read back to the same record.
    const Bytes again = encode_pri(k);
    KX_ASYM_KEY back{};
    ASSERT_EQ(KX_OK, KxDerDecodePriKey(again.data(), static_cast<uint32_t>(again.size()), &back));
    EXPECT_EQ(0, std::memcmp(&k, &back, sizeof k));

    struct Case {
        const char* name;
        Bytes der;
        uint32_t rc;
    };
    // The codes separate two kinds of refusal: well-formed numbers that do not fit this modulus (5
    // bytes of d against keyLen 4, 3 bytes of p against 2) are parameter errors, while a wrong tag
    // or missing elements are data errors.
    const Case cases[] = {
        {"d longer than keyLen", key_der("0205 0102030405", "0202 0003"), KX_ERR_INVALID_PARAMETER},
        {"p longer than keyLen / 2", key_der("0204 01020304", "0203 010203"), KX_ERR_INVALID_PARAMETER},
        {"element with a wrong tag", key_der("0404 01020304", "0202 0003"), KX_ERR_INVALID_DATA},
        {"primes missing", unhex("3015 020100 020500C1020304 0203010001 0204 01020304"), KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KX_ASYM_KEY r = dirty_key();
        EXPECT_EQ(c.rc, KxDerDecodePriKey(c.der.data(), static_cast<uint32_t>(c.der.size()), &r));
        EXPECT_TRUE(is_clear(r)) << "no half key is left behind";
    }
    // An INTEGER beyond its slot: a 257-byte prime.
    Bytes big = unhex("3082011A 020100 020101 020101 020101 02820101");
    big.resize(big.size() + 257, 0x7F);
    // The outer length is set from the real size: 4 + 12 + 4 + 257 = 277 bytes, less 4 gives 273,
    // or 01 11. The prime is then the element that stops the read.
    big[2] = static_cast<uint8_t>((big.size() - 4) >> 8);
    big[3] = static_cast<uint8_t>(big.size() - 4);
    KX_ASYM_KEY r = dirty_key();
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerDecodePriKey(big.data(), static_cast<uint32_t>(big.size()), &r));

    KX_ASYM_KEY sm2{};
    sm2.type = KX_ASYM_SM2;
    sm2.keyLen = 32;
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    uint32_t len = sizeof out;
    // The private encoder has no form for an SM2 record and says so with a data error, where the
    // public encoder returns success and length 0 for a type it has no form for.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodePriKey(&sm2, out, &len));
    EXPECT_EQ(0xEE, out[0]) << "nothing written";
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodePriKey(nullptr, out, &len));
}

}  // namespace
