// Known-answer tests of every engine: NIST SP 800-38A (AES), FIPS 81 and
// SP 800-67 (DES, triple DES), GB/T 32907 (SM4), RFC 2268 (RC2), RFC 6229
// (RC4).
#include "internal/cpu.h"
#include "symm/engines.h"
#include "symm_util.h"

namespace {

using kxt::Bytes;
using kxt::unhex;

// Encrypts and decrypts every record of a file with (cipher, mode, key,
// [iv], plaintext, ciphertext) through the public one-shot API.
void check_block_file(const char* file) {
    kxt::VectorFile vf(file);
    for (const auto& r : vf) {
        SCOPED_TRACE(r.where());
        const uint32_t id = symmt::id_by_name(r.text("cipher"));
        const bool cbc = r.text("mode") == "CBC";
        const Bytes key = r.bytes("key");
        const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes();
        const Bytes* ivp = r.has("iv") ? &iv : nullptr;
        const Bytes pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
        EXPECT_EQ(kxt::hex(ct), kxt::hex(symmt::kx_crypt(id, cbc, true, key, ivp, pt)));
        EXPECT_EQ(kxt::hex(pt), kxt::hex(symmt::kx_crypt(id, cbc, false, key, ivp, ct)));
    }
}

TEST(SymmKat, AesSp80038a) { check_block_file("symm/vectors/aes_sp800_38a.txt"); }

TEST(SymmKat, DesAndTripleDes) { check_block_file("symm/vectors/des.txt"); }

// The portable AES engine must stay correct on machines where AES-NI does
// the work, so both paths run the published vectors.
TEST(SymmKat, AesPortableAndAesNiPaths) {
    using kx::symm::AesImpl;
    std::vector<AesImpl> impls = {AesImpl::Portable};
    if (kx::cpu::has(kx::cpu::kAesNi)) impls.push_back(AesImpl::Ni);
    kxt::VectorFile vf("symm/vectors/aes_sp800_38a.txt");
    for (AesImpl impl : impls) {
        for (const auto& r : vf) {
            SCOPED_TRACE(r.where() + (impl == AesImpl::Ni ? " AES-NI" : " portable"));
            (void)r.text("cipher");
            const bool cbc = r.text("mode") == "CBC";
            const Bytes key = r.bytes("key"), pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
            const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes();
            const uint8_t* ivp = r.has("iv") ? iv.data() : nullptr;
            Bytes buf = pt;  // in place
            kx::symm::aes_crypt(impl, key.data(), key.size(), cbc, true, ivp, buf.data(), buf.data(),
                                buf.size());
            EXPECT_EQ(kxt::hex(ct), kxt::hex(buf));
            kx::symm::aes_crypt(impl, key.data(), key.size(), cbc, false, ivp, buf.data(), buf.data(),
                                buf.size());
            EXPECT_EQ(kxt::hex(pt), kxt::hex(buf));
        }
    }
}

TEST(SymmKat, Sm4StandardExample) {
    kxt::VectorFile vf("symm/vectors/sm4.txt");
    const auto& r = vf.records().at(0);
    const Bytes key = r.bytes("key"), pt = r.bytes("plaintext");
    uint32_t rk[32];
    kx::symm::sm4_round_keys(key.data(), rk);
    Bytes rkBytes;
    for (uint32_t w : rk)
        for (int s = 24; s >= 0; s -= 8) rkBytes.push_back(static_cast<uint8_t>(w >> s));
    EXPECT_EQ(kxt::hex(r.bytes("round_keys")), kxt::hex(rkBytes));
    EXPECT_EQ(kxt::hex(r.bytes("ciphertext")),
              kxt::hex(symmt::kx_crypt(KX_SYMM_SM4, false, true, key, nullptr, pt)));

    // 1,000,000 chained encryptions: CBC over zero blocks with IV = the
    // plaintext computes exactly that chain; the last block is the result.
    const uint32_t kChunkBlocks = 4096;
    Bytes zeros(16 * kChunkBlocks, 0), out(zeros.size()), iv = pt;
    uint32_t remaining = 1000000;
    while (remaining > 0) {
        const uint32_t blocks = std::min(remaining, kChunkBlocks);
        uint32_t len = 16 * blocks;
        ASSERT_EQ(KX_OK, KxSymmEncCbc(KX_SYMM_SM4, key.data(), iv.data(), zeros.data(), 16 * blocks,
                                      out.data(), &len));
        iv.assign(out.begin() + 16 * (blocks - 1), out.begin() + 16 * blocks);
        remaining -= blocks;
    }
    EXPECT_EQ(kxt::hex(r.bytes("ciphertext_1000000")), kxt::hex(iv));
}

// RFC 2268 includes effective key lengths the registry does not use, so the
// engine is called directly.
TEST(SymmKat, Rc2Rfc2268) {
    kxt::VectorFile vf("symm/vectors/rc2_rfc2268.txt");
    for (const auto& r : vf) {
        SCOPED_TRACE(r.where());
        const Bytes key = r.bytes("key"), pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
        const auto bits = static_cast<unsigned>(r.number("bits"));
        Bytes out(8);
        kx::symm::rc2_crypt(key.data(), key.size(), bits, false, true, nullptr, pt.data(), out.data(), 8);
        EXPECT_EQ(kxt::hex(ct), kxt::hex(out));
        kx::symm::rc2_crypt(key.data(), key.size(), bits, false, false, nullptr, out.data(), out.data(), 8);
        EXPECT_EQ(kxt::hex(pt), kxt::hex(out));
    }
}

TEST(SymmKat, Rc4Rfc6229) {
    kxt::VectorFile vf("symm/vectors/rc4_rfc6229.txt");
    for (const auto& r : vf) {
        SCOPED_TRACE(r.where());
        const Bytes key = r.bytes("key"), want = r.bytes("keystream");
        const size_t offset = r.number("offset");
        Bytes zeros(offset + want.size(), 0), ks(zeros.size());
        kx::symm::rc4_crypt(key.data(), key.size(), zeros.data(), ks.data(), ks.size());
        EXPECT_EQ(kxt::hex(want), kxt::hex(Bytes(ks.begin() + offset, ks.end())));
        if (key.size() == 16) {  // the registry's RC4 key size: the same through the API
            EXPECT_EQ(kxt::hex(ks), kxt::hex(symmt::kx_crypt(KX_SYMM_RC4, false, true, key, nullptr, zeros)));
        }
    }
}

}  // namespace
