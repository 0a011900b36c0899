// The DER cursor. Each element it reads lies inside the input right where
// the cursor stood, refused reads leave the cursor in place, the INTEGER
// readings agree with each other, well_formed accepts exactly what the tree
// parses, and the writer re-encodes a well-formed input to the tree's bytes.
#include <cstdlib>
#include <vector>

#include "pki/asn1/asn1.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Writer;

void check(bool ok) {
    if (!ok) std::abort();
}

void walk(Reader r, unsigned depth) {
    while (!r.empty()) {
        const Bytes before = r.rest();
        Element e;
        Element peeked;
        if (!r.peek(peeked)) {
            check(!r.skip() && r.rest().data() == before.data() && r.rest().size() == before.size());
            return;
        }
        check(r.at(peeked.tag));
        // A read of another tag is refused without moving.
        check(!r.skip(static_cast<uint16_t>(peeked.tag ^ 1)) && r.remaining() == before.size());
        check(r.next(e));
        check(e.tag == peeked.tag && e.raw.data() == before.data() && e.raw.size() <= before.size());
        check(e.content.data() + e.content.size() == e.raw.data() + e.raw.size());
        check(r.rest().data() == before.data() + e.raw.size());
        if (e.tag == kx::der::Tag::kInteger) {
            Reader one(e.raw);
            Bytes value;
            int32_t small = 0;
            check(one.unsigned_integer(value) && value.size() + 1 >= e.content.size());
            check(Reader(e.raw).small_integer(small) == (e.content.size() <= 4));
        }
        if (e.constructed && depth < 2 * kx::der::kMaxDepth) walk(r.inside(e), depth + 1);
    }
}

// Re-encodes a well-formed element sequence with the writer.
void rewrite(Reader r, Writer& w) {
    Element e;
    while (r.next(e)) {
        if (e.constructed) {
            w.constructed(e.tag, [&](Writer& inner) { rewrite(r.inside(e), inner); });
        } else {
            w.element(e.tag, e.content);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    const Bytes in(data, size);
    walk(Reader(in), 0);
    walk(Reader(in, kx::der::kTreeLengthBytes), 0);

    kx::asn1::Tree tree;
    const uint32_t rc = KxAsn1Parse(data, static_cast<uint32_t>(size), &tree.node);
    if (rc == KX_ERR_NO_MEMORY) return 0;
    const bool wellFormed = kx::der::well_formed(in);
    check(wellFormed == (rc == KX_OK));
    if (!wellFormed) return 0;

    uint32_t len = 0;
    check(KxAsn1Encode(tree.get(), nullptr, &len) == KX_OK);
    std::vector<uint8_t> expected(len);
    check(KxAsn1Encode(tree.get(), expected.data(), &len) == KX_OK);
    uint32_t outLen = 0;
    auto build = [&](Writer& w) { rewrite(Reader(in, kx::der::kTreeLengthBytes), w); };
    check(kx::der::produce(nullptr, &outLen, build) == KX_OK && outLen == len);
    std::vector<uint8_t> written(outLen);
    check(kx::der::produce(written.data(), &outLen, build) == KX_OK && written == expected);
    return 0;
}
