// Distinguished names of certificates: Name DER to text (KxCertParseDn) and
// text to Name DER (KxCertEncodeDn), over the ASN.1 tree's name codec.
#include <kxcommon/x509.h>

#include <cstdint>
#include <cstring>

#include "internal/guard.h"
#include "pki/asn1/asn1.h"

KX_API uint32_t KxCertParseDn(const uint8_t* name, uint32_t nameLen, char* text, uint32_t* textLen) {
    if (name == nullptr || nameLen == 0 || textLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::asn1::Tree tree;
    const uint32_t rc = KxAsn1Parse(name, nameLen, &tree.node);
    return rc != KX_OK ? rc : KxAsn1NameToText(tree.get(), text, textLen);
}

KX_API uint32_t KxCertEncodeDn(const char* text, uint8_t* out, uint32_t* outLen) {
    if (text == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    const size_t len = std::strlen(text);
    if (len > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    kx::asn1::Tree tree;
    const uint32_t rc = KxAsn1NameFromText(text, static_cast<uint32_t>(len), &tree.node);
    // Rule::KeepLengthWhenShort, the tree encoder's: a short buffer leaves *outLen alone.
    return rc != KX_OK ? rc : KxAsn1Encode(tree.get(), out, outLen);
}
