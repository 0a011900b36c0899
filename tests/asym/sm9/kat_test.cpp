// The worked examples of the SM9 standard: every published value is
// reproduced, the random values injected through the schemes' cores.
#include <gtest/gtest.h>
#include <kxcommon/sm9.h>

#include <string>

#include "asym/sm9/scheme.h"
#include "testutil.h"

namespace kx::sm9 {
namespace {

using kxt::Bytes;
using kxt::hex;

// Scalars are compared as 32 big-endian bytes, the form in which the vectors give them.
std::string hex_of(const Fn& x) {
    uint8_t b[32];
    x.to_bytes(b);
    return hex(b, 32);
}
// Converts to affine first: the published coordinates are affine, while projective ones depend on
// how the point was computed.
std::string hex_of(const G1Proj& p) {
    uint8_t b[kG1Bytes];
    to_bytes(p.to_affine(), b);
    return hex(b, sizeof b);
}

TEST(Sm9Kat, Signature) {
    kxt::VectorFile file("asym/sm9/vectors/sign.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        uint32_t hid = static_cast<uint32_t>(r.number("hid"));
        std::string id = r.text("id");
        // ks is a local copy because the key generator takes it through a writable pointer. For
        // signing the master public key is a G2 point of 128 bytes and the user key a G1 point of
        // 64; the encryption tests have these sizes the other way round.
        Bytes ks = r.bytes("ks"), ppub(128), ds(64), msg = r.bytes("msg");
        // Failures of the calls are fatal because later steps use their output, while value
        // mismatches are not, so one run shows every value that differs.
        ASSERT_EQ(KxSM9GenMasterSignKey(ks.data(), ppub.data()), 0u);
        EXPECT_EQ(hex(ppub), hex(r.bytes("ppub_s")));
        EXPECT_EQ(hex(ks), hex(r.bytes("ks")));  // a given key is left as it is
        // Checking the identity hash by itself separates a hashing error from a wrong user key
        // below.
        EXPECT_EQ(hex_of(h1_identity(id, hid)), hex(r.bytes("h1")));
        ASSERT_EQ(KxSM9GenUserSignKey(hid, ks.data(), id.c_str(), ds.data()), 0u);
        EXPECT_EQ(hex(ds), hex(r.bytes("ds")));

        Bytes h(32), s(64);
        // sign_core takes the random value as an argument, which makes the published h and s
        // reproducible. The temporary from r.bytes("r") lives until the call's full expression
        // ends, so its pointer stays valid throughout.
        ASSERT_EQ(sign_core(ppub.data(), ds.data(), msg.data(), static_cast<int32_t>(msg.size()),
                            r.bytes("r").data(), h.data(), s.data()),
                  0u);
        EXPECT_EQ(hex(h), hex(r.bytes("h")));
        EXPECT_EQ(hex(s), hex(r.bytes("s")));
        // Verification goes through the exported function and needs only public inputs: the
        // identity and the master public key, not ds.
        EXPECT_EQ(KxSM9Verify(hid, ppub.data(), id.c_str(), msg.data(), static_cast<int32_t>(msg.size()),
                              h.data(), s.data()),
                  0u);
    }
}

TEST(Sm9Kat, KeyExchange) {
    kxt::VectorFile file("asym/sm9/vectors/keyex.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        uint32_t hid = static_cast<uint32_t>(r.number("hid"));
        std::string idA = r.text("id_a"), idB = r.text("id_b");
        Bytes ke = r.bytes("ke"), ppub(64), deA(128), deB(128);
        ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), ppub.data()), 0u);
        EXPECT_EQ(hex(ppub), hex(r.bytes("ppub_e")));
        EXPECT_EQ(hex_of(h1_identity(idA, hid)), hex(r.bytes("h1_a")));
        EXPECT_EQ(hex_of(h1_identity(idB, hid)), hex(r.bytes("h1_b")));
        // Both identity points are compared before the exchange, so a mismatch in RA or RB can be
        // traced to the point or to the scalar multiplication.
        EXPECT_EQ(hex_of(identity_point(idA, hid, g1_from_bytes(ppub.data()))), hex(r.bytes("qa")));
        EXPECT_EQ(hex_of(identity_point(idB, hid, g1_from_bytes(ppub.data()))), hex(r.bytes("qb")));
        ASSERT_EQ(KxSM9GenUserEncKey(hid, ke.data(), idA.c_str(), deA.data()), 0u);
        ASSERT_EQ(KxSM9GenUserEncKey(hid, ke.data(), idB.c_str(), deB.data()), 0u);
        EXPECT_EQ(hex(deA), hex(r.bytes("de_a")));
        EXPECT_EQ(hex(deB), hex(r.bytes("de_b")));

