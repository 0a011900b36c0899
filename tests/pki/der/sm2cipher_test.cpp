// SM2 ciphertext between the library's raw layouts and the DER form, with
// OpenSSL's SM2 encryption as the peer both ways, and the DER the decoder
// refuses.
#include <gtest/gtest.h>
#include <kxcommon/der.h>
#include <kxcommon/sm2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <string>

#include "../der_build.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kx::der::Writer;
using kxt::build;
using kxt::Bytes;
using kxt::code_name;
using kxt::hex;

// Both layouts carry C1 as bare x and y, 32 bytes each with no 04 byte in front, so a ciphertext
// is 96 bytes longer than its message: 64 for C1, 32 for C3, and C2 as long as the message.
constexpr uint32_t kLayouts[] = {KX_SM2_C1C3C2, KX_SM2_C1C2C3};

uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

// An SM2 key made by OpenSSL, with its d, x and y.
struct Sm2Key {
    // Declared before the arrays and set by its own initializer, so the key exists when the
    // constructor body reads it.
    kx::ossl::Pkey pkey{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};
    uint8_t d[32] = {}, x[32] = {}, y[32] = {};
    Sm2Key() {
        BIGNUM* v = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &v));
        // v starts null, so OpenSSL allocates the BIGNUM and the caller has to free it; owned
        // takes that over.
        kx::ossl::Bn owned(v);
        // Pads on the left to 32 bytes. A d with leading zero bytes would otherwise come out
        // shorter and sit at the wrong place in the array.
        EXPECT_EQ(32, BN_bn2binpad(v, d, 32));
        uint8_t pub[65] = {};
        size_t len = 0;
        EXPECT_EQ(
            1, EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &len));
        // The uncompressed point is 04, x, y: 1 + 32 + 32 = 65 bytes, which puts x at offset 1 and
        // y at offset 33. A compressed point would fail here.
        EXPECT_EQ(65u, len);
        std::memcpy(x, pub + 1, 32);
        std::memcpy(y, pub + 33, 32);
    }
};

// One key, made on the first call and shared by all tests, so what ours and theirs encrypt can be
// decrypted with the same d.
const Sm2Key& key() {
    static const Sm2Key k;
    return k;
}

// Calls f twice: with a null buffer for the length, then with a buffer of that size. When the
// query fails, rc holds its error, f is not called again and the result is empty; otherwise rc
// comes from the second call.
Bytes run(const std::function<uint32_t(uint8_t*, uint32_t*)>& f, uint32_t& rc) {
    uint32_t len = 0;
    if ((rc = f(nullptr, &len)) != KX_OK) return {};
    Bytes out(len);
    rc = f(out.data(), &len);
    out.resize(len);
    return out;
}
// For input that must encode: an error is a test failure here, so callers get only the bytes.
Bytes to_der(const Bytes& raw, uint32_t layout) {
    uint32_t rc = 0;
    Bytes out =
        run([&](uint8_t* o,
                uint32_t* n) { return KxDerEncodeSm2Cipher(raw.data(), u32(raw.size()), layout, o, n); },
            rc);
    EXPECT_EQ(code_name(KX_OK), code_name(rc));
    return out;
}
// Leaves rc to the caller instead of checking it, because the malformed cases expect an error.
Bytes to_raw(const Bytes& der, uint32_t layout, uint32_t& rc) {
    return run([&](uint8_t* o,
                   uint32_t* n) { return KxDerDecodeSm2Cipher(der.data(), u32(der.size()), layout, o, n); },
               rc);
}

// Encrypts with the library. The buffer is exactly message + 96 bytes, so a ciphertext that needed
// more would not fit.
Bytes ours(const Bytes& msg, uint32_t layout) {
    Bytes c(msg.size() + 96);
    uint32_t len = u32(c.size());
    EXPECT_EQ(KX_OK, KxSm2EncWithMode(key().x, key().y, msg.data(), u32(msg.size()), c.data(), &len, layout));
    return c;
}

Bytes theirs(const Bytes& msg) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key().pkey.get(), nullptr));
    EXPECT_EQ(1, EVP_PKEY_encrypt_init(ctx.get()));
    size_t len = 0;
    // With no output buffer OpenSSL gives an upper bound, since the DER length depends on the
    // leading bits of x and y. The second call sets the real length, and out is cut to it.
    EXPECT_EQ(1, EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()));
    Bytes out(len);
    EXPECT_EQ(1, EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()));
    out.resize(len);
    return out;
}

// OpenSSL's decryption of a DER ciphertext; empty when it fails.
Bytes openssl_decrypt(const Bytes& der) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key().pkey.get(), nullptr));
    EXPECT_EQ(1, EVP_PKEY_decrypt_init(ctx.get()));
    // The plaintext is shorter than the DER that carries it, so the size of the input is room
    // enough.
    size_t len = der.size();
    Bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) return {};
    out.resize(len);
    return out;
}

