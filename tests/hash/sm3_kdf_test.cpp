// The internal SM3 hasher and the SM3 KDF against OpenSSL's SM3: messages
// and KDF inputs in pieces across block boundaries, copies of a hasher, and
// the KDF counter from any start, wrapping included.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "hash/kdf.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kx::hash::ByteView;
using kx::hash::Sm3Hasher;
using kxt::Bytes;

Bytes openssl_sm3(const Bytes& msg) {
    kx::ossl::Ptr<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    if (!md) throw std::runtime_error("OpenSSL lacks SM3");
    Bytes out(32);
    unsigned len = 0;
    if (!EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr))
        throw std::runtime_error("EVP_Digest failed");
    return out;
}

Bytes digest(Sm3Hasher h) {
    Bytes out(32);
    h.final(out.data());
    return out;
}

// Feeds msg to h in random pieces, empty ones (also null ones) among them.
void feed(kxt::Rng& rng, Sm3Hasher& h, const Bytes& msg) {
    for (size_t at = 0, n; at < msg.size(); at += n) {
        n = rng.range(0, 3) == 0 ? 0 : rng.range(1, 150);
        n = std::min(n, msg.size() - at);
        if (n == 0) h.update(rng.range(0, 1) ? nullptr : msg.data(), 0);
        h.update(ByteView(msg.data() + at, n));
    }
}

TEST(Sm3Hasher, MatchesOpenSsl) {
    kxt::Rng rng;
    for (int round = 0; round < 80; ++round) {
        const Bytes msg = rng.bytes(rng.range(0, 400));
        SCOPED_TRACE("length " + std::to_string(msg.size()));
        Sm3Hasher h;
        feed(rng, h, msg);
        EXPECT_EQ(kxt::hex(digest(h)), kxt::hex(openssl_sm3(msg)));

        // the same message as a list of pieces, and through the one-shot form
        const size_t cut = rng.range(0, static_cast<uint32_t>(msg.size()));
        const ByteView a(msg.data(), cut), b(msg.data() + cut, msg.size() - cut);
        EXPECT_EQ(kxt::hex(digest(Sm3Hasher().update({a, ByteView(), b}))), kxt::hex(openssl_sm3(msg)));
        Bytes once(32);
        kx::hash::sm3_digest({a, b}, once.data());
        EXPECT_EQ(kxt::hex(once), kxt::hex(openssl_sm3(msg)));
    }
}

TEST(Sm3Hasher, CopiesGoOnIndependently) {
    kxt::Rng rng;
    const Bytes prefix = rng.bytes(100), s1 = rng.bytes(30), s2 = rng.bytes(70);
    Sm3Hasher h;
    h.update(ByteView(prefix));
    Sm3Hasher c1 = h, c2(h);
    c1.update(ByteView(s1));
    c2.update(ByteView(s2));
    Bytes m1 = prefix, m2 = prefix;
    m1.insert(m1.end(), s1.begin(), s1.end());
    m2.insert(m2.end(), s2.begin(), s2.end());
    EXPECT_EQ(kxt::hex(digest(c1)), kxt::hex(openssl_sm3(m1)));
    EXPECT_EQ(kxt::hex(digest(c2)), kxt::hex(openssl_sm3(m2)));
    EXPECT_EQ(kxt::hex(digest(h)), kxt::hex(openssl_sm3(prefix)));  // untouched by its copies
    c1 = h;
    EXPECT_EQ(kxt::hex(digest(c1)), kxt::hex(openssl_sm3(prefix)));
}

// SM3(Z ‖ ct) for ct = ct0, ct0 + 1, … (32-bit big-endian), cut to len.
Bytes reference_kdf(const Bytes& z, size_t len, uint32_t ct0) {
    Bytes out;
    for (uint32_t ct = ct0; out.size() < len; ++ct) {
        Bytes block = z;
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<uint8_t>(ct >> shift));
        const Bytes d = openssl_sm3(block);
        out.insert(out.end(), d.begin(), d.end());
    }
    out.resize(len);
    return out;
}

TEST(Sm3Kdf, MatchesTheDefinition) {
    kxt::Rng rng;
    for (size_t zLen : {0, 1, 55, 56, 63, 64, 65, 200}) {
        for (size_t len : {0, 1, 31, 32, 33, 40, 64, 100, 1000}) {
            for (uint32_t ct0 : {1u, 0xFFFFFFFEu}) {
                SCOPED_TRACE("Z " + std::to_string(zLen) + ", out " + std::to_string(len) + ", ct0 " +
                             std::to_string(ct0));
                const Bytes z = rng.bytes(zLen), expect = reference_kdf(z, len, ct0);
                const size_t cut = rng.range(0, static_cast<uint32_t>(zLen));
                Bytes out(len, 0xEE);
                kx::hash::sm3_kdf({ByteView(z.data(), cut), ByteView(z.data() + cut, zLen - cut)}, out, ct0);
                EXPECT_EQ(kxt::hex(out), kxt::hex(expect));

                // from a hasher that has absorbed Z: it is left as it was
                Sm3Hasher h;
                feed(rng, h, z);
                Bytes again(len, 0xEE);
                kx::hash::sm3_kdf(h, again, ct0);
                EXPECT_EQ(kxt::hex(again), kxt::hex(expect));
                EXPECT_EQ(kxt::hex(digest(h)), kxt::hex(openssl_sm3(z)));
            }
        }
    }
}

}  // namespace