        // r_a and r_b are the injected random scalars; RA and RB are the points the two sides
        // send, SB and SA their confirmation hashes.
        Bytes rA = r.bytes("r_a"), rB = r.bytes("r_b"), RA(64), RB(64), SB(32), SA(32);
        Bytes g1(384), g2(384), g3(384), skA(16), skB(16);
        // The steps must run in the order A1, B1, A2, B2, as each consumes output of earlier ones.
        // A starts from B's identity, since RA is made for B.
        ASSERT_EQ(KxSM9KeyExA1(hid, ppub.data(), idB.c_str(), rA.data(), RA.data()), 0u);
        EXPECT_EQ(hex(RA), hex(r.bytes("ra")));
        // B finishes its computation in this one call: from RA it makes its own point, the three
        // pairing values, the hash SB and the shared key. 16 is the key length in bytes and
        // matches the size of skA and skB.
        ASSERT_EQ(KxSM9KeyExB1(hid, ppub.data(), idA.c_str(), RA.data(), idB.c_str(), deB.data(), 16,
                               rB.data(), RB.data(), SB.data(), g1.data(), g2.data(), g3.data(), skB.data()),
                  0u);
        EXPECT_EQ(hex(RB), hex(r.bytes("rb")));
        EXPECT_EQ(hex(g1), hex(r.bytes("g1")));
        EXPECT_EQ(hex(g2), hex(r.bytes("g2")));
        EXPECT_EQ(hex(g3), hex(r.bytes("g3")));
        EXPECT_EQ(hex(SB), hex(r.bytes("sb")));
        EXPECT_EQ(hex(skB), hex(r.bytes("sk")));
        // A works from its own rA and deA and from what B sent, RB and SB.
        ASSERT_EQ(KxSM9KeyExA2(ppub.data(), idA.c_str(), deA.data(), rA.data(), RA.data(), idB.c_str(),
                               RB.data(), SB.data(), 16, skA.data(), SA.data()),
                  0u);
        // skB already matched the published key, so this ties A's key to it as well.
        EXPECT_EQ(hex(skA), hex(skB));
        EXPECT_EQ(hex(SA), hex(r.bytes("sa")));
        // B's last step takes no private key; it checks SA with the g1, g2 and g3 kept from B1, so
        // those buffers must not change in between.
        EXPECT_EQ(KxSM9KeyExB2(idA.c_str(), idB.c_str(), g1.data(), g2.data(), g3.data(), RA.data(),
                               RB.data(), SA.data()),
                  0u);
    }
}

TEST(Sm9Kat, KeyEncapsulation) {
    kxt::VectorFile file("asym/sm9/vectors/encap.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        uint32_t hid = static_cast<uint32_t>(r.number("hid"));
        std::string id = r.text("id");
        Bytes ke = r.bytes("ke"), ppub(64), de(128);
        ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), ppub.data()), 0u);
        EXPECT_EQ(hex(ppub), hex(r.bytes("ppub_e")));
        EXPECT_EQ(hex_of(h1_identity(id, hid)), hex(r.bytes("h1")));
        EXPECT_EQ(hex_of(identity_point(id, hid, g1_from_bytes(ppub.data()))), hex(r.bytes("qb")));
        ASSERT_EQ(KxSM9GenUserEncKey(hid, ke.data(), id.c_str(), de.data()), 0u);
        EXPECT_EQ(hex(de), hex(r.bytes("de")));

        // The length of the published key sets how many bytes are derived, and key and back are
        // sized to match.
        Bytes k = r.bytes("k"), c(64), key(k.size()), back(k.size());
        int32_t kLen = static_cast<int32_t>(k.size());
        // As with signing, the core takes the random value that the exported interface would draw
        // itself.
        ASSERT_EQ(encap_core(hid, ppub.data(), id.c_str(), kLen, r.bytes("r").data(), c.data(), key.data()),
                  0u);
        EXPECT_EQ(hex(c), hex(r.bytes("c")));
        EXPECT_EQ(hex(key), hex(k));
        // Decapsulation sees only the identity, the user key and c, so agreement shows that both
        // sides derive the same key.
        ASSERT_EQ(KxSM9KeyDecap(id.c_str(), de.data(), c.data(), kLen, back.data()), 0u);
        EXPECT_EQ(hex(back), hex(k));
    }
}

