// Distinguished names: text "CN=Alice,O=Org" <-> the X.501 Name structure.
#include <cstring>
#include <string>
#include <string_view>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/asn1/asn1.h"
#include "pki/oid.h"
#include "pki/oid_registry.h"

namespace {

using kx::asn1::Tree;
using kx::der::Tag;

// The OID content of a component's type, or false when it names none.
bool type_oid(std::string_view type, uint8_t* content, size_t& len) noexcept {
    // Registry names are compared exactly, including case, and take precedence over reading the
    // type as a dotted OID.
    for (const kx::oid::Entry& e : kx::oid::kRegistry) {
        if (e.dn != nullptr && type == e.dn) {
            std::memcpy(content, e.content().data(), e.content().size());
            len = e.content().size();
            return true;
        }
    }
    if (type.find('.') == std::string_view::npos) return false;
    // Setting bit 0x20 folds ASCII letters to lower case, so "OID.1.2.3" and "oid.1.2.3" both
    // become "1.2.3". The size test comes first to keep the four index reads inside the view.
    if (type.size() >= 4 && (type[0] | 0x20) == 'o' && (type[1] | 0x20) == 'i' && (type[2] | 0x20) == 'd' &&
        type[3] == '.')
        type.remove_prefix(4);
    if (type.size() >= KX_ASN1_OID_BUFFER) return false;
    return kx::oid::from_text(type, content, KX_ASN1_OID_BUFFER, len) == KX_OK;
}

// Builds SET { SEQUENCE { OID, UTF8String value } }.
uint32_t new_rdn(const uint8_t* oid, size_t oidLen, std::string_view value, Tree& out) {
    Tree type;
    Tree val;
    uint32_t rc = KxAsn1NewNode(Tag::kOid, oid, static_cast<uint32_t>(oidLen), &type.node);
    if (rc == KX_OK)
        rc = kx::asn1::new_node(Tag::kUtf8String,
                                {{reinterpret_cast<const uint8_t*>(value.data()), value.size()}}, &val.node);
    // The node in type grows step by step: first the OID, then the SEQUENCE holding OID and value,
    // then the SET around it. val.node is null once the pair owns the value, so type alone is
    // handed out.
    if (rc == KX_OK) rc = KxAsn1NewPair(Tag::kSequence, &val.node, &type.node);
    if (rc == KX_OK) rc = KxAsn1Wrap(Tag::kSet, &type.node);
    if (rc == KX_OK) out = std::move(type);
    return rc;
}

// Callers pass only code points up to 0x10FFFF that are not surrogates; nothing is checked here.
// Each branch puts the high bits in the lead byte and six bits in each following byte: 0x20AC
// becomes E2 82 AC.
void put_utf8(uint32_t cp, std::string& s) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// BMPString (UTF-16BE) to UTF-8; surrogate pairs are joined, lone ones refused.
bool bmp_to_utf8(const uint8_t* p, uint32_t n, std::string& s) {
    if (n % 2 != 0) return false;
    for (uint32_t i = 0; i < n; i += 2) {
        uint32_t cp = uint32_t{p[i]} << 8 | p[i + 1];
        // A low surrogate is only valid right after a high one, and the pair branch consumes it
        // there, so meeting one here means it stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Four bytes must remain, or p[i + 2] and p[i + 3] would lie past the end.
            if (n - i < 4) return false;
            const uint32_t lo = uint32_t{p[i + 2]} << 8 | p[i + 3];
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half supplies ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra step of i then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        put_utf8(cp, s);
    }
    return true;
}

// UniversalString (UTF-32BE) to UTF-8.
bool universal_to_utf8(const uint8_t* p, uint32_t n, std::string& s) {
    if (n % 4 != 0) return false;
    for (uint32_t i = 0; i < n; i += 4) {
        const uint32_t cp =
            uint32_t{p[i]} << 24 | uint32_t{p[i + 1]} << 16 | uint32_t{p[i + 2]} << 8 | p[i + 3];
        // Surrogates have no meaning in UTF-32 and are refused even in pairs, as is anything above
        // the last Unicode code point.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        put_utf8(cp, s);
    }
    return true;
}

// Appends the value of an attribute; false when it is malformed.
bool append_value(const KxAsn1Node* v, std::string& s) {
    if (v->constructed != 0) return false;
    const uint8_t* p = v->content;
    // A node without content counts as empty whatever its length says, so the converters never
    // read through a null pointer.
    const uint32_t n = v->content != nullptr ? v->length : 0;
    if (v->tag == Tag::kBmpString) return bmp_to_utf8(p, n, s);
    if (v->tag == Tag::kUniversalString) return universal_to_utf8(p, n, s);
    // The remaining string types are appended byte for byte, with no conversion.
    s.append(reinterpret_cast<const char*>(p), n);
    return true;
}

// Appends the prefix of an attribute type ("CN=", "OID.1.2.3=").
uint32_t append_prefix(const KxAsn1Node* type, std::string& s) {
    if (type->tag != Tag::kOid || type->constructed != 0) return KX_ERR_INVALID_DATA;
    const kx::oid::Entry* e = kx::oid::find(kx::asn1::content(type));
    // An entry can be known and still have no name for use in a DN; it is then written in dotted
    // form like an unknown OID. The "OID." prefix used there is one that type_oid strips again
    // when the text is read back.
    if (e != nullptr && e->dn != nullptr) {
        s += e->dn;
        s += '=';
        return KX_OK;
    }
    std::string dotted;
    const uint32_t rc = kx::oid::to_text(type->content, type->length, dotted);
    if (rc != KX_OK) return rc;
    s += "OID.";
    s += dotted;
    s += '=';
    return KX_OK;
}

}  // namespace

