// The shape guard: a non-recursive walk that follows TinyXML 2.6.2's parser
// step by step. Positions are byte offsets; kStop stands for the parser
// giving up (a null pointer there), and every byte read goes through at(),
// which reads zeros at and beyond the end as the padded parse buffer does.
//
// Only where the parser goes matters, not what it builds: where the parser
// reports an error it unwinds and stops, so the walk stops there too. The
// walk follows the details that move the parser's position: white space
// and byte-order marks, character references (which may run far ahead to
// the next ';'), UTF-8 sequence lengths once the document is known to be
// UTF-8, quoted and unquoted attribute values, comments, CDATA sections,
// declarations and unknown tags.
#include "xml/depth.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

// The walk mirrors one release of the parser; another release may move
// differently through the same text. Moving to one means reading its parser
// against this walk, adjusting the walk and this check, and running the depth
// tests and the xml_load fuzz target over it.
static_assert(TIXML_MAJOR_VERSION == 2 && TIXML_MINOR_VERSION == 6 && TIXML_PATCH_VERSION == 2,
              "the nesting guard follows TinyXML 2.6.2's parser; check it against this version");

namespace kx::xml {
namespace {

constexpr size_t kStop = SIZE_MAX;

class ShapeWalk {
public:
    // declUtf8: what a declaration at the top level makes of an encoding
    // that is not yet known. Its name decides it; the walk is run once for
    // each outcome instead of reading the name.
    ShapeWalk(const char* text, size_t len, Shape limits, bool condense, bool declUtf8)
        : text_(text), len_(len), limits_(limits), condense_(condense), declUtf8_(declUtf8) {}

    Shape run();
    bool switched_by_declaration() const { return switched_; }

private:
    enum class Kind { None, Declaration, Comment, CData, Unknown, Element };
    struct Name {
        size_t start, len;
    };
    enum class Start { Stop, Closed, Open };