TEST(Sm9Kat, Encryption) {
    kxt::VectorFile file("asym/sm9/vectors/enc.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        // Each record selects the stream or the SM4 variant; the message length, cipher type and
        // key lengths follow from it.
        const bool stream = r.text("cipher") == "stream";
        uint32_t hid = static_cast<uint32_t>(r.number("hid"));
        std::string id = r.text("id");
        Bytes ke = r.bytes("ke"), ppub(64), de(128);
        ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), ppub.data()), 0u);
        EXPECT_EQ(hex(ppub), hex(r.bytes("ppub_e")));
        ASSERT_EQ(KxSM9GenUserEncKey(hid, ke.data(), id.c_str(), de.data()), 0u);
        EXPECT_EQ(hex(de), hex(r.bytes("de")));

        Bytes msg = r.bytes("msg");
        // The pad byte is computed from the old size before resize changes it: a 20-byte message
        // gets twelve bytes of value 12. This fits messages of 16 to 31 bytes.
        if (!stream) msg.resize(32, 32 - static_cast<uint8_t>(msg.size()));  // PKCS#7 to two blocks
        int32_t type = stream ? KX_SM9_CIPHER_STREAM : KX_SM9_CIPHER_SM4;
        int32_t k1Len = static_cast<int32_t>(r.number("k1_len")),
                k2Len = static_cast<int32_t>(r.number("k2_len"));
        // The output is 64 bytes of C1, 32 of C3, then C2 as long as the message. The cipher adds
        // no padding, which is why the block case is padded beforehand.
        Bytes c(msg.size() + 96);
        int32_t cLen = 0;
        ASSERT_EQ(encrypt_core(hid, ppub.data(), id.c_str(), msg.data(), static_cast<int32_t>(msg.size()),
                               type, 0, nullptr, k1Len, k2Len, r.bytes("r").data(), c.data(), &cLen),
                  0u);
        ASSERT_EQ(cLen, static_cast<int32_t>(c.size()));
        EXPECT_EQ(hex(c), hex(r.bytes("c")));
        // Comparing the parts as well shows which one is wrong when the whole differs.
        EXPECT_EQ(hex(c.data(), 64), hex(r.bytes("c1")));
        EXPECT_EQ(hex(c.data() + 64, 32), hex(r.bytes("c3")));
        EXPECT_EQ(hex(c.data() + 96, c.size() - 96), hex(r.bytes("c2")));

        // K1 ‖ K2 = KDF(C1 ‖ w ‖ ID) with the published w = e(C1, de)
        Bytes k1 = r.bytes("k1"), k2 = r.bytes("k2"), k(k1.size() + k2.size());
        // Uses the published w and not a computed one, so a failure here points to the key
        // derivation and not to the pairing.
        hash::sm3_kdf({hash::ByteView(c.data(), 64), r.bytes("w"), as_bytes(id)}, k);
        // The derived bytes are split with K1 first and K2 after it, at the lengths given in the
        // record.
        EXPECT_EQ(hex(k), hex(k1) + hex(k2));

        Bytes back(c.size() - 96);
        int32_t mLen = 0;
        ASSERT_EQ(KxSM9Dec(de.data(), id.c_str(), c.data(), cLen, type, 0, nullptr, k1Len, k2Len, back.data(),
                           &mLen),
                  0u);
        // Decryption leaves the padding in place, so the length and content are those of the
        // padded message.
        EXPECT_EQ(mLen, static_cast<int32_t>(msg.size()));
        EXPECT_EQ(hex(back), hex(msg));
    }
}

}  // namespace
}  // namespace kx::sm9
