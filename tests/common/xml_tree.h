// The element nesting of a TinyXML tree and the most attributes one of its
// elements has, measured without recursion; the XML tests and the xml_load
// fuzz target hold them against the shape guard.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace kxt {

// The deepest element nesting below root (root itself is depth 0).
inline size_t tree_depth(const TiXmlNode* root) {
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [n, d] = todo.back();
        todo.pop_back();
        if (d > deepest) deepest = d;
        for (const TiXmlElement* c = n->FirstChildElement(); c; c = c->NextSiblingElement())
            todo.push_back({c, d + 1});
    }
    return deepest;
}

// The most attributes any element below root has.
inline size_t tree_attributes(const TiXmlNode* root) {
    size_t most = 0;
    std::vector<const TiXmlNode*> todo{root};
    while (!todo.empty()) {
        const TiXmlNode* n = todo.back();
        todo.pop_back();
        if (const TiXmlElement* e = n->ToElement()) {
            size_t count = 0;
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) ++count;
            if (count > most) most = count;
        }
        for (const TiXmlElement* c = n->FirstChildElement(); c; c = c->NextSiblingElement())
            todo.push_back(c);
    }
    return most;
}

}  // namespace kxt
