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

struct Depths {
    size_t guard, parser;
};

Depths measure(const std::string& text, bool condense) {
    std::vector<char> buf(text.size() + kx::xml::kParsePadding, 0);
    std::copy(text.begin(), text.end(), buf.begin());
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
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(text.size() + kx::xml::kParsePadding, 0);
    EXPECT_EQ(11u, kx::xml::parse_depth(buf.data(), text.size(), 10, true));
    EXPECT_EQ(0u, kx::xml::parse_depth(buf.data(), 0, 10, true));
}

}  // namespace
