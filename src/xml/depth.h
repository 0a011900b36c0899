// The shape guard of the XML loaders.
//
// TinyXML parses elements recursively (element -> content -> element ...),
// so a document nested deeply enough exhausts the stack; and it checks each
// new attribute against all those of its element before it, so the time an
// element takes grows with the square of its attributes. Before a text
// reaches the parser, parse_shape walks it the way the parser will, without
// recursion and without building anything, and reports how deep the
// parser's element recursion would go and how many attributes the largest
// element carries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::xml {

// Zero bytes the loaders put after a text before parsing it. In UTF-8
// documents the parser steps over a multi-byte character by the length its
// lead byte announces, past the terminator when the text ends early; the
// padding keeps such steps inside the buffer and reading zeros.
constexpr size_t kParsePadding = 16;

// What the parser will meet: the deepest element nesting and the most
// attributes one element has.
struct Shape {
    size_t depth = 0;
    size_t attributes = 0;
};

// The shape of what TinyXML parses from the len bytes at text (no zero byte
// among them), with the given white-space condensing. Exact up to the
// limits; a field above its limit means "more than the limit", and the walk
// stops at the first element beyond either limit.
Shape parse_shape(const char* text, size_t len, Shape limits, bool condense);

// True when the shape is within the limits.
inline bool within(const Shape& s, const Shape& limits) {
    return s.depth <= limits.depth && s.attributes <= limits.attributes;
}

// The depth part alone, with no bound on attributes.
inline size_t parse_depth(const char* text, size_t len, size_t limit, bool condense) {
    return parse_shape(text, len, Shape{limit, SIZE_MAX}, condense).depth;
}

}  // namespace kx::xml
