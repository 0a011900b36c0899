// Every implementation of every digest engine with CPU-specific code, on
// this machine: the published vectors, OpenSSL on random messages fed in
// pieces that cross the block and the vector-batch boundaries, and the
// compression function against the portable one on unaligned input.
#include <kxcommon.h>

#include <openssl/evp.h>

#include <functional>

#include "algorithms.h"
#include "hash/engines.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hash::message_of;
using kxt::hash::openssl_digest;
using Chunks = std::vector<size_t>;
using Digest = std::function<Bytes(const Bytes& msg, const Chunks& chunks)>;

// One implementation of an algorithm, as a digest over the engine's frame.
struct Variant {
    std::string impl;
    bool usable;
    Digest digest;
};

struct Algorithm {
    uint32_t id;
    size_t block;
    size_t batch;  // the most blocks an implementation takes at once
    std::vector<Variant> variants;
};

// The Merkle–Damgård frame driven by one compression function.
template <class Traits, class Entry>
Digest md_digest(Entry compress) {
    return [compress](const Bytes& msg, const Chunks& chunks) {
        using M = kx::hash::Md<Traits>;
        typename M::State s;
        M::init(s);
        size_t off = 0;
        for (size_t c : chunks) {
            M::update(s, msg.data() + off, c, compress);
            off += c;
        }
        Bytes out(64);
        M::final(s, out.data(), compress);
        out.resize(Traits::kDigest);
        return out;
    };
}

template <class Traits, class Entry>
std::vector<Variant> md_variants(std::span<const kx::cpu::Impl<Entry>> impls) {
    std::vector<Variant> v;
    for (const auto& i : impls) v.push_back({i.name, kx::cpu::usable(i.needs), md_digest<Traits>(i.entry)});
    return v;
}

// The sponge driven by one permutation.
Digest sponge_digest(uint32_t digest, uint32_t domain, kx::hash::Permute permute) {
    return [=](const Bytes& msg, const Chunks& chunks) {
        using kx::hash::Sponge;
        kx::hash::SpongeState s;
        Sponge::init(s, digest, domain);
        size_t off = 0;
        for (size_t c : chunks) {
            Sponge::update(s, msg.data() + off, c, permute);
            off += c;
        }
        Bytes out(digest);
        Sponge::final(s, out.data(), permute);
        return out;
    };
}

Algorithm sponge(uint32_t id, uint32_t digest, uint32_t domain) {
    Algorithm a{id, 200 - 2 * digest, 1, {}};
    for (const auto& i : kx::hash::keccak_impls())
        a.variants.push_back({i.name, kx::cpu::usable(i.needs), sponge_digest(digest, domain, i.entry)});
    return a;
}

const std::vector<Algorithm>& algorithms() {
    using namespace kx::hash;
    static const std::vector<Algorithm> list = {
        {KX_HASH_SHA1, 64, 1, md_variants<Sha1Traits>(sha1_impls())},
        {KX_HASH_SHA256, 64, 1, md_variants<Sha256Traits>(sha256_impls())},
        {KX_HASH_SHA384, 128, 4, md_variants<Sha384Traits>(sha512_impls())},
        {KX_HASH_SHA512, 128, 4, md_variants<Sha512Traits>(sha512_impls())},
        sponge(KX_HASH_SHA3_224, 28, 0x06),
        sponge(KX_HASH_SHA3_256, 32, 0x06),
        sponge(KX_HASH_SHA3_384, 48, 0x06),
        sponge(KX_HASH_SHA3_512, 64, 0x06),
        sponge(KX_HASH_KECCAK224, 28, 0x01),
        sponge(KX_HASH_KECCAK256, 32, 0x01),
        sponge(KX_HASH_KECCAK384, 48, 0x01),
        sponge(KX_HASH_KECCAK512, 64, 0x01),
    };
    return list;
}

Chunks whole(const Bytes& msg) { return msg.empty() ? Chunks{} : Chunks{msg.size()}; }

// Calls f(algorithm, variant) for every implementation this machine runs.
template <class F>
void each_usable(F f) {
    for (const Algorithm& a : algorithms()) {
        for (const Variant& v : a.variants) {
            SCOPED_TRACE(std::string(kxt::hash::alg(a.id).vectors) + " " + v.impl);
            if (v.usable) f(a, v);
        }
    }
}

TEST(DigestImpl, EveryListEndsWithThePortableCode) {
    for (const Algorithm& a : algorithms()) {
        ASSERT_FALSE(a.variants.empty());
        EXPECT_EQ("portable", a.variants.back().impl);
        EXPECT_TRUE(a.variants.back().usable);
    }
}

