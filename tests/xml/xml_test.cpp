// XML document access: refusals, reading, building, the length queries,
// memory and file round trips, encodings and the white-space switch.
#include <kxcommon.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "internal/holder.h"
#include "testutil.h"

namespace {

using Doc = kx::Holder<KX_XML_NODE, KxXmlFree>;

// A failed load is recorded but does not stop the test, and the returned holder is then empty.
// Callers therefore assert on the holder before they use its nodes.
Doc load(const std::string& text) {
    KX_XML_NODE* d = nullptr;
    EXPECT_EQ(KX_OK, KxXmlLoadFromMemory(text.data(), static_cast<uint32_t>(text.size()), &d)) << text;
    return Doc(d);
}

Doc create(int32_t encoding) {
    KX_XML_NODE* d = nullptr;
    EXPECT_EQ(KX_OK, KxXmlCreate(encoding, &d));
    return Doc(d);
}

std::string print(KX_XML_NODE* doc) {
    return kxt::produce_text([doc](char* out, uint32_t* len) { return KxXmlWriteToMemory(doc, out, len); });
}

// The first call, with a null buffer, only asks for the count; the second fills a vector of
// exactly that size. The handles belong to the document, so they must not be freed and must not
// outlive its holder.
std::vector<KX_XML_NODE*> children(KX_XML_NODE* n) {
    uint32_t count = 0;
    EXPECT_EQ(KX_OK, KxXmlGetChildren(n, nullptr, &count));
    std::vector<KX_XML_NODE*> out(count);
    EXPECT_EQ(KX_OK, KxXmlGetChildren(n, out.data(), &count));
    return out;
}

std::string name_of(KX_XML_NODE* e) {
    const char* s = nullptr;
    EXPECT_EQ(KX_OK, KxXmlGetClassName(e, &s));
    // A null result becomes a visible marker, which keeps an element without leading text distinct
    // from one whose text is empty.
    return s ? s : "<null>";
}

std::string text_of(KX_XML_NODE* e) {
    const char* s = nullptr;
    EXPECT_EQ(KX_OK, KxXmlGetText(e, &s));
    return s ? s : "<null>";
}

// A canonical description of an element tree: name[attrs](text){children}.
std::string describe(KX_XML_NODE* e) {
    // Works depth first, listing attributes in the order the API returns them. Only a text that is
    // the first child shows up, and comments or later texts leave no trace, so equal descriptions
    // do not prove that two documents are identical in those parts.
    std::string out = name_of(e);
    uint32_t na = 0;
    EXPECT_EQ(KX_OK, KxXmlGetAttributes(e, nullptr, &na));
    std::vector<KX_XML_ATTR> attrs(na);
    EXPECT_EQ(KX_OK, KxXmlGetAttributes(e, attrs.data(), &na));
    out += "[";
    for (const auto& a : attrs) out += std::string(a.name) + "=" + a.value + ";";
    out += "](" + text_of(e) + "){";
    for (KX_XML_NODE* c : children(e)) out += describe(c);
    return out + "}";
}

// With the default null text the new element starts without a text child. The returned handle
// belongs to the parent's document.
KX_XML_NODE* add(KX_XML_NODE* parent, const char* name, const char* text = nullptr) {
    KX_XML_NODE* child = nullptr;
    EXPECT_EQ(KX_OK, KxXmlAddChild(parent, name, text, &child));
    return child;
}

std::string scratch_path(const char* name) {
    // The process id keeps test runs that share a temporary directory from overwriting each
    // other's files.
    return ::testing::TempDir() + "kx_xml_" + std::to_string(::getpid()) + "_" + name;
}

TEST(Xml, RefusesNullAndWrongKinds) {
    Doc doc = load("<r a='1'>text<e/><!--c--></r>");
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = children(doc.get())[0];
    KX_XML_NODE* textNode = nullptr;
    ASSERT_EQ(KX_OK, KxXmlGetSingleChild(root, "text", &textNode));
    ASSERT_NE(nullptr, textNode);  // a text child found by its value: neither element nor document
    KX_XML_NODE* none = nullptr;
    const char* s = nullptr;
    uint32_t n = 0;
    KX_XML_ATTR attr;
    char buf[8];

    // The calls run while this array is being initialised, from top to bottom, and the loop below
    // only compares the stored codes. The refused Free calls come first and later rows go on using
    // the same nodes, so a refusal has to leave the tree alive.
    struct Case {
        const char* name;
        uint32_t rc;
    } cases[] = {
        {"Free element", KxXmlFree(root)},
        {"Free null", KxXmlFree(nullptr)},
        {"Free text", KxXmlFree(textNode)},
        {"GetChildren null node", KxXmlGetChildren(nullptr, nullptr, &n)},
        {"GetChildren null count", KxXmlGetChildren(root, nullptr, nullptr)},
        {"GetChildren text", KxXmlGetChildren(textNode, nullptr, &n)},
        {"GetSingleChild null name", KxXmlGetSingleChild(root, nullptr, &none)},
        {"GetSingleChild null out", KxXmlGetSingleChild(root, "e", nullptr)},
        {"GetClassName document", KxXmlGetClassName(doc.get(), &s)},
        {"GetClassName null out", KxXmlGetClassName(root, nullptr)},
        {"GetText document", KxXmlGetText(doc.get(), &s)},
        {"GetText text", KxXmlGetText(textNode, &s)},
        {"GetAttributes document", KxXmlGetAttributes(doc.get(), &attr, &n)},
        {"GetAttributes null count", KxXmlGetAttributes(root, &attr, nullptr)},
        {"GetAttribute null name", KxXmlGetAttribute(root, nullptr, &s)},
        {"GetAttribute null out", KxXmlGetAttribute(root, "a", nullptr)},
        {"AddChild null name", KxXmlAddChild(root, nullptr, "t", nullptr)},
        {"AddChild to text", KxXmlAddChild(textNode, "x", nullptr, nullptr)},
        {"SetText document", KxXmlSetText(doc.get(), "t")},
        {"SetText null text", KxXmlSetText(root, nullptr)},
        {"SetAttribute null value", KxXmlSetAttribute(root, "a", nullptr)},
        {"SetAttribute document", KxXmlSetAttribute(doc.get(), "a", "b")},
        {"WriteToMemory element", KxXmlWriteToMemory(root, nullptr, &n)},
        {"WriteToMemory null length", KxXmlWriteToMemory(doc.get(), buf, nullptr)},
        {"WriteToFile element", KxXmlWriteToFile(root, "/dev/null")},
        {"WriteToFile null path", KxXmlWriteToFile(doc.get(), nullptr)},
        {"Create id 4", KxXmlCreate(4, &none)},
        {"Create id -1", KxXmlCreate(-1, &none)},
        {"Create null out", KxXmlCreate(0, nullptr)},
        {"LoadFromMemory null text", KxXmlLoadFromMemory(nullptr, 3, &none)},
        {"LoadFromMemory null out", KxXmlLoadFromMemory("<a/>", 4, nullptr)},
        {"LoadFromFile null path", KxXmlLoadFromFile(nullptr, &none)},
        {"GetCondenseWhiteSpace null", KxXmlGetCondenseWhiteSpace(nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(KX_ERR_INVALID_PARAMETER, c.rc) << c.name;
    // All rows that can return a node share this pointer, so a single refused call that stored a
    // handle would show here.
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ("r[a=1;](text){e[](<null>){}}", describe(root));  // nothing changed
}

TEST(Xml, ParsesExactlyTheGivenBytes) {
    // Ten bytes with no terminator after them, then bytes that must not be read.
    const std::string text = "<a>xyz</a><b/>";
    // The first root element is exactly ten bytes: 3 for the start tag, 3 for the text and 4 for
    // the end tag. A heap block of that size lets a memory checker notice a read beyond the given
    // length.
    std::unique_ptr<char[]> exact(new char[10]);
    std::memcpy(exact.get(), text.data(), 10);
    KX_XML_NODE* d = nullptr;
    ASSERT_EQ(KX_OK, KxXmlLoadFromMemory(exact.get(), 10, &d));
    Doc doc(d);
    auto roots = children(doc.get());
    ASSERT_EQ(1u, roots.size());
    EXPECT_EQ("a[](xyz){}", describe(roots[0]));

    // A zero byte ends the text.
    const char withZero[] = "<a>x</a>\0<b/>";
    // Subtracting 1 drops only the terminator the compiler adds. The length passed is 13 and still
    // covers the second element, so finding one root shows that the embedded zero ended the parse,
    // not the length.
    ASSERT_EQ(KX_OK, KxXmlLoadFromMemory(withZero, sizeof withZero - 1, &d));
    Doc zeroDoc(d);
    EXPECT_EQ(1u, children(zeroDoc.get()).size());

    struct Bad {
        const char* name;
        std::string text;
    } bad[] = {{"empty", ""},
               {"cut inside the root", "<a><b></b>"},
               {"mismatched end tag", "<a></b>"},
               {"text only", "just text"},
               {"duplicate attribute", "<a x='1' x='2'/>"},
               {"unquoted value with a quote", "<a x=1\"/>"}};
    for (const Bad& b : bad) {
        d = reinterpret_cast<KX_XML_NODE*>(&d);  // must be reset to null
        EXPECT_EQ(KX_ERR_XML_PARSE,
                  KxXmlLoadFromMemory(b.text.data(), static_cast<uint32_t>(b.text.size()), &d))
            << b.name;
        EXPECT_EQ(nullptr, d) << b.name;
    }
}

TEST(Xml, ReadsChildrenTextsAndAttributes) {
    Doc doc = load("<r><first k='v' z=\"2\">one</first> between <second><x/></second><!--c--></r>");
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = children(doc.get())[0];
    auto kids = children(root);
    ASSERT_EQ(2u, kids.size());  // the text and the comment are skipped
    EXPECT_EQ("first", name_of(kids[0]));
    EXPECT_EQ("one", text_of(kids[0]));
    EXPECT_EQ("<null>", text_of(kids[1]));  // first child is an element
    // An element with no children at all reports a null text too, just like one that starts with
    // an element.
    EXPECT_EQ("<null>", text_of(children(kids[1])[0]));

    const char* v = "untouched";
    EXPECT_EQ(KX_OK, KxXmlGetAttribute(kids[0], "z", &v));
    EXPECT_STREQ("2", v);
    EXPECT_EQ(KX_ERR_XML_NO_ATTRIBUTE, KxXmlGetAttribute(kids[0], "missing", &v));
    // A missing attribute clears the output, so the value read just before cannot be mistaken for
    // the answer.
    EXPECT_EQ(nullptr, v);

    KX_XML_NODE* found = nullptr;
    EXPECT_EQ(KX_OK, KxXmlGetSingleChild(root, "second", &found));
    EXPECT_EQ(kids[1], found);
    // A missing child is not an error, unlike a missing attribute: the call succeeds and sets the
    // output to null. Callers have to test the pointer as well as the code.
    EXPECT_EQ(KX_OK, KxXmlGetSingleChild(root, "SECOND", &found));
    EXPECT_EQ(nullptr, found);  // names compare exactly
}

// The child and attribute lists and the printed text share one length
// query: a short buffer leaves the length as it was.
TEST(Xml, LengthQueriesKeepTheLengthWhenShort) {
    Doc doc = load("<r a='1' b='2' c='3'><x/><y/></r>");
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = children(doc.get())[0];

    KX_XML_NODE* kids[2] = {};
    // The length counts handles, not bytes. Room for one is too little for two children, and the
    // call must fail without storing even the first.
    uint32_t n = 1;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxXmlGetChildren(root, kids, &n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(nullptr, kids[0]);
    // A length larger than needed is accepted and comes back as 2, the number of handles written.
    n = 7;
    EXPECT_EQ(KX_OK, KxXmlGetChildren(root, kids, &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ("x", name_of(kids[0]));

    KX_XML_ATTR attrs[3] = {};
    n = 2;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxXmlGetAttributes(root, attrs, &n));
    EXPECT_EQ(2u, n);
    n = 3;
    EXPECT_EQ(KX_OK, KxXmlGetAttributes(root, attrs, &n));
    EXPECT_STREQ("c", attrs[2].name);
    EXPECT_STREQ("3", attrs[2].value);
    // With a null buffer the incoming length is ignored, so 99 is replaced by the real count of
    // zero.
    n = 99;
    EXPECT_EQ(KX_OK, KxXmlGetAttributes(children(root)[0], nullptr, &n));
    EXPECT_EQ(0u, n);

    const std::string printed = print(doc.get());
    std::vector<char> buf(printed.size() + 1, '#');
    // The length counts the terminator, whereas the printed string's size does not. A buffer of
    // exactly the string's size is therefore one byte short, and the untouched '#' shows that no
    // partial text was written.
    uint32_t len = static_cast<uint32_t>(printed.size());  // one short of the terminator
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxXmlWriteToMemory(doc.get(), buf.data(), &len));
    EXPECT_EQ(printed.size(), len);
    EXPECT_EQ('#', buf[0]);
    len = 0;
    EXPECT_EQ(KX_OK, KxXmlWriteToMemory(doc.get(), nullptr, &len));
    EXPECT_EQ(printed.size() + 1, len);
}

TEST(Xml, BuildWriteLoadGivesTheSameTree) {
    Doc doc = create(KX_XML_ENC_UTF8);
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = add(doc.get(), "config");
    ASSERT_EQ(KX_OK, KxXmlSetAttribute(root, "version", "2"));
    ASSERT_EQ(KX_OK, KxXmlSetAttribute(root, "quote", "say \"hi\" & <go>"));
    // Setting an existing name changes its value and keeps its position, which is why the expected
    // description still lists version before quote.
    ASSERT_EQ(KX_OK, KxXmlSetAttribute(root, "version", "3"));  // replaced in place
    KX_XML_NODE* token = add(root, "token", "SN-0001");
    ASSERT_EQ(KX_OK, KxXmlSetAttribute(token, "slot", "0"));
    add(token, "label", "a < b & c");
    add(root, "empty");
    // The output for the new child is optional; null is accepted when the caller does not need the
    // handle.
    ASSERT_EQ(KX_OK, KxXmlAddChild(root, "last", "tail", nullptr));
    const std::string expect =
        "config[version=3;quote=say \"hi\" & <go>;](<null>){"
        "token[slot=0;](SN-0001){label[](a < b & c){}}empty[](<null>){}last[](tail){}}";
    EXPECT_EQ(expect, describe(root));

    const std::string text = print(doc.get());
    // Comparing the position with 0 requires the text to begin with this declaration, not merely
    // to contain it.
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<config version=\"3\""));
    // The token has both a text and a child element, so the text is printed on a line of its own,
    // indented by four spaces per level.
    EXPECT_NE(std::string::npos, text.find("\n    <token slot=\"0\">\n        SN-0001\n        <label>"));
    Doc again = load(text);
    ASSERT_TRUE(again);
    auto roots = children(again.get());
    ASSERT_EQ(1u, roots.size());
    // The indentation printed around SN-0001 becomes part of the text that is parsed back. The
    // descriptions match only while white space is condensed, so this check depends on the global
    // switch being on.
    EXPECT_EQ(expect, describe(roots[0]));
    EXPECT_EQ(text, print(again.get()));
}

TEST(Xml, SetTextReplacesTheFirstChildWhateverItIs) {
    Doc doc = load("<r><inner/>after</r>");
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = children(doc.get())[0];
    ASSERT_EQ(KX_OK, KxXmlSetText(root, "renamed"));
    // The first child is an element, so setting the text changes its name from inner to renamed.
    // The text after it stays in place but is not the first child, and the root's own text still
    // reads as null.
    EXPECT_EQ("r[](<null>){renamed[](<null>){}}", describe(root));
    KX_XML_NODE* leaf = children(root)[0];
    ASSERT_EQ(KX_OK, KxXmlSetText(leaf, "now text"));  // no children: a text is added
    EXPECT_EQ("now text", text_of(leaf));
    ASSERT_EQ(KX_OK, KxXmlSetText(leaf, "changed"));
    EXPECT_EQ("changed", text_of(leaf));
}

TEST(Xml, FileRoundTrip) {
    Doc doc = create(KX_XML_ENC_GBK);
    ASSERT_TRUE(doc);
    KX_XML_NODE* root = add(doc.get(), "r");
    add(root, "name", "\xD6\xD0\xCE\xC4");  // GBK bytes pass through unchanged
    const std::string path = scratch_path("round.xml");
    ASSERT_EQ(KX_OK, KxXmlWriteToFile(doc.get(), path.c_str()));
    KX_XML_NODE* d = nullptr;
    ASSERT_EQ(KX_OK, KxXmlLoadFromFile(path.c_str(), &d));
    Doc back(d);
    EXPECT_EQ(describe(root), describe(children(back.get())[0]));
    // Equal printed text also covers what the description leaves out, such as the declaration.
    EXPECT_EQ(print(doc.get()), print(back.get()));

    // Line breaks of a file are normalised before parsing.
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // The attribute value holds one CR LF pair and one lone CR. Each becomes a single line
        // feed, so the three digits end up separated by one line feed apiece.
        f << "<r a='1\r\n2\r3'>\r\n<b/>\r\n</r>\r\n";
    }
    ASSERT_EQ(KX_OK, KxXmlLoadFromFile(path.c_str(), &d));
    Doc crlf(d);
    const char* value = nullptr;
    ASSERT_EQ(KX_OK, KxXmlGetAttribute(children(crlf.get())[0], "a", &value));
    EXPECT_STREQ("1\n2\n3", value);
    std::remove(path.c_str());

    // Starting from a non-null junk value proves that the failed load resets the output itself. A
    // file that cannot be opened gives the same code as malformed XML, so callers cannot tell the
    // two apart by it.
    d = reinterpret_cast<KX_XML_NODE*>(&d);
    EXPECT_EQ(KX_ERR_XML_PARSE, KxXmlLoadFromFile(path.c_str(), &d));  // gone
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(KX_ERR_XML_PARSE, KxXmlLoadFromFile(::testing::TempDir().c_str(), &d));  // a directory
    EXPECT_EQ(KX_ERR_OPERATION_FAILED, KxXmlWriteToFile(doc.get(), "/nonexistent-dir/x.xml"));
    // A write that fails after opening is reported, not lost.
    EXPECT_EQ(KX_ERR_OPERATION_FAILED, KxXmlWriteToFile(doc.get(), "/dev/full"));
}

TEST(Xml, CreatedDeclarations) {
    // Indexed by the encoding identifier, so the names must stay in the order of the constants,
    // which have to run without gaps from 0 for UTF-8. The spelling is the one written into the
    // declaration, including its letter case.
    const char* declared[] = {"utf-8", "gbk", "GB18030", "gb2312"};
    for (int32_t id = KX_XML_ENC_UTF8; id <= KX_XML_ENC_GB2312; ++id) {
        SCOPED_TRACE(declared[id]);
        Doc doc = create(id);
        ASSERT_TRUE(doc);
        EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"") + declared[id] + "\" ?>\n",
                  print(doc.get()));
        // The declaration is a node of the document but not an element, so a new document has no
        // children to list.
        EXPECT_TRUE(children(doc.get()).empty());
        // The start value matches none of the identifiers in the loop, so a call that succeeds
        // without storing anything fails the comparison.
        int32_t read = -2;
        EXPECT_EQ(KX_OK, KxXmlGetEncoding(doc.get(), &read));
        EXPECT_EQ(id, read);
    }
}

