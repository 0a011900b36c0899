// The DER reader: the check that an input is what the tree parses.
#include "pki/der/reader.h"

namespace kx::der {

namespace {

// Every element of r is well-formed; r's elements sit at nesting level depth.
bool elements_well_formed(Reader r, unsigned depth) noexcept {
    Element e;
    while (!r.empty()) {
        if (!r.next(e)) return false;
        if (e.constructed && !e.content.empty() &&
            (depth >= kMaxDepth || !elements_well_formed(r.inside(e), depth + 1)))
            return false;
    }
    return true;
}

}  // namespace

bool well_formed(Bytes der) noexcept {
    Reader r(der, kTreeLengthBytes);
    Element e;
    if (!r.peek(e) || e.raw.size() != der.size()) return false;
    return elements_well_formed(r, 1);
}

}  // namespace kx::der
