// XML documents as a whole: the white-space switch, loading, creating,
// releasing, the declared encoding and writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kxcommon/str.h>
#include <kxcommon/xml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/guard.h"
#include "xml/depth.h"
#include "xml/node.h"

namespace kx::xml {
namespace {

// Parses text (cut at its first zero byte) into a new document. The text is
// copied into a zero-padded buffer and walked by the shape guard first, so
// the recursive parser never sees a document nested deeper than it can
// afford, nor an element with so many attributes that its duplicate check
// runs for long.
uint32_t parse_text(std::string_view text, const char* fileName, KX_XML_NODE** doc) {
    const size_t len = std::min(text.size(), text.find('\0'));
    std::vector<char> buf(len + kParsePadding, 0);
    std::memcpy(buf.data(), text.data(), len);
    constexpr Shape kLimits{KX_XML_MAX_DEPTH, KX_XML_MAX_ATTRIBUTES};
    if (!within(parse_shape(buf.data(), len, kLimits, TiXmlBase::IsWhiteSpaceCondensed()), kLimits))
        return KX_ERR_XML_PARSE;
    auto document = std::make_unique<TiXmlDocument>();
    if (fileName != nullptr) document->SetValue(fileName);
    document->Parse(buf.data(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) return KX_ERR_XML_PARSE;
    *doc = handle_of(document.release());
    return KX_OK;
}

// Reads a regular file whole; false when it cannot be opened or read.
bool read_file(const char* path, std::string& data) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UINT32_MAX;
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        data.resize(got);
    }
    ::close(fd);
    return ok;
}

// File line breaks as the XML rules want them: CR LF and a lone CR become LF.
// The text ends at its first zero byte, as when TinyXML reads a file.
std::string normalise_line_breaks(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
        if (raw[i] != '\r') {
            out += raw[i];
            continue;
        }
        out += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
    return out;
}

// The declarations KxXmlCreate writes, by encoding id.
constexpr const char* kDeclaredEncoding[] = {"utf-8", "gbk", "GB18030", "gb2312"};

}  // namespace
}  // namespace kx::xml

using namespace kx::xml;

KX_API uint32_t KxXmlSetCondenseWhiteSpace(int32_t flag) {
    TiXmlBase::SetCondenseWhiteSpace(flag == 1);
    return KX_OK;
}

KX_API uint32_t KxXmlGetCondenseWhiteSpace(int32_t* flag) {
    if (flag == nullptr) return KX_ERR_INVALID_PARAMETER;
    *flag = TiXmlBase::IsWhiteSpaceCondensed() ? 1 : 0;
    return KX_OK;
}

KX_API uint32_t KxXmlLoadFromFile(const char* path, KX_XML_NODE** doc) {
    if (doc != nullptr) *doc = nullptr;
    if (path == nullptr || doc == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        std::string raw;
        if (!read_file(path, raw)) return KX_ERR_XML_PARSE;
        return parse_text(normalise_line_breaks(raw), path, doc);
    });
}

KX_API uint32_t KxXmlLoadFromMemory(const char* text, uint32_t length, KX_XML_NODE** doc) {
    if (doc != nullptr) *doc = nullptr;
    if (text == nullptr || doc == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] { return parse_text(std::string_view(text, length), nullptr, doc); });
}

KX_API uint32_t KxXmlCreate(int32_t encodingId, KX_XML_NODE** doc) {
    if (doc != nullptr) *doc = nullptr;
    if (doc == nullptr || encodingId < KX_XML_ENC_UTF8 || encodingId > KX_XML_ENC_GB2312)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        auto document = std::make_unique<TiXmlDocument>();
        document->LinkEndChild(new TiXmlDeclaration("1.0", kDeclaredEncoding[encodingId], ""));
        *doc = handle_of(document.release());
        return KX_OK;
    });
}

KX_API uint32_t KxXmlFree(KX_XML_NODE* doc) {
    TiXmlDocument* d = document_of(doc);
    if (d == nullptr) return KX_ERR_INVALID_PARAMETER;
    delete d;
    return KX_OK;
}

KX_API uint32_t KxXmlGetEncoding(KX_XML_NODE* node, int32_t* id) {
    if (node == nullptr || id == nullptr) return KX_ERR_INVALID_PARAMETER;
    const TiXmlDocument* d = node_of(node)->GetDocument();
    if (d == nullptr) return KX_ERR_INVALID_PARAMETER;
    const TiXmlNode* first = d->FirstChild();
    const TiXmlDeclaration* decl = first ? first->ToDeclaration() : nullptr;
    if (decl == nullptr) return KX_ERR_INVALID_DATA;
    // Compared in this order; the first name that matches gives the id.
    static const struct {
        const char* name;
        int32_t id;
    } known[] = {{"utf-8", KX_XML_ENC_UTF8},
                 {"gbk", KX_XML_ENC_GBK},
                 {"gb2312", KX_XML_ENC_GB2312},
                 {"gb18030", KX_XML_ENC_GB18030}};
    *id = KX_XML_ENC_OTHER;
    for (const auto& k : known) {
        if (KxStrICmp(decl->Encoding(), k.name) == 0) {
            *id = k.id;
            break;
        }
    }
    return KX_OK;
}

KX_API uint32_t KxXmlWriteToFile(KX_XML_NODE* doc, const char* path) {
    const TiXmlDocument* d = document_of(doc);
    if (d == nullptr || path == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        // TinyXML's own SaveFile(path) reports success whatever the writes
        // did; with our own stream, a failed write or close is seen.
        FILE* f = std::fopen(path, "we");
        if (f == nullptr) return KX_ERR_OPERATION_FAILED;
        d->SaveFile(f);
        bool ok = std::ferror(f) == 0;
        if (std::fclose(f) != 0) ok = false;
        return ok ? KX_OK : KX_ERR_OPERATION_FAILED;
    });
}

KX_API uint32_t KxXmlWriteToMemory(KX_XML_NODE* doc, char* out, uint32_t* length) {
    const TiXmlDocument* d = document_of(doc);
    if (d == nullptr || length == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\n");
        d->Accept(&printer);
        const std::string& text = printer.Str();
        return kx::out::text(text.data(), text.size(), out, length, kOutputRule);
    });
}
