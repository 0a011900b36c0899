// Handles of the XML interface and the helpers its two families share.
//
// A KX_XML_NODE* is a TinyXML node pointer in disguise: the document or a
// node inside it. The casts here are the only place that knows it.
#pragma once

#include <kxcommon/xml.h>
#include <tinyxml.h>

#include <cstdint>
#include <vector>

#include "internal/output.h"

namespace kx::xml {

inline TiXmlNode* node_of(KX_XML_NODE* h) noexcept { return reinterpret_cast<TiXmlNode*>(h); }
inline KX_XML_NODE* handle_of(TiXmlNode* n) noexcept { return reinterpret_cast<KX_XML_NODE*>(n); }

inline TiXmlElement* element_of(KX_XML_NODE* h) noexcept { return h ? node_of(h)->ToElement() : nullptr; }
inline TiXmlDocument* document_of(KX_XML_NODE* h) noexcept { return h ? node_of(h)->ToDocument() : nullptr; }
// A node that can hold elements: the document or an element.
inline TiXmlNode* container_of(KX_XML_NODE* h) noexcept {
    if (h == nullptr) return nullptr;
    TiXmlNode* n = node_of(h);
    return n->ToElement() || n->ToDocument() ? n : nullptr;
}

// This interface's lists and printed text keep the caller's length when the
// buffer is short.
constexpr kx::out::Rule kOutputRule = kx::out::Rule::KeepLengthWhenShort;

template <class T>
inline uint32_t hand_out_list(const std::vector<T>& items, T* out, uint32_t* count) noexcept {
    if (items.size() > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    return kx::out::count(items.data(), static_cast<uint32_t>(items.size()), out, count, sizeof(T),
                          kOutputRule);
}

}  // namespace kx::xml
