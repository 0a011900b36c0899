// Distinguished names both ways: a Name parsed from the input converts to
// text whose length query agrees with the text written; the input read as
// DN text builds a Name that encodes, parses and converts to text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pki/asn1/asn1.h"

namespace {

// The Name's text, or false when it is refused.
bool to_text(const KxAsn1Node* name, std::string& text) {
    uint32_t len = 0;
    if (KxAsn1NameToText(name, nullptr, &len) != KX_OK) return false;
    std::vector<char> buf(len);
    uint32_t got = len;
    if (KxAsn1NameToText(name, buf.data(), &got) != KX_OK || got != len || buf[len - 1] != 0) std::abort();
    text.assign(buf.data(), len - 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    kx::asn1::Tree name;
    std::string text;
    if (KxAsn1Parse(data, static_cast<uint32_t>(size), &name.node) == KX_OK) (void)to_text(name.get(), text);

    kx::asn1::Tree built;
    const char* in = reinterpret_cast<const char*>(data);
    if (KxAsn1NameFromText(in, static_cast<uint32_t>(size), &built.node) != KX_OK) std::abort();
    uint32_t len = 0;
    if (KxAsn1Encode(built.get(), nullptr, &len) != KX_OK) std::abort();
    std::vector<uint8_t> der(len);
    if (KxAsn1Encode(built.get(), der.data(), &len) != KX_OK) std::abort();
    kx::asn1::Tree back;
    if (KxAsn1Parse(der.data(), len, &back.node) != KX_OK) std::abort();
    std::string first;
    if (!to_text(back.get(), first)) std::abort();  // our own Names always convert
    // Text we wrote reads back to the same text.
    kx::asn1::Tree again;
    if (KxAsn1NameFromText(first.data(), static_cast<uint32_t>(first.size()), &again.node) != KX_OK)
        std::abort();
    std::string second;
    if (!to_text(again.get(), second)) std::abort();
    if (first.find('\0') == std::string::npos && second != first) std::abort();
    return 0;
}
