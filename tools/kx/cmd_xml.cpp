// XML documents: `kx xml FILE` pretty-prints a document through the
// library, and the self-test builds, prints and re-reads one.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

// Prints a document with the library's printer; false when that fails.
bool print_document(KX_XML_NODE* doc, std::string& text) {
    // The first call passes no buffer and only learns the size, and the second fills a string of
    // that size.
    uint32_t len = 0;
    if (KxXmlWriteToMemory(doc, nullptr, &len) != KX_OK || len == 0) return false;
    text.assign(len, '\0');
    if (KxXmlWriteToMemory(doc, text.data(), &len) != KX_OK) return false;
    // The length counts a terminating byte, which is cut off here. The exact comparison in kat_xml
    // depends on this, and len cannot be 0 here unless the second call changes it, as a zero size
    // was turned away above.
    text.resize(len - 1);
    return true;
}

// Standard input is read whole and parsed from memory, while a named file goes to the library by
// path. Both branches leave their result in rc, so one message serves for an unreadable file and
// for bad XML.
int run_xml(const Args& args) {
    auto opts = parse_options(args, {}, {});
    if (!opts) return kExitUsage;
    if (opts->positional.size() != 1) return fail(kExitUsage, "usage: kx xml FILE");
    const std::string& path = opts->positional[0];
    kx::Holder<KX_XML_NODE, KxXmlFree> doc;
    uint32_t rc;
    if (path == "-") {
        auto data = read_all(path);
        if (!data) return kExitFailed;
        // The library takes a 32-bit length. Without this check an input of 4294967296 bytes would
        // be cast to a length of 0.
        if (data->size() > UINT32_MAX) return fail(kExitFailed, "input too large");
        rc = KxXmlLoadFromMemory(reinterpret_cast<const char*>(data->data()),
                                 static_cast<uint32_t>(data->size()), doc.out());
    } else {
        rc = KxXmlLoadFromFile(path.c_str(), doc.out());
    }
    if (rc != KX_OK) return fail(kExitFailed, path + ": not a well-formed XML document");
    std::string text;
    if (!print_document(doc.get(), text)) return fail(kExitFailed, "cannot print the document");
    return write_all("-", text) ? 0 : kExitFailed;
}

bool kat_xml() {
    kx::Holder<KX_XML_NODE, KxXmlFree> doc;
    KX_XML_NODE* root = nullptr;
    std::string text;
    // The text must match byte for byte, so a change in the printer's indentation, declaration or
    // final newline fails the test.
    if (KxXmlCreate(KX_XML_ENC_UTF8, doc.out()) != KX_OK ||
        KxXmlAddChild(doc.get(), "key", nullptr, &root) != KX_OK ||
        KxXmlSetAttribute(root, "alg", "SM2") != KX_OK || KxXmlAddChild(root, "id", "42", nullptr) != KX_OK ||
        !print_document(doc.get(), text) ||
        text != "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<key alg=\"SM2\">\n    <id>42</id>\n</key>\n")
        return false;

    KX_XML_NODE* id = nullptr;
    const char* alg = nullptr;
    const char* value = nullptr;
    // One child is asked for, and exactly one must come back: the key element.
    uint32_t n = 1;
    return KxXmlLoadFromMemory(text.data(), static_cast<uint32_t>(text.size()), doc.out()) == KX_OK &&
           KxXmlGetChildren(doc.get(), &root, &n) == KX_OK && n == 1 &&
           KxXmlGetAttribute(root, "alg", &alg) == KX_OK && std::strcmp(alg, "SM2") == 0 &&
           KxXmlGetSingleChild(root, "id", &id) == KX_OK && id != nullptr &&
           KxXmlGetText(id, &value) == KX_OK && value != nullptr && std::strcmp(value, "42") == 0;
}

}  // namespace

KX_COMMAND(xml, "xml FILE", run_xml);
KX_SELFTEST(xml, 90, "XML documents", kat_xml);

}  // namespace kxtool