TEST(DigestImpl, KnownAnswers) {
    each_usable([](const Algorithm& a, const Variant& v) {
        kxt::VectorFile file(kxt::hash::alg(a.id).vectors);
        for (const auto& r : file) {
            SCOPED_TRACE(r.where());
            const Bytes msg = message_of(r);
            EXPECT_EQ(kxt::hex(r.bytes("md")), kxt::hex(v.digest(msg, whole(msg))));
        }
    });
}

// Lengths on both sides of every multiple of the block up to three
// batches, each split after every whole number of blocks, and random
// lengths in random pieces.
// The reference: OpenSSL, or for Keccak (which OpenSSL 3.0 lacks) the
// portable implementation, itself checked by the known answers.
Bytes reference(const Algorithm& a, const Bytes& msg) {
    const char* name = kxt::hash::alg(a.id).name;
    return name != nullptr ? openssl_digest(name, msg) : a.variants.back().digest(msg, whole(msg));
}

TEST(DigestImpl, MatchesOpenSslAcrossBlocksAndBatches) {
    kxt::Rng rng;
    each_usable([&](const Algorithm& a, const Variant& v) {
        const size_t maxBlocks = 3 * a.batch + 2;
        const Bytes data = rng.bytes(maxBlocks * a.block + 1);
        for (size_t blocks = 0; blocks <= maxBlocks; ++blocks) {
            for (size_t len : {blocks * a.block - (blocks > 0), blocks * a.block, blocks * a.block + 1}) {
                const Bytes msg(data.begin(), data.begin() + len);
                const Bytes expect = reference(a, msg);
                ASSERT_EQ(kxt::hex(expect), kxt::hex(v.digest(msg, whole(msg)))) << "length " << len;
                for (size_t head = a.block; head < len; head += a.block)
                    ASSERT_EQ(kxt::hex(expect), kxt::hex(v.digest(msg, {head, len - head})))
                        << "length " << len << " split at " << head;
            }
        }
        for (int round = 0; round < 40; ++round) {
            const Bytes msg = rng.bytes(rng.range(0, static_cast<uint32_t>(maxBlocks * a.block)));
            const Chunks chunks =
                rng.chunks(msg.size(), rng.range(1, static_cast<uint32_t>(2 * a.batch * a.block)));
            ASSERT_EQ(kxt::hex(reference(a, msg)), kxt::hex(v.digest(msg, chunks)))
                << "length " << msg.size();
        }
    });
}

// The compression functions themselves, from random chaining values, on
// input at every byte offset of a word: a fast path must not assume
// aligned data.
template <class Word, class Entry>
void compare_compress(std::span<const kx::cpu::Impl<Entry>> impls, size_t words, size_t block, size_t batch) {
    kxt::Rng rng;
    const kx::cpu::Impl<Entry>& portable = impls.back();
    for (const auto& impl : impls.first(impls.size() - 1)) {
        SCOPED_TRACE(impl.name);
        if (!kx::cpu::usable(impl.needs)) continue;
        for (size_t blocks = 1; blocks <= 2 * batch + 1; ++blocks) {
            for (size_t offset = 0; offset < 8; ++offset) {
                const Bytes raw = rng.bytes(blocks * block + offset);
                const Bytes h0 = rng.bytes(words * sizeof(Word));
                std::vector<Word> a(words), b(words);
                std::memcpy(a.data(), h0.data(), h0.size());
                std::memcpy(b.data(), h0.data(), h0.size());
                portable.entry(a.data(), raw.data() + offset, blocks);
                impl.entry(b.data(), raw.data() + offset, blocks);
                ASSERT_EQ(a, b) << blocks << " blocks at offset " << offset;
            }
        }
    }
}

// The permutations from random states, several times over.
TEST(DigestImpl, PermutationsMatchPortable) {
    kxt::Rng rng;
    const auto impls = kx::hash::keccak_impls();
    for (const auto& impl : impls.first(impls.size() - 1)) {
        SCOPED_TRACE(impl.name);
        if (!kx::cpu::usable(impl.needs)) continue;
        for (int round = 0; round < 20; ++round) {
            const Bytes start = rng.bytes(200);
            uint64_t a[25], b[25];
            std::memcpy(a, start.data(), 200);
            std::memcpy(b, start.data(), 200);
            for (int k = 0; k <= round % 3; ++k) {
                impls.back().entry(a);
                impl.entry(b);
            }
            ASSERT_EQ(0, std::memcmp(a, b, 200)) << "round " << round;
        }
    }
}

TEST(DigestImpl, CompressionMatchesPortableOnUnalignedInput) {
    using namespace kx::hash;
    compare_compress<uint32_t>(sha1_impls(), 5, 64, 1);
    compare_compress<uint32_t>(sha256_impls(), 8, 64, 1);
    compare_compress<uint64_t>(sha512_impls(), 8, 128, 4);
}

}  // namespace