    unsigned char at(size_t p) const { return p < len_ ? static_cast<unsigned char>(text_[p]) : 0; }
    static bool space(unsigned char c) { return std::isspace(c) || c == '\n' || c == '\r'; }
    static bool alpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
    static bool alnum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
    static bool hex_digit(unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static bool marker(unsigned char a, unsigned char b, unsigned char c) {
        return a == 0xEF && ((b == 0xBB && c == 0xBF) || (b == 0xBF && (c == 0xBE || c == 0xBF)));
    }

    bool equal(size_t p, const char* tag, bool noCase) const;
    size_t skip_space(size_t p) const;
    size_t read_name(size_t p) const;
    size_t reference(size_t p) const;
    size_t next_char(size_t p) const;
    size_t read_text(size_t p, bool trim, const char* end) const;
    size_t attribute(size_t p) const;
    size_t declaration(size_t p) const;
    size_t comment(size_t p) const;
    size_t cdata(size_t p) const;
    size_t unknown(size_t p) const;
    size_t text(size_t p) const;
    Kind identify(size_t p) const;
    Start element_start(size_t& p, Name& name, size_t& attributes) const;
    size_t end_tag(size_t p, const Name& name) const;

    const char* text_;
    size_t len_;
    Shape limits_;
    bool condense_;
    bool declUtf8_;
    bool utf8_ = false;
    bool known_ = false;
    bool switched_ = false;
};

// A prefix match of an ASCII tag; an empty remainder never matches.
bool ShapeWalk::equal(size_t p, const char* tag, bool noCase) const {
    if (p == kStop || at(p) == 0) return false;
    for (; *tag != 0; ++p, ++tag) {
        unsigned char c = at(p);
        if (c == 0) return false;
        bool same = noCase ? std::tolower(c) == std::tolower(static_cast<unsigned char>(*tag))
                           : c == static_cast<unsigned char>(*tag);
        if (!same) return false;
    }
    return true;
}

// Skips white space, and in UTF-8 documents the three-byte markers
// EF BB BF, EF BF BE and EF BF BF as well. An empty remainder gives kStop.
size_t ShapeWalk::skip_space(size_t p) const {
    if (p == kStop || at(p) == 0) return kStop;
    while (at(p) != 0) {
        if (utf8_ && marker(at(p), at(p + 1), at(p + 2))) {
            p += 3;
        } else if (space(at(p))) {
            ++p;
        } else {
            break;
        }
    }
    return p;
}

size_t ShapeWalk::read_name(size_t p) const {
    if (p == kStop || !(alpha(at(p)) || at(p) == '_')) return kStop;
    while (at(p) != 0 && (alnum(at(p)) || std::strchr("_-.:", at(p)) != nullptr)) ++p;
    return p;
}

// A reference starting with '&'. Numeric ones reach to the next ';' in the
// text, provided the characters just before it are digits back to the
// nearest '#' (or hex digits back to the nearest 'x'); this may step over
// markup. Anything else that is not a predefined entity is one character.
size_t ShapeWalk::reference(size_t p) const {
    if (at(p + 1) == '#' && at(p + 2) != 0) {
        const bool hex = at(p + 2) == 'x';
        size_t from = hex ? p + 3 : p + 2;
        if (hex && at(from) == 0) return kStop;
        size_t semi = from;
        while (at(semi) != 0 && at(semi) != ';') ++semi;
        if (at(semi) == 0) return kStop;
        for (size_t q = semi - 1; at(q) != (hex ? 'x' : '#'); --q) {
            if (!(hex ? hex_digit(at(q)) : at(q) >= '0' && at(q) <= '9')) return kStop;
        }
        return semi + 1;
    }
    static const char* const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char* e : named)
        if (equal(p, e, false)) return p + std::strlen(e);
    return p + 1;
}

// One character of text: a reference, a whole UTF-8 sequence in UTF-8
// documents (its length taken from the lead byte alone), or one byte.
size_t ShapeWalk::next_char(size_t p) const {
    size_t n = 1;
    if (utf8_) {
        unsigned char lead = at(p);
        n = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    }
    if (n == 1 && at(p) == '&') return reference(p);
    return p + n;
}

// Text up to an end marker and past it; kStop when nothing follows.
size_t ShapeWalk::read_text(size_t p, bool trim, const char* end) const {
    if (!trim || !condense_) {
        while (p != kStop && at(p) != 0 && !equal(p, end, false)) p = next_char(p);
    } else {
        p = skip_space(p);
        while (p != kStop && at(p) != 0 && !equal(p, end, false)) p = space(at(p)) ? p + 1 : next_char(p);
    }
    if (p != kStop && at(p) != 0) p += std::strlen(end);
    return p != kStop && at(p) != 0 ? p : kStop;
}

// name = 'value', "value" or an unquoted value up to white space, '/' or '>'.
size_t ShapeWalk::attribute(size_t p) const {
    p = skip_space(p);
    if (p == kStop || at(p) == 0) return kStop;
    p = read_name(p);
    if (p == kStop || at(p) == 0) return kStop;
    p = skip_space(p);
    if (p == kStop || at(p) != '=') return kStop;
    p = skip_space(p + 1);
    if (p == kStop || at(p) == 0) return kStop;
    if (at(p) == '\'') return read_text(p + 1, false, "'");
    if (at(p) == '"') return read_text(p + 1, false, "\"");
    for (; at(p) != 0 && !space(at(p)) && at(p) != '/' && at(p) != '>'; ++p)
        if (at(p) == '\'' || at(p) == '"') return kStop;
    return p;
}

size_t ShapeWalk::declaration(size_t p) const {
    p = skip_space(p);
    if (!equal(p, "<?xml", true)) return kStop;
    p += 5;
    while (p != kStop && at(p) != 0) {
        if (at(p) == '>') return p + 1;
        p = skip_space(p);
        if (p == kStop || at(p) == 0) break;
        if (equal(p, "version", true) || equal(p, "encoding", true) || equal(p, "standalone", true)) {
            p = attribute(p);
        } else {
            while (at(p) != 0 && at(p) != '>' && !space(at(p))) ++p;
        }
    }
    return kStop;
}

size_t ShapeWalk::comment(size_t p) const {
    p = skip_space(p);
    if (p == kStop) return kStop;
    p += 4;
    while (at(p) != 0 && !equal(p, "-->", false)) ++p;
    return at(p) != 0 ? p + 3 : p;
}

size_t ShapeWalk::cdata(size_t p) const {
    p += 9;
    while (at(p) != 0 && !equal(p, "]]>", false)) ++p;
    return read_text(p, false, "]]>");
}

size_t ShapeWalk::unknown(size_t p) const {
    p = skip_space(p);
    if (p == kStop) return kStop;
    ++p;
    while (at(p) != 0 && at(p) != '>') ++p;
    return at(p) == '>' ? p + 1 : p;
}

// Text inside an element ends before the next '<'.
size_t ShapeWalk::text(size_t p) const {
    p = read_text(p, true, "<");
    return p == kStop ? kStop : p - 1;
}

ShapeWalk::Kind ShapeWalk::identify(size_t p) const {
    p = skip_space(p);
    if (p == kStop || at(p) != '<') return Kind::None;
    if (equal(p, "<?xml", true)) return Kind::Declaration;
    if (equal(p, "<!--", false)) return Kind::Comment;
    if (equal(p, "<![CDATA[", false)) return Kind::CData;
    if (equal(p, "<!", false)) return Kind::Unknown;
    if (alpha(at(p + 1)) || at(p + 1) == '_') return Kind::Element;
    return Kind::Unknown;
}

// The start tag: its name and attributes (counted), then "/>" (closed at
// once) or ">" (content follows at p).
ShapeWalk::Start ShapeWalk::element_start(size_t& p, Name& name, size_t& attributes) const {
    attributes = 0;
    p = skip_space(p);
    if (p == kStop || at(p) != '<') return Start::Stop;
    p = skip_space(p + 1);
    name.start = p;
    p = read_name(p);
    if (p == kStop || at(p) == 0) return Start::Stop;
    name.len = p - name.start;
    for (;;) {
        p = skip_space(p);
        if (p == kStop || at(p) == 0) return Start::Stop;
        if (at(p) == '/') {
            if (at(p + 1) != '>') return Start::Stop;
            p += 2;
            return Start::Closed;
        }
        if (at(p) == '>') {
            p += 1;
            return Start::Open;
        }
        ++attributes;
        p = attribute(p);
        if (p == kStop || at(p) == 0) return Start::Stop;
    }
}

// "</name", white space, ">": the position after it, or kStop.
size_t ShapeWalk::end_tag(size_t p, const Name& name) const {
    for (size_t i = 0; i < name.len; ++i)
        if (at(p + 2 + i) != static_cast<unsigned char>(text_[name.start + i])) return kStop;
    p = skip_space(p + 2 + name.len);
    return p != kStop && at(p) == '>' ? p + 1 : kStop;
}

// The parser's document loop and its element-content loop, with the
// recursion replaced by a stack of open elements.
Shape ShapeWalk::run() {
    Shape shape;
    if (at(0) == 0) return shape;
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) utf8_ = known_ = true;
    size_t p = skip_space(0);
    std::vector<Name> open;
    size_t beforeSpace = p;  // content keeps its leading white space unless condensing
    for (;;) {
        if (p == kStop || at(p) == 0) return shape;
        Kind kind;
        if (open.empty()) {
            kind = identify(p);
            if (kind == Kind::None) return shape;
        } else if (at(p) != '<') {
            p = text(condense_ ? p : beforeSpace);
            kind = Kind::None;
        } else if (equal(p, "</", false)) {
            p = end_tag(p, open.back());
            if (p == kStop) return shape;
            open.pop_back();
            kind = Kind::None;
        } else {
            kind = identify(p);
        }
        switch (kind) {
            case Kind::None:
                break;
            case Kind::Element: {
                shape.depth = std::max(shape.depth, open.size() + 1);
                if (shape.depth > limits_.depth) return shape;
                Name name{};
                size_t attributes = 0;
                Start s = element_start(p, name, attributes);
                shape.attributes = std::max(shape.attributes, attributes);
                if (shape.attributes > limits_.attributes || s == Start::Stop) return shape;
                if (s == Start::Open) {
                    open.push_back(name);
                    beforeSpace = p;
                    p = skip_space(p);
                    continue;
                }
                break;
            }
            case Kind::Declaration:
                p = declaration(p);
                if (open.empty() && !known_) {
                    known_ = switched_ = true;
                    utf8_ = declUtf8_;
                }
                break;
            case Kind::Comment:
                p = comment(p);
                break;
            case Kind::CData:
                p = cdata(p);
                break;
            case Kind::Unknown:
                p = unknown(p);
                break;
        }
        beforeSpace = p;
        p = skip_space(p);
    }
}

}  // namespace

Shape parse_shape(const char* text, size_t len, Shape limits, bool condense) {
    ShapeWalk asUtf8(text, len, limits, condense, true);
    Shape shape = asUtf8.run();
    if (!within(shape, limits) || !asUtf8.switched_by_declaration()) return shape;
    ShapeWalk asLegacy(text, len, limits, condense, false);
    Shape legacy = asLegacy.run();
    return Shape{std::max(shape.depth, legacy.depth), std::max(shape.attributes, legacy.attributes)};
}

}  // namespace kx::xml