uint32_t KxAsn1NameFromText(const char* text, uint32_t len, KxAsn1Node** out) {
    if ((text == nullptr && len > 0) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        // The text ends at len bytes or at a NUL before them.
        const size_t n = len == 0 ? 0 : strnlen(text, len);
        const std::string_view all(text == nullptr ? "" : text, n);
        Tree name;
        // Empty text is valid and yields a SEQUENCE with no children.
        uint32_t rc = KxAsn1NewSequence(&name.node);
        if (rc != KX_OK) return rc;
        size_t pos = 0;
        // For "CN=Alice,O=Org" the first comma is at 8, so the component is bytes 0 to 7 and pos
        // becomes 9. The second runs to the end at 14, and pos 15 stops the loop.
        while (pos < all.size()) {
            size_t end = all.find(',', pos);
            if (end == std::string_view::npos) end = all.size();
            const std::string_view component = all.substr(pos, end - pos);
            pos = end + 1;
            const size_t eq = component.find('=');
            // A component without '=' ends the reading, and the components before it are still
            // returned with KX_OK. Only the first '=' separates, so "CN=a=b" has the value "a=b".
            if (eq == std::string_view::npos) break;
            uint8_t oid[KX_ASN1_OID_BUFFER];
            size_t oidLen = 0;
            if (!type_oid(component.substr(0, eq), oid, oidLen)) continue;  // unknown type: skipped
            Tree rdn;
            if ((rc = new_rdn(oid, oidLen, component.substr(eq + 1), rdn)) != KX_OK) return rc;
            // Once linked, the component belongs to name, so rdn must let go of it. If linking
            // fails, rdn still owns it, and *out is not touched on any error.
            if ((rc = KxAsn1AddChild(name.get(), rdn.get())) != KX_OK) return rc;
            rdn.release();
        }
        *out = name.release();
        return KX_OK;
    });
}

uint32_t KxAsn1NameToText(const KxAsn1Node* name, char* text, uint32_t* len) {
    if (name == nullptr || len == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (name->tag != Tag::kSequence || name->constructed == 0) return KX_ERR_INVALID_DATA;
    return kx::guarded([&]() -> uint32_t {
        // The text is built completely before any output, so a malformed component leaves the
        // caller's buffer unwritten.
        std::string s;
        for (const KxAsn1Node* rdn = name->firstChild; rdn != nullptr; rdn = rdn->next) {
            if (rdn->tag != Tag::kSet || rdn->firstChild == nullptr) return KX_ERR_INVALID_DATA;
            KxAsn1Node* parts[2] = {};
            // count goes in as the room in parts and comes back as the number of children; the
            // type and the value must both be there.
            uint32_t count = 2;
            uint32_t rc = KxAsn1GetChildren(rdn->firstChild, parts, &count);
            if (rc != KX_OK) return rc;
            if (count < 2) return KX_ERR_INVALID_DATA;
            if (rdn != name->firstChild) s += ',';
            if ((rc = append_prefix(parts[0], s)) != KX_OK) return rc;
            if (!append_value(parts[1], s)) return KX_ERR_INVALID_DATA;
        }
        return kx::out::text(s.data(), s.size(), text, len);
    });
}
