// Walking and changing the nodes of an XML document: children, names,
// texts and attributes.
#include <kxcommon/xml.h>

#include <memory>
#include <vector>

#include "internal/guard.h"
#include "xml/node.h"

using namespace kx::xml;

// Collects only the direct children that are elements; text, comments and declarations between
// them are passed over. The handles point at the nodes themselves, so each lasts only as long as
// its node stays in the tree.
KX_API uint32_t KxXmlGetChildren(KX_XML_NODE* node, KX_XML_NODE** out, uint32_t* count) {
    TiXmlNode* parent = container_of(node);
    if (parent == nullptr || count == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        std::vector<KX_XML_NODE*> children;
        for (TiXmlElement* c = parent->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            children.push_back(handle_of(c));
        return hand_out_list(children, out, count);
    });
}

// A missing child is not an error: child is set to null and the result is still KX_OK, so the
// caller must test the handle and not just the code.
KX_API uint32_t KxXmlGetSingleChild(KX_XML_NODE* node, const char* name, KX_XML_NODE** child) {
    TiXmlNode* parent = container_of(node);
    if (parent == nullptr || name == nullptr || child == nullptr) return KX_ERR_INVALID_PARAMETER;
    *child = handle_of(parent->FirstChild(name));
    return KX_OK;
}

KX_API uint32_t KxXmlGetClassName(KX_XML_NODE* element, const char** name) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || name == nullptr) return KX_ERR_INVALID_PARAMETER;
    *name = e->Value();
    return KX_OK;
}

// Looks at the first child alone: "<a>hi<b/></a>" gives "hi", while "<a><b/>hi</a>" and "<a/>"
// give null, still with KX_OK. The pointer leads into the node's own string, so it holds only
// until that text is changed or the node is deleted.
KX_API uint32_t KxXmlGetText(KX_XML_NODE* element, const char** text) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || text == nullptr) return KX_ERR_INVALID_PARAMETER;
    const TiXmlNode* first = e->FirstChild();
    *text = first != nullptr && first->ToText() != nullptr ? first->Value() : nullptr;
    return KX_OK;
}

// Entries come in the order the element keeps its attributes. Their names and values are pointers
// into the attributes, not copies, so changing or freeing the element can leave them stale.
KX_API uint32_t KxXmlGetAttributes(KX_XML_NODE* element, KX_XML_ATTR* out, uint32_t* count) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || count == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        std::vector<KX_XML_ATTR> attrs;
        for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
            attrs.push_back({a->Name(), a->Value()});
        return hand_out_list(attrs, out, count);
    });
}

// Unlike a missing child, a missing attribute has its own error code, with value set to null. An
// attribute that is present but empty gives KX_OK and "".
KX_API uint32_t KxXmlGetAttribute(KX_XML_NODE* element, const char* name, const char** value) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || name == nullptr || value == nullptr) return KX_ERR_INVALID_PARAMETER;
    *value = e->Attribute(name);
    return *value != nullptr ? KX_OK : KX_ERR_XML_NO_ATTRIBUTE;
}

KX_API uint32_t KxXmlAddChild(KX_XML_NODE* parent, const char* name, const char* text, KX_XML_NODE** child) {
    // Cleared before the other checks, so a caller that gets an error finds null here and not an
    // old handle.
    if (child != nullptr) *child = nullptr;
    TiXmlNode* p = container_of(parent);
    if (p == nullptr || name == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        // The element is owned here until LinkEndChild takes it over, and its text is attached
        // first, so the tree receives it complete and an exception before that point frees it.
        auto element = std::make_unique<TiXmlElement>(name);
        // A null text leaves the element without children, so KxXmlGetText later gives null; an
        // empty text still adds a text node, and it gives "".
        if (text != nullptr) element->LinkEndChild(new TiXmlText(text));
        TiXmlNode* added = p->LinkEndChild(element.release());
        if (child != nullptr) *child = handle_of(added);
        return KX_OK;
    });
}

KX_API uint32_t KxXmlSetText(KX_XML_NODE* element, const char* text) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || text == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        if (TiXmlNode* first = e->FirstChild())
            first->SetValue(text);
        else
            e->LinkEndChild(new TiXmlText(text));
        return KX_OK;
    });
}

KX_API uint32_t KxXmlSetAttribute(KX_XML_NODE* element, const char* name, const char* value) {
    TiXmlElement* e = element_of(element);
    if (e == nullptr || name == nullptr || value == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        e->SetAttribute(name, value);
        return KX_OK;
    });
}
