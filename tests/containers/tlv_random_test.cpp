// Property tests of the TLV tree: random trees survive serialisation and
// parsing unchanged, and random bytes never upset the parser.
#include "tlv_testing.h"

namespace {

using kxt::Bytes;
using kxt::Tree;

class TlvRandom : public kxt::TlvTest {
protected:
    // A tag the built-in codec reads back as itself, with the constructed
    // bit as asked.
    uint32_t random_tag(bool constructed) {
        const uint8_t cons = constructed ? 0x20 : 0x00;
        if (rng.below(4) == 0) {  // two bytes: the first ends in 0x1F
            const uint8_t first = static_cast<uint8_t>((rng.next() & 0xC0) | cons | 0x1F);
            return uint32_t{first} << 8 | static_cast<uint8_t>(rng.next());
        }
        uint8_t t = static_cast<uint8_t>((rng.next() & 0xDF) | cons);
        if ((t & 0x1F) == 0x1F) t ^= 0x01;
        return t;
    }

    KX_TLV_NODE* random_leaf() {
        const uint32_t len = rng.below(8) == 0 ? rng.range(100, 300) : rng.below(12);
        return leaf(random_tag(false), rng.bytes(len));
    }

    // Adds random children to parent. Children are attached either before
    // or after they get their own children, so ancestor updates run over
    // several levels.
    void grow(KX_TLV_NODE* parent, int depth) {
        const uint32_t count = rng.below(4);
        for (uint32_t i = 0; i < count; ++i) {
            const bool nested = depth < 4 && rng.below(3) == 0;
            KX_TLV_NODE* child = nested ? leaf(random_tag(true), {}) : random_leaf();
            const bool attachFirst = rng.below(2) == 0;
            if (nested && !attachFirst) grow(child, depth + 1);
            attach(parent, child);
            if (nested && attachFirst) grow(child, depth + 1);
        }
    }

    void attach(KX_TLV_NODE* parent, KX_TLV_NODE* child) {
        if (parent->child != nullptr && rng.below(2) == 0)
            ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, parent->child, child));
        else
            ASSERT_EQ(KX_OK, KxTlvTreeAddChild(ops, parent, child));
    }

    // Parses bytes; when they parse, the tree holds its invariants and reads
    // back from its serialisation.
    void check_round_trip(const Bytes& in) {
        Tree t;
        const uint8_t none = 0;
        const uint32_t rc =
            KxTlvTreeDeflat(ops, in.empty() ? &none : in.data(), static_cast<uint32_t>(in.size()), &t.n);
        if (rc != KX_OK) {
            ASSERT_EQ(KX_ERR_INVALID_DATA, rc);
            ASSERT_EQ(nullptr, t.n);
            return;
        }
        expect_reads_back(t.n);
    }

    // The chain serialises to bytes that parse to an equal chain and
    // serialise to themselves.
    void expect_reads_back(const KX_TLV_NODE* chain) {
        kxt::expect_invariants(ops, chain, nullptr);
        const Bytes enc = kxt::flat_bytes(ops, chain);
        Tree back;
        ASSERT_EQ(KX_OK, deflat(enc, back));
        const KX_TLV_NODE* a = chain;
        const KX_TLV_NODE* b = back.n;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) ASSERT_EQ(1u, KxTlvTreeCompare(a, b));
        ASSERT_EQ(a, b) << "chains of different lengths";
        ASSERT_EQ(enc, kxt::flat_bytes(ops, back.n));
    }

    kxt::Rng rng;
};

TEST_F(TlvRandom, BuiltTreesRoundTrip) {
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Tree top(leaf(random_tag(true), {}));
        grow(top.n, 1);
        const uint32_t more = rng.below(3);
        for (uint32_t i = 0; i < more; ++i) {
            const bool nested = rng.below(2) == 0;
            KX_TLV_NODE* s = nested ? leaf(random_tag(true), {}) : random_leaf();
            ASSERT_EQ(KX_OK, KxTlvTreeAddSibling(ops, top.n, s));
            if (nested) grow(s, 1);
        }
        expect_reads_back(top.n);
    }
}

TEST_F(TlvRandom, RandomBytesNeverUpsetTheParser) {
    // Bytes drawn mostly from the values the codec gives meaning to.
    const uint8_t special[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x1F, 0x20, 0x3F, 0x6F, 0x7F,
                               0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0xA0, 0xBF, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        Bytes in(rng.below(40));
        for (auto& b : in)
            b = rng.below(2) == 0 ? special[rng.below(sizeof special)] : static_cast<uint8_t>(rng.next());
        check_round_trip(in);
        if (HasFatalFailure()) return;
    }
}

TEST_F(TlvRandom, DamagedEncodingsAreRefusedOrReadConsistently) {
    for (int round = 0; round < 300; ++round) {
        Tree top(leaf(random_tag(true), {}));
        grow(top.n, 1);
        Bytes enc = kxt::flat_bytes(ops, top.n);
        for (int k = 0; k < 10; ++k) {
            Bytes bad = enc;
            switch (rng.below(3)) {
                case 0:
                    bad[rng.below(static_cast<uint32_t>(bad.size()))] ^=
                        static_cast<uint8_t>(1u << rng.below(8));
                    break;
                case 1:
                    bad.resize(rng.below(static_cast<uint32_t>(bad.size())));
                    break;
                default:
                    bad.insert(bad.begin() + rng.below(static_cast<uint32_t>(bad.size())),
                               static_cast<uint8_t>(rng.next()));
                    break;
            }
            check_round_trip(bad);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