TEST(Sm2CipherDer, InteropWithOpenSslBothWays) {
    kxt::Rng rng;
    // 1 is the shortest C2. 32 and 33 lie on both sides of one SM3 output, the block in which SM2
    // derives its key stream. 300 needs the two-byte length form, 04 82 01 2C.
    for (size_t len : {1, 32, 33, 300}) {
        const Bytes msg = rng.bytes(len);
        for (uint32_t layout : kLayouts) {
            SCOPED_TRACE(std::to_string(len) + " bytes, layout " + std::to_string(layout));
            const Bytes raw = ours(msg, layout);
            const Bytes der = to_der(raw, layout);
            // SM2 encryption is randomized, so two ciphertexts of one message cannot be compared;
            // decrypting with the peer is the check.
            EXPECT_EQ(hex(msg), hex(openssl_decrypt(der))) << "ours decrypted by OpenSSL";

            const Bytes other = theirs(msg);
            uint32_t rc = 0;
            const Bytes back = to_raw(other, layout, rc);
            ASSERT_EQ(code_name(KX_OK), code_name(rc));
            // An ASSERT, because the decryption below relies on a full-sized back.
            ASSERT_EQ(msg.size() + 96, back.size());
            Bytes plain(msg.size());
            uint32_t plainLen = u32(plain.size());
            EXPECT_EQ(KX_OK, KxSm2DecWithMode(key().d, back.data(), u32(back.size()), plain.data(), &plainLen,
                                              layout));
            EXPECT_EQ(hex(msg), hex(plain)) << "OpenSSL's decrypted here";
            // DER allows one encoding per value, so x, y, C3 and C2 taken out and written again
            // must give OpenSSL's bytes exactly.
            EXPECT_EQ(hex(other), hex(to_der(back, layout))) << "its DER written again";
        }
    }
}

