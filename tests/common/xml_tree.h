// The element nesting of a TinyXML tree, measured without recursion; the
// XML tests and the xml_load fuzz target hold it against the nesting guard.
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

}  // namespace kxt
