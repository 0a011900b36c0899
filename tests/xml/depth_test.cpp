// The nesting guard against the parser it protects: for texts whose markup
// is hidden or revealed in unusual ways, the depth the guard computes must
// be the depth TinyXML's (possibly partial) tree reaches.
#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

#include "testutil.h"
#include "xml/depth.h"
#include "xml_tree.h"

namespace {

// The text in a zero-padded buffer, as the loaders hand it to the guard.
std::vector<char> padded(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(text.size() + kx::xml::kParsePadding, 0);
    return buf;
}

struct Depths {
    size_t guard, parser;
};

Depths measure(const std::string& text, bool condense) {
    std::vector<char> buf = padded(text);
    bool saved = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(condense);
    Depths d{kx::xml::parse_depth(buf.data(), text.size(), 1000, condense), 0};
    TiXmlDocument doc;
    doc.Parse(buf.data());
    d.parser = kxt::tree_depth(&doc);
    TiXmlBase::SetCondenseWhiteSpace(saved);
    return d;
}

TEST(XmlDepth, FollowsTheParser) {
    struct Case {
        const char* name;
        std::string text;
        size_t depth;
        // A declaration leaves the guard unsure whether the rest is UTF-8;
        // it then takes the deeper of both readings.
        bool exact = true;
    } cases[] = {
        {"plain", "<a><b><c/></b><b>t</b></a>", 3},
        {"siblings do not add up", "<a><b/><b/><b/><b/></a><a/>", 2},
        {"end tag with white space", "<a><b></b ><c><d/></c></a \n>", 3},
        {"markup in a comment", "<a><!-- <b><c><d> --><e/></a>", 2},
        {"markup in CDATA", "<a><![CDATA[<b><c><d>]]><e/></a>", 2},
        {"markup in attribute values", "<a x='<b><c>' y=\"/>\"><e/></a>", 2},
        {"unknown tags and a nested declaration", "<!DOCTYPE a><a><?pi <b>?><?xml v?><e/></a>", 2},
        {"a character reference runs to the next ';'", "<a>&#x<b><c>x41;<e/></a>", 2},
        {"a broken reference stops the parser", "<a>&#x<b>z;<c><d><e/></d></c></a>", 1},
        {"a reference hides a comment start", "<a>&#<!--#7;<b><c/></b>--></a>", 3},
        {"UTF-8 lead byte swallows a tag after a BOM", "\xEF\xBB\xBF<a>\xE4<b<c><d/></c></a>", 3},
        {"the same byte is one character in legacy text", "<?xml encoding='gbk'?><a>\xE4<b><c/></b></a>", 3,
         false},
        {"declared UTF-8", "<?xml version='1.0' encoding='UTF-8'?><a>\xF0<b><c><d/></c></a>", 3, false},
        {"byte-order marks between tags", "\xEF\xBB\xBF<a>\xEF\xBB\xBF<b>\xEF\xBF\xBF<c/></b></a>", 3},
        {"mismatched end tag stops the parser", "<a><b></a><c><d/></c>", 2},
        {"unclosed elements", "<a><b><c><d>", 4},
        {"element after the root", "<a/><b><c/></b>", 2},
        {"text at the top ends the document", "<a/> text <b><c/></b>", 1},
    };
    for (bool condense : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (condense ? " (condensed)" : " (white space kept)"));
            Depths d = measure(c.text, condense);
            EXPECT_EQ(c.depth, d.parser);
            if (c.exact) {
                EXPECT_EQ(d.parser, d.guard);
            } else {
                EXPECT_GE(d.guard, d.parser);
            }
        }
    }
}

TEST(XmlDepth, StopsAtTheLimit) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "<a x='1'>";
    std::vector<char> buf = padded(text);
    EXPECT_EQ(11u, kx::xml::parse_depth(buf.data(), text.size(), 10, true));
    EXPECT_EQ(0u, kx::xml::parse_depth(buf.data(), 0, 10, true));
}

// The guard counts the attributes the parser will add to each element, and
// not attribute-like text in values, comments, declarations or text.
TEST(XmlShape, CountsAttributesAsTheParserDoes) {
    struct Case {
        const char* name;
        std::string text;
        size_t attributes;
    } cases[] = {
        {"none", "<a><b/></a>", 0},
        {"the largest element counts", "<a x='1'><b x='1' y=\"2\" z=3/><c w='0'/></a>", 3},
        {"markup in values and comments", "<a x='<b p=1 q=2 r=3>'><!-- <c p='1' q='2'/> --></a>", 1},
        {"declaration attributes are not the element's", "<?xml version='1.0' encoding='UTF-8'?><a b='1'/>",
         1},
        {"attributes across white space and line breaks", "<a\n x = '1'\n\ty=\"2\"\n/>", 2},
        {"attribute text in content", "<a>x='1' y='2'</a>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf = padded(c.text);
        kx::xml::Shape s = kx::xml::parse_shape(buf.data(), c.text.size(), {1000, 1000}, true);
        EXPECT_EQ(c.attributes, s.attributes);
        TiXmlDocument doc;
        doc.Parse(buf.data());
        ASSERT_FALSE(doc.Error());
        EXPECT_EQ(kxt::tree_attributes(&doc), s.attributes);
    }
    // the walk stops at the first element over the bound
    const std::string wide = "<a x='1' y='2' z='3'/>";
    kx::xml::Shape s = kx::xml::parse_shape(padded(wide).data(), wide.size(), {10, 2}, true);
    EXPECT_EQ(3u, s.attributes);
    EXPECT_FALSE(kx::xml::within(s, {10, 2}));
}

}  // namespace
