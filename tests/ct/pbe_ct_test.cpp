// Password-based decryption: the password steers no branch or address on
// its way to the derived key and IV (PBKDF1, PBKDF2, the PKCS#12 function,
// and the scheme code around them), and the padding check branches on no
// byte of the decrypted block. The cipher engines between the two are the
// symmetric area's concern and are not run on secrets here.
#include <gtest/gtest.h>
#include <kxcommon/hash.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ct.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"
#include "testutil.h"

namespace {

using kx::oid::Id;
using kxt::Bytes;
using kxt::cat;

// DER of an AlgorithmIdentifier from its parts (short lengths only).
Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out(2 + content.size());
    out[0] = tag;
    out[1] = static_cast<uint8_t>(content.size());
    std::copy(content.begin(), content.end(), out.begin() + 2);
    return out;
}
Bytes oid(Id id) {
    const auto c = kx::oid::get(id).content();
    return tlv(0x06, Bytes(c.begin(), c.end()));
}

const Bytes kSalt = kxt::unhex("0B259158421672AB");
const Bytes kIterations = tlv(0x02, {0x03});

Bytes salted(Id scheme) {
    return tlv(0x30, cat({oid(scheme), tlv(0x30, cat({tlv(0x04, kSalt), kIterations}))}));
}

Bytes pbes2(Id prf, Id cipher, size_t block = 16) {
    const Bytes kdf =
        tlv(0x30,
            cat({oid(Id::kPbkdf2),
                 tlv(0x30, cat({tlv(0x04, kSalt), kIterations, tlv(0x30, cat({oid(prf), {0x05, 0x00}}))}))}));
    const Bytes enc = tlv(0x30, cat({oid(cipher), tlv(0x04, Bytes(block, 0x11))}));
    return tlv(0x30, cat({oid(Id::kPbes2), tlv(0x30, cat({kdf, enc}))}));
}

TEST(ConstantTime, PasswordToKey) {
    struct Case {
        const char* what;
        Bytes algId;
    };
    const Case cases[] = {
        {"PBES2 HMAC-SHA256 AES-256", pbes2(Id::kHmacWithSha256, Id::kAes256Cbc)},
        {"PBES2 HMAC-SHA1 3DES (two blocks)", pbes2(Id::kHmacWithSha1, Id::kDesEde3Cbc, 8)},
        {"PBES2 HMAC-SHA512 AES-128", pbes2(Id::kHmacWithSha512, Id::kAes128Cbc)},
        {"PBES2 HMAC-MD5 AES-256", pbes2(Id::kHmacWithMd5, Id::kAes256Cbc)},
        {"PKCS#12 3DES", salted(Id::kPbeSha1Des3)},
        {"PKCS#12 RC4-128", salted(Id::kPbeSha1Rc4_128)},
        {"PBES1 MD5 DES", salted(Id::kPbeMd5Des)},
        {"PBES1 SHA-1 RC2-64", salted(Id::kPbeSha1Rc2)},
    };
    // Longer than a hash block, so that HMAC hashes the key first.
    const Bytes text(130, 'p');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::pbe::Scheme s;
        ASSERT_EQ(KX_OK, kx::pbe::read_scheme(c.algId, s));
        const kx::SecureBytes pw =
            s.kdf == kx::pbe::Kdf::kPkcs12
                ? kx::pbe::pkcs12_password(std::string(text.begin(), text.end()).c_str(),
                                           kx::pbe::EmptyPassword::kTerminator)
                : kx::SecureBytes(text.begin(), text.end());
        kx::pbe::Keys plainRun{}, secretRun{};
        ASSERT_EQ(KX_OK, kx::pbe::derive(s, pw, plainRun));

        kx::SecureBytes secret = pw;
        kxt::ct::secret(secret.data(), secret.size());
        const uint32_t rc = kx::pbe::derive(s, secret, secretRun);
        kxt::ct::reveal(&secretRun, sizeof secretRun);
        EXPECT_EQ(KX_OK, rc);
        EXPECT_EQ(0, std::memcmp(&plainRun, &secretRun, sizeof plainRun));
    }
}

TEST(ConstantTime, PaddingCheck) {
    struct Case {
        uint32_t block;
        uint8_t padLength;  // the value in the last byte
        bool sound;
    };
    const Case cases[] = {
        {8, 1, true},  {8, 8, true},   {8, 0, false},   {8, 9, false},
        {16, 5, true}, {16, 16, true}, {16, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << "/" << int{c.padLength});
        std::vector<uint8_t> d(3 * c.block, 0x5A);
        for (uint32_t i = 0; i < c.padLength && i < d.size(); ++i) d[d.size() - 1 - i] = c.padLength;
        d.back() = c.padLength;
        kxt::ct::secret(d.data(), d.size());
        uint32_t good = 0;
        uint32_t len = kx::pbe::unpad(d.data(), static_cast<uint32_t>(d.size()), c.block, good);
        kxt::ct::reveal(&good, sizeof good);
        kxt::ct::reveal(&len, sizeof len);
        EXPECT_EQ(c.sound ? 0xFFFFFFFFu : 0u, good);
        EXPECT_EQ(c.sound ? d.size() - c.padLength : 0u, len);
    }
}

}  // namespace
