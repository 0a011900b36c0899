// Node constructors: one primitive node per call, its content copied.
#include <cstring>

#include "pki/asn1/asn1.h"
#include "pki/der/codec.h"

namespace {

using kx::der::Tag;

// One zero byte serves three purposes: the content of INTEGER 0, the sign byte before a positive
// INTEGER and the unused-bits count of a BIT STRING.
const uint8_t kZero[1] = {0};

uint32_t new_text_node(uint16_t tag, const char* text, KxAsn1Node** out) {
    if (text == nullptr) return KX_ERR_INVALID_PARAMETER;
    const size_t n = std::strlen(text);
    return kx::asn1::new_node(tag, {{reinterpret_cast<const uint8_t*>(text), n}}, out);
}

}  // namespace

uint32_t KxAsn1NewInteger(const uint8_t* value, uint32_t len, KxAsn1Node** out) {
    if (value == nullptr && len > 0) return KX_ERR_INVALID_PARAMETER;
    // An INTEGER needs at least one content byte, so an empty value is encoded as 0.
    if (len == 0) return kx::asn1::new_node(Tag::kInteger, {kZero}, out);
    // value is an unsigned big-endian number, but a DER INTEGER is signed: 80 alone would read as
    // -128, so it is stored as 00 80. The digits only need to live until new_node has copied them.
    const kx::der::IntegerForm f = kx::der::integer_form(value, len);
    const std::span<const uint8_t> digits(f.digits, f.digitLen);
    return kx::asn1::new_node(Tag::kInteger,
                              {f.zeroPrefix ? std::span(kZero) : std::span<const uint8_t>(), digits}, out);
}

uint32_t KxAsn1NewIntegerU32(uint32_t value, KxAsn1Node** out) {
    uint8_t be[4];
    // Most significant byte first: 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i) be[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return KxAsn1NewInteger(be, sizeof be, out);
}

uint32_t KxAsn1NewBitString(const uint8_t* bytes, uint32_t len, KxAsn1Node** out) {
    if (bytes == nullptr && len > 0) return KX_ERR_INVALID_PARAMETER;
    return kx::asn1::new_node(Tag::kBitString, {kZero, {bytes, len}}, out);
}

uint32_t KxAsn1NewOctetString(const uint8_t* bytes, uint32_t len, KxAsn1Node** out) {
    return KxAsn1NewNode(Tag::kOctetString, bytes, len, out);
}

uint32_t KxAsn1NewNull(KxAsn1Node** out) { return KxAsn1NewNode(Tag::kNull, nullptr, 0, out); }

uint32_t KxAsn1NewOid(const char* text, KxAsn1Node** out) {
    uint8_t element[KX_ASN1_OID_BUFFER];
    uint32_t len = 0;
    const uint32_t rc = KxAsn1OidFromText(text, element, &len);
    if (rc != KX_OK) return rc;
    // KxAsn1OidFromText writes a whole element, so its tag and length bytes are skipped; the node
    // keeps content only.
    return KxAsn1NewNode(Tag::kOid, element + 2, len - 2, out);
}

uint32_t KxAsn1NewUtf8String(const uint8_t* bytes, uint32_t len, KxAsn1Node** out) {
    return KxAsn1NewNode(Tag::kUtf8String, bytes, len, out);
}

uint32_t KxAsn1NewPrintableString(const char* text, KxAsn1Node** out) {
    return new_text_node(Tag::kPrintableString, text, out);
}

uint32_t KxAsn1NewUtcTime(const char* text, KxAsn1Node** out) {
    return new_text_node(Tag::kUtcTime, text, out);
}

// It starts empty because new_node refuses content for a constructed tag; linking children makes
// the length grow.
uint32_t KxAsn1NewSequence(KxAsn1Node** out) { return KxAsn1NewNode(Tag::kSequence, nullptr, 0, out); }
