// Digests: published known answers, and differential runs against OpenSSL.
#include <kxcommon.h>

#include <openssl/evp.h>

#include "algorithms.h"
#include "hash/engines.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hash::Alg;
using kxt::hash::digest_chunked;
using kxt::hash::digest_ctx;
using kxt::hash::engines;
using kxt::hash::message_of;
using kxt::hash::openssl_digest;

TEST(Digest, KnownAnswers) {
    for (const Alg& a : engines()) {
        SCOPED_TRACE(a.vectors);
        kxt::VectorFile file(a.vectors);
        for (const auto& r : file) {
            SCOPED_TRACE(r.where());
            const Bytes msg = message_of(r);
            const Bytes md = r.bytes("md");
            ASSERT_EQ(a.digest, md.size());
            EXPECT_EQ(kxt::hex(md), kxt::hex(digest_ctx(a.id, msg)));
            if (!msg.empty()) {
                Bytes out(a.digest);
                EXPECT_EQ(a.digest,
                          KxHashData(a.id, msg.data(), static_cast<uint32_t>(msg.size()), out.data()));
                EXPECT_EQ(kxt::hex(md), kxt::hex(out));
            }
        }
    }
}

TEST(Digest, MatchesOpenSslOnRandomChunkings) {
    kxt::Rng rng;
    for (const Alg& a : engines()) {
        if (a.name == nullptr) continue;
        SCOPED_TRACE(a.name);
        for (int round = 0; round < 60; ++round) {
            const Bytes msg = rng.bytes(rng.range(0, 1000));
            const auto chunks = rng.chunks(msg.size(), rng.range(1, 200));
            const Bytes expect = openssl_digest(a.name, msg);
            ASSERT_EQ(kxt::hex(expect), kxt::hex(digest_chunked(a.id, msg, chunks)))
                << "length " << msg.size();
            if (!msg.empty()) {
                Bytes out(a.digest);
                KxHashData(a.id, msg.data(), static_cast<uint32_t>(msg.size()), out.data());
                ASSERT_EQ(kxt::hex(expect), kxt::hex(out)) << "length " << msg.size();
            }
        }
    }
}

// Every length around the block and padding boundaries, one byte at a time
// and in one piece (the random runs above rarely hit all of them).
TEST(Digest, MatchesOpenSslAtBlockBoundaries) {
    kxt::Rng rng;
    const Bytes data = rng.bytes(300);
    for (const Alg& a : engines()) {
        if (a.name == nullptr) continue;
        SCOPED_TRACE(a.name);
        for (size_t len = 0; len <= 2 * a.block + 1; ++len) {
            const Bytes msg(data.begin(), data.begin() + len);
            const Bytes expect = openssl_digest(a.name, msg);
            ASSERT_EQ(kxt::hex(expect), kxt::hex(digest_ctx(a.id, msg))) << "length " << len;
            ASSERT_EQ(kxt::hex(expect), kxt::hex(digest_chunked(a.id, msg, std::vector<size_t>(len, 1))))
                << "length " << len;
        }
    }
}

// Keccak has no OpenSSL counterpart here: its chunked and one-piece digests
// must agree, and it must differ from SHA-3 only through the domain byte.
TEST(Digest, KeccakChunkingAndDomainByte) {
    kxt::Rng rng;
    for (uint32_t id : {KX_HASH_KECCAK224, KX_HASH_KECCAK256, KX_HASH_KECCAK384, KX_HASH_KECCAK512}) {
        const Alg& a = kxt::hash::alg(id);
        for (int round = 0; round < 20; ++round) {
            const Bytes msg = rng.bytes(rng.range(0, 600));
            ASSERT_EQ(kxt::hex(digest_ctx(id, msg)),
                      kxt::hex(digest_chunked(id, msg, rng.chunks(msg.size(), 50))));
        }
        // rate - 1 bytes: the domain byte and the final 0x80 share the last byte.
        const Bytes edge = rng.bytes(a.block - 1);
        EXPECT_NE(kxt::hex(digest_ctx(id, edge)),
                  kxt::hex(digest_ctx(id - (KX_HASH_KECCAK224 - KX_HASH_SHA3_224), edge)));
    }
    // Keccak-256 and SHA3-256 of the empty message differ.
    EXPECT_NE(kxt::hex(digest_ctx(KX_HASH_KECCAK256, {})), kxt::hex(digest_ctx(KX_HASH_SHA3_256, {})));
}

// The rate - 1 byte message, against a state built by hand: absorbing it and
// the shared final byte 0x86 (SHA-3) or 0x81 (Keccak) as one block.
TEST(Digest, SharedFinalByte) {
    for (auto [id, last] : {std::pair{KX_HASH_SHA3_256, 0x86}, std::pair{KX_HASH_KECCAK256, 0x81}}) {
        Bytes block(136, 0x5a);
        block[135] = static_cast<uint8_t>(last);
        uint64_t lanes[25] = {};
        for (size_t i = 0; i < 136 / 8; ++i) lanes[i] = kx::load_le64(block.data() + 8 * i);
        kx::hash::keccak_f1600(lanes);
        const Bytes expect(reinterpret_cast<uint8_t*>(lanes), reinterpret_cast<uint8_t*>(lanes) + 32);
        EXPECT_EQ(kxt::hex(expect), kxt::hex(digest_ctx(id, Bytes(135, 0x5a))));
    }
}

}  // namespace
