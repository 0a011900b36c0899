// PKCS#7 ContentInfo readers (see content.h), on the DER cursor.
#include "pki/pkcs7/content.h"

namespace kx::pkcs7 {

using der::Bytes;
using der::Element;
using der::Reader;
using der::Tag;
using oid::Id;

uint32_t read_content_info(Bytes der, ContentInfo& info) noexcept {
    // Reset first, so a failed read leaves a null type and empty content instead of values from an
    // earlier call.
    info = ContentInfo{};
    if (!der::well_formed(der)) return KX_ERR_INVALID_DATA;
    Reader in(der, der::kTreeLengthBytes), root, content;
    Bytes type;
    if (!in.sequence(root) || !root.oid(type) || !root.enter(Tag::context(0), content))
        return KX_ERR_INVALID_PARAMETER;
    // An unknown OID is no error here: type stays null, which type_number turns into 0 and
    // read_typed rejects.
    info.type = oid::find(type);
    info.content = content.rest();
    return KX_OK;
}

uint8_t type_number(const oid::Entry* type) noexcept {
    return type != nullptr && type->kind == oid::Kind::kContentType ? type->number : 0;
}

namespace {

// The ContentInfo of der, which must be of the type id.
uint32_t read_typed(Bytes der, Id id, Reader& content) noexcept {
    ContentInfo info;
    const uint32_t rc = read_content_info(der, info);
    if (rc != KX_OK) return rc;
    // Compares registry entries by address, so a null type from an unknown OID fails here too.
    if (info.type != &oid::get(id)) return KX_ERR_INVALID_DATA;
    content = Reader(info.content, der::kTreeLengthBytes);
    return KX_OK;
}

}  // namespace

uint32_t read_data(Bytes der, Bytes& content) noexcept {
    Reader inner;
    const uint32_t rc = read_typed(der, Id::kPkcs7Data, inner);
    if (rc != KX_OK) return rc;
    return inner.octet_string(content) ? KX_OK : KX_ERR_INVALID_PARAMETER;
}

uint32_t read_encrypted_data(Bytes der, const char* password, SecureBytes& plain,
                             const pbe::Options& options) {
    // Cleared before any check, so each early return leaves plain empty.
    plain.clear();
    Reader inner;
    uint32_t rc = read_typed(der, Id::kPkcs7EncryptedData, inner);
    if (rc != KX_OK) return rc;
    // EncryptedData { version, EncryptedContentInfo }
    Reader encryptedData, eci;
    if (!inner.sequence(encryptedData)) return KX_ERR_INVALID_PARAMETER;
    Bytes type;
    Element algId, encrypted;
    // The version is passed over without looking at its value; the inner content type must be
    // data.
    if (!encryptedData.skip() || !encryptedData.sequence(eci) || !eci.oid(type) ||
        oid::find(type) != &oid::get(Id::kPkcs7Data) || !eci.next(algId))
        return KX_ERR_INVALID_DATA;
    // A primitive [0] starts with byte 0x80, a constructed one with 0xA0, whose content would be
    // nested elements and not the ciphertext itself.
    if (!eci.next(encrypted) || encrypted.constructed) return KX_ERR_INVALID_DATA;
    // The algorithm goes in as a whole element, header included, but the ciphertext as content
    // bytes only.
    return pbe::decrypt(algId.raw, encrypted.content, password, plain, options);
}

}  // namespace kx::pkcs7
