// DER built by hand in the PKI tests: a writer build run into a new buffer,
// and OID contents by registry entry or dotted text.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "pki/der/writer.h"
#include "pki/oid.h"
#include "pki/oid_registry.h"
#include "testutil.h"

namespace kxt {

// The bytes a Writer build writes.
inline Bytes build(const std::function<void(kx::der::Writer&)>& f) {
    kx::der::Writer measure;
    f(measure);
    Bytes out(measure.size());
    kx::der::Writer w(out.data());
    f(w);
    return out;
}

inline Bytes oid_of(kx::oid::Id id) {
    const auto c = kx::oid::get(id).content();
    return Bytes(c.begin(), c.end());
}

// OID content of dotted text that must be valid.
inline Bytes oid_text(const char* text) {
    Bytes out(kx::oid::kMaxContent);
    size_t len = 0;
    EXPECT_EQ(KX_OK, kx::oid::from_text(text, out.data(), out.size(), len)) << text;
    out.resize(len);
    return out;
}

}  // namespace kxt