// SEQUENCE { x, y, C3, C2 } built by hand.
struct Der {
    // The defaults form a valid ciphertext with a 5-byte message part, so a test changes just the
    // field it is about.
    Bytes x = Bytes(32, 0x11), y = Bytes(32, 0x22), c3 = Bytes(32, 0x33), c2 = Bytes(5, 0x44);
    bool rawX = false;  // x as INTEGER content as it stands (sign and padding untouched)
    Bytes trailing;
    // The lambda runs twice inside build, once to measure and once to write, so it must produce
    // the same elements each time. The trailing bytes are added afterwards and are not counted in
    // the SEQUENCE length.
    Bytes der() const {
        Bytes out = build([&](Writer& w) {
            w.sequence([&](Writer& s) {
                // s.integer drops leading zeros and adds a sign byte, so it cannot write a
                // negative or an empty INTEGER; element writes the content unchanged.
                if (rawX)
                    s.element(kx::der::Tag::kInteger, x);
                else
                    s.integer(x);
                s.integer(y);
                s.octet_string(c3);
                s.octet_string(c2);
            });
        });
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

TEST(Sm2CipherDer, ShortCoordinatesAreLeftPaddedInEitherLayout) {
    Der d;
    d.x = {0x00, 0x07};  // written as 02 01 07
    // The top bit of F0 is set, so y is written with 33 content bytes, 00 F0 F0 and so on. The
    // decoder has to drop that sign byte to get back to 32.
    d.y = Bytes(32, 0xF0);
    const Bytes pad = Bytes(31, 0);
    uint32_t rc = 0;
    const Bytes c1c3c2 = to_raw(d.der(), KX_SM2_C1C3C2, rc);
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(hex(pad) + "07" + hex(d.y) + hex(d.c3) + hex(d.c2), hex(c1c3c2));
    const Bytes c1c2c3 = to_raw(d.der(), KX_SM2_C1C2C3, rc);
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(hex(pad) + "07" + hex(d.y) + hex(d.c2) + hex(d.c3), hex(c1c2c3));
    // Encoding drops the 31 padding bytes again, so x returns to 02 01 07.
    EXPECT_EQ(hex(d.der()), hex(to_der(c1c2c3, KX_SM2_C1C2C3)));
}

TEST(Sm2CipherDer, MalformedDer) {
    struct Case {
        const char* what;
        std::function<void(Der&)> change;
    };
    // Each change breaks one rule. The 33-byte x begins with 01, which is part of the value and
    // not a sign byte, so it cannot be reduced to 32.
    const Case cases[] = {
        {"x of 33 bytes", [](Der& d) { d.x.insert(d.x.begin(), 1, 0x01); }},
        {"negative x",
         [](Der& d) {
             // 80 has its top bit set, which makes the INTEGER negative. Without rawX the writer
             // would put 00 in front and the value would be positive.
             d.rawX = true, d.x = {0x80, 0x01};
         }},
        {"empty x", [](Der& d) { d.rawX = true, d.x.clear(); }},
        {"C3 of 31 bytes", [](Der& d) { d.c3.pop_back(); }},
        {"C3 of 33 bytes", [](Der& d) { d.c3.push_back(0); }},
        {"empty C2", [](Der& d) { d.c2.clear(); }},
        {"a byte after the SEQUENCE", [](Der& d) { d.trailing = {0}; }},
    };
    for (const Case& c : cases) {
        // A fresh Der for each case, so changes do not add up.
        Der d;
        c.change(d);
        uint32_t rc = 0;
        (void)to_raw(d.der(), KX_SM2_C1C3C2, rc);
        EXPECT_EQ(code_name(KX_ERR_INVALID_DATA), code_name(rc)) << c.what;
    }
    const Bytes good = Der().der();
    struct Raw {
        const char* what;
        Bytes der;
    };
    Bytes cut = good, setTag = good, missingC2 = build([](Writer&w) {
                                         w.sequence([](Writer& s) {
                                             s.integer(Bytes(32, 1));
                                             s.integer(Bytes(32, 2));
                                             s.octet_string(Bytes(32, 3));
                                         });
                                     });
    Bytes swapped = build([](Writer& w) {
        w.sequence([](Writer& s) {
            s.integer(Bytes(32, 1));
            s.integer(Bytes(32, 2));
            s.octet_string(Bytes(5, 4));
            s.integer(Bytes(32, 3));
        });
    });
    // The SEQUENCE header still announces the full length, one byte more than is left.
    cut.pop_back();
    // 31 is the tag of a SET; the length and the four elements stay as they were, so only the
    // outer tag is wrong.
    setTag[0] = 0x31;
    for (const Raw& r : {Raw{"cut by one byte", cut}, Raw{"a SET", setTag}, Raw{"no C2", missingC2},
                         Raw{"an INTEGER for C2", swapped}, Raw{"one byte", Bytes{0x30}}}) {
        uint32_t rc = 0;
        (void)to_raw(r.der, KX_SM2_C1C2C3, rc);
        EXPECT_EQ(code_name(KX_ERR_INVALID_DATA), code_name(rc)) << r.what;
    }
}

TEST(Sm2CipherDer, ArgumentsAndLengthQuery) {
    const Bytes raw = ours(Bytes(10, 0x5A), KX_SM2_C1C3C2);
    const Bytes der = to_der(raw, KX_SM2_C1C3C2);
    // Filled with EE so that a stray write shows up in the comparisons below. 400 bytes hold
    // either result, so the size is not what makes these calls fail.
    Bytes out(400, 0xEE);
    uint32_t len = 400;
    for (uint32_t layout : {0u, 3u}) {
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  KxDerEncodeSm2Cipher(raw.data(), u32(raw.size()), layout, out.data(), &len));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  KxDerDecodeSm2Cipher(der.data(), u32(der.size()), layout, out.data(), &len));
    }
    // 96 bytes are exactly C1 and C3, which leaves C2 empty; the decoder refuses an empty C2 as
    // well.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodeSm2Cipher(raw.data(), 96, KX_SM2_C1C3C2, out.data(), &len))
        << "no C2";
    // Null input is invalid data for the encoder but an invalid parameter for the decoder below.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodeSm2Cipher(nullptr, 100, KX_SM2_C1C3C2, out.data(), &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxDerEncodeSm2Cipher(raw.data(), u32(raw.size()), KX_SM2_C1C3C2, out.data(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeSm2Cipher(nullptr, 10, KX_SM2_C1C3C2, out.data(), &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeSm2Cipher(der.data(), 0, KX_SM2_C1C3C2, out.data(), &len));
    EXPECT_EQ(Bytes(400, 0xEE), out) << "nothing written on failure";

    struct Call {
        const char* what;
        std::function<uint32_t(uint8_t*, uint32_t*)> f;
        // The exact output size, known from the round trip above.
        size_t need;
    };
    const Call calls[] = {
        {"encode",
         [&](uint8_t* o, uint32_t* n) {
             return KxDerEncodeSm2Cipher(raw.data(), u32(raw.size()), KX_SM2_C1C3C2, o, n);
         },
         der.size()},
        {"decode",
         [&](uint8_t* o, uint32_t* n) {
             return KxDerDecodeSm2Cipher(der.data(), u32(der.size()), KX_SM2_C1C3C2, o, n);
         },
         raw.size()},
    };
    // The query reports the needed size. A buffer one byte short is refused, len is set to the
    // needed size again, and out still holds only EE.
    for (const Call& c : calls) {
        len = 0;
        EXPECT_EQ(KX_OK, c.f(nullptr, &len)) << c.what;
        EXPECT_EQ(c.need, len) << c.what;
        len = u32(c.need - 1);
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, c.f(out.data(), &len)) << c.what;
        EXPECT_EQ(c.need, len) << c.what;
        EXPECT_EQ(Bytes(400, 0xEE), out) << c.what;
    }
    uint32_t rc = 0;
    EXPECT_EQ(hex(raw), hex(to_raw(der, KX_SM2_C1C3C2, rc)));
}

}  // namespace