// Documents declared in each encoding keep their bytes as they are; the
// declared name is recognised in any letter case.
TEST(Xml, DeclaredEncodings) {
    // An unknown encoding name and an empty one both map to the OTHER identifier; neither makes
    // the load fail.
    struct Case {
        const char* declared;
        int32_t id;
        const char* text;  // "zhong wen" in that encoding
    } cases[] = {
        {"UTF-8", KX_XML_ENC_UTF8, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"GBK", KX_XML_ENC_GBK, "\xD6\xD0\xCE\xC4"},
        {"gb18030", KX_XML_ENC_GB18030, "\xD6\xD0\xCE\xC4\x81\x30\x81\x30"},
        {"Gb2312", KX_XML_ENC_GB2312, "\xD6\xD0\xCE\xC4"},
        {"ISO-8859-1", KX_XML_ENC_OTHER, "caf\xE9"},
        {"", KX_XML_ENC_OTHER, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        Doc doc = load(std::string("<?xml version='1.0' encoding='") + c.declared + "'?><r k='" + c.text +
                       "'>" + c.text + "</r>");
        ASSERT_TRUE(doc);
        KX_XML_NODE* root = children(doc.get())[0];
        int32_t id = -2;
        EXPECT_EQ(KX_OK, KxXmlGetEncoding(root, &id));  // any node finds its document
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.text, text_of(root));
        const char* v = nullptr;
        EXPECT_EQ(KX_OK, KxXmlGetAttribute(root, "k", &v));
        EXPECT_STREQ(c.text, v);
        // Printing and loading again checks that the writer, like the parser, passes the bytes
        // through without conversion.
        Doc again = load(print(doc.get()));
        ASSERT_TRUE(again);
        EXPECT_EQ(c.text, text_of(children(again.get())[0]));
    }

    int32_t id = 0;
    // The encoding is read only from a declaration that is the document's first node. The second
    // text does declare gbk, but a comment stands before it, so it is treated like a document with
    // no declaration.
    for (const char* text : {"<r/>", "<!-- first --><?xml version='1.0' encoding='gbk'?><r/>"}) {
        Doc doc = load(text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxXmlGetEncoding(doc.get(), &id)) << text;
    }
    Doc doc = create(KX_XML_ENC_GBK);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxXmlGetEncoding(doc.get(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxXmlGetEncoding(nullptr, &id));
}

TEST(Xml, CondenseWhiteSpaceSwitch) {
    // The switch takes no document and affects later loads, so the value found here is put back at
    // the end to keep other tests independent of this one.
    int32_t saved = -1;
    ASSERT_EQ(KX_OK, KxXmlGetCondenseWhiteSpace(&saved));
    const std::string text = "<a>  x \n  y  </a>";
    struct Case {
        int32_t set, reads;
        const char* parsed;
    } cases[] = {{1, 1, "x y"}, {0, 0, "  x \n  y  "}, {2, 0, "  x \n  y  "}, {1, 1, "x y"}};
    for (const Case& c : cases) {
        int32_t flag = -1;
        EXPECT_EQ(KX_OK, KxXmlSetCondenseWhiteSpace(c.set));
        EXPECT_EQ(KX_OK, KxXmlGetCondenseWhiteSpace(&flag));
        EXPECT_EQ(c.reads, flag);
        Doc doc = load(text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(c.parsed, text_of(children(doc.get())[0])) << "set " << c.set;
    }
    KxXmlSetCondenseWhiteSpace(saved);
}

TEST(Xml, NestingBeyondTheBoundIsRefused) {
    // Builds elements that each hold the next one, so a depth of 2 gives two start tags followed
    // by two end tags.
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += "<e>";
        for (size_t i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    // The bound is inclusive: a document nested exactly this deep must still load.
    Doc deepest = load(nested(KX_XML_MAX_DEPTH));
    EXPECT_TRUE(deepest);
    KX_XML_NODE* d = nullptr;
    // One level over the bound pins down the exact limit. The second depth is large enough that a
    // parser recursing once per level could run out of stack, so the refusal has to come before
    // such a descent.
    for (size_t depth : {size_t{KX_XML_MAX_DEPTH + 1}, size_t{200000}}) {
        const std::string text = nested(depth);
        EXPECT_EQ(KX_ERR_XML_PARSE, KxXmlLoadFromMemory(text.data(), static_cast<uint32_t>(text.size()), &d));
    }
    // The same bound holds for files, and for nesting that never closes.
    const std::string path = scratch_path("deep.xml");
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // With no end tags, the depth must be judged from the start tags alone. The attribute
        // makes the guard step over a quoted value in each tag.
        for (int i = 0; i < 100000; ++i) f << "<e a='1'>";
    }
    EXPECT_EQ(KX_ERR_XML_PARSE, KxXmlLoadFromFile(path.c_str(), &d));
    std::remove(path.c_str());
}

}  // namespace

TEST(Xml, ElementsWithTooManyAttributesAreRefused) {
    // Numbering makes the names distinct, since a repeated name would be refused for a different
    // reason. For 2 attributes the result is an element a with n0 and n1, both set to v.
    auto element = [](size_t attributes, const char* name = "a") {
        std::string s = std::string("<") + name;
        for (size_t i = 0; i < attributes; ++i) s += " n" + std::to_string(i) + "='v'";
        return s + "/>";
    };
    // Two siblings at the limit hold twice the bound between them, so this loads only if
    // attributes are counted per element and not summed over the document.
    Doc most = load("<r>" + element(KX_XML_MAX_ATTRIBUTES) + element(KX_XML_MAX_ATTRIBUTES) + "</r>");
    ASSERT_TRUE(most);
    uint32_t na = 0;
    // The inner call yields the root r, and its second child is the later of the two full
    // elements.
    EXPECT_EQ(KX_OK, KxXmlGetAttributes(children(children(most.get())[0])[1], nullptr, &na));
    EXPECT_EQ(uint32_t{KX_XML_MAX_ATTRIBUTES}, na);
    KX_XML_NODE* d = nullptr;
    // one too many on the root, on a nested element after others within the
    // bound, and 40,000 on one element (which took seconds before the bound)
    for (const std::string& text : {element(KX_XML_MAX_ATTRIBUTES + 1),
                                    "<r>" + element(KX_XML_MAX_ATTRIBUTES) + "<b>" +
                                        element(KX_XML_MAX_ATTRIBUTES + 1, "c") + "</b></r>",
                                    element(40000)}) {
        // The three texts differ in where the excess sits. In the second one the counter must
        // start afresh after a full sibling and still catch an element two levels below the root.
        EXPECT_EQ(KX_ERR_XML_PARSE, KxXmlLoadFromMemory(text.data(), static_cast<uint32_t>(text.size()), &d));
        EXPECT_EQ(nullptr, d);
    }
}
