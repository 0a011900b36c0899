// PKCS#7 ContentInfo readers shared by the message functions and the
// PKCS#12 parser (internal).
//
// A ContentInfo is SEQUENCE { OID contentType, [0] EXPLICIT content }. The
// readers take one whole DER element, which must be what the ASN.1 tree
// parses (tree length forms 81-83, whole elements at every level, at most
// der::kMaxDepth deep), and answer with the codes of the exported message
// functions:
//   KX_ERR_INVALID_DATA       not such an element; an unknown content
//                             type or one other than asked for; for
//                             encryptedData any other shape inside [0],
//                             and the codes of kx::pbe::decrypt;
//   KX_ERR_INVALID_PARAMETER  a root that is not SEQUENCE { OID, [0] }; a
//                             [0] that does not hold what the type needs
//                             first (data: an OCTET STRING; encryptedData:
//                             a SEQUENCE).
// Elements after the ones read are not looked at.
#pragma once

#include <cstdint>

#include "internal/secure.h"
#include "pki/der/reader.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"

namespace kx::pkcs7 {

struct ContentInfo {
    const oid::Entry* type = nullptr;  // registry entry of contentType, null when unknown
    der::Bytes content;                // the content of [0]
};

// The root SEQUENCE { OID, [0] } of der. type is set when the registry
// knows the OID, whatever its kind.
uint32_t read_content_info(der::Bytes der, ContentInfo& info) noexcept;

// The PKCS#7 content type number 1 to 6 of an entry (1.2.840.113549.1.7.n),
// or 0 for anything else, null and the GM/T types included.
uint8_t type_number(const oid::Entry* type) noexcept;

// The content of a data ContentInfo: SEQUENCE { 1.2.840.113549.1.7.1,
// [0] { OCTET STRING content } }; content points into der.
uint32_t read_data(der::Bytes der, der::Bytes& content) noexcept;

// The plaintext of an encryptedData ContentInfo: SEQUENCE
// { 1.2.840.113549.1.7.6, [0] { SEQUENCE { version, EncryptedContentInfo
// SEQUENCE { 1.2.840.113549.1.7.1, AlgorithmIdentifier, [0] IMPLICIT
// encryptedContent } } } }. The AlgorithmIdentifier and the primitive
// element after it go to kx::pbe::decrypt with password and options (the
// empty-password form, the iteration bound) as given; an absent or
// constructed element there is KX_ERR_INVALID_DATA. plain is empty on
// failure. Throws std::bad_alloc.
uint32_t read_encrypted_data(der::Bytes der, const char* password, SecureBytes& plain,
                             const pbe::Options& options = {});

}  // namespace kx::pkcs7
