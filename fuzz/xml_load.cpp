// Fuzz target of the XML loader: KxXmlLoadFromMemory, a walk over the
// whole tree through the interface, KxXmlWriteToMemory and a reload of the
// printed text.
//
// It also checks the shape guard against the parser itself: whenever the
// guard lets a text through (up to a generous bound), TinyXML parses it
// directly and the tree it builds, even a partial one after an error, must
// be no deeper, and have no element with more attributes, than the guard
// said.
#include <kxcommon/xml.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "xml/depth.h"
#include "xml_tree.h"

namespace {

constexpr size_t kCheckBound = 2000;

void check_guard(const uint8_t* data, size_t size) {
    size_t len = strnlen(reinterpret_cast<const char*>(data), size);
    std::vector<char> buf(len + kx::xml::kParsePadding, 0);
    std::memcpy(buf.data(), data, len);
    const kx::xml::Shape bound{kCheckBound, kCheckBound};
    const kx::xml::Shape guarded =
        kx::xml::parse_shape(buf.data(), len, bound, TiXmlBase::IsWhiteSpaceCondensed());
    if (!kx::xml::within(guarded, bound)) return;
    TiXmlDocument doc;
    doc.Parse(buf.data());
    const size_t depth = kxt::tree_depth(&doc), attributes = kxt::tree_attributes(&doc);
    if (depth > guarded.depth || attributes > guarded.attributes) {
        std::fprintf(stderr, "shape guard said depth %zu, %zu attributes; parser reached %zu, %zu\n",
                     guarded.depth, guarded.attributes, depth, attributes);
        std::abort();
    }
}

void walk(KX_XML_NODE* doc) {
    std::vector<KX_XML_NODE*> todo{doc};
    while (!todo.empty()) {
        KX_XML_NODE* n = todo.back();
        todo.pop_back();
        const char* s = nullptr;
        if (KxXmlGetClassName(n, &s) == KX_OK) {
            KxXmlGetText(n, &s);
            uint32_t na = 0;
            if (KxXmlGetAttributes(n, nullptr, &na) == KX_OK && na > 0) {
                std::vector<KX_XML_ATTR> attrs(na);
                KxXmlGetAttributes(n, attrs.data(), &na);
                for (const KX_XML_ATTR& a : attrs) KxXmlGetAttribute(n, a.name, &s);
            }
        }
        uint32_t nc = 0;
        if (KxXmlGetChildren(n, nullptr, &nc) != KX_OK || nc == 0) continue;
        std::vector<KX_XML_NODE*> kids(nc);
        if (KxXmlGetChildren(n, kids.data(), &nc) != KX_OK) std::abort();
        const char* name = nullptr;
        KX_XML_NODE* first = nullptr;
        if (KxXmlGetClassName(kids[0], &name) != KX_OK || KxXmlGetSingleChild(n, name, &first) != KX_OK)
            std::abort();
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the white-space mode.
    if (size == 0) return 0;
    KxXmlSetCondenseWhiteSpace(data[0] & 1);
    ++data;
    --size;
    check_guard(data, size);

    KX_XML_NODE* doc = nullptr;
    if (KxXmlLoadFromMemory(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &doc) != KX_OK)
        return 0;
    walk(doc);
    int32_t encoding = 0;
    KxXmlGetEncoding(doc, &encoding);
    uint32_t len = 0;
    if (KxXmlWriteToMemory(doc, nullptr, &len) == KX_OK) {
        std::vector<char> text(len);
        if (KxXmlWriteToMemory(doc, text.data(), &len) != KX_OK || text[len - 1] != '\0') std::abort();
        KX_XML_NODE* again = nullptr;
        if (KxXmlLoadFromMemory(text.data(), len - 1, &again) == KX_OK) KxXmlFree(again);
    }
    KxXmlFree(doc);
    return 0;
}
