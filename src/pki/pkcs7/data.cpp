// Data and encrypted-data messages: the content type of a ContentInfo
// (KxP7GetDataType), data messages both ways (KxP7EncodeData,
// KxP7DecodeData, KxP7Decode) and password-encrypted ones read
// (KxP7DecodeEncryptedData), over the readers of content.h.
#include <kxcommon/p7.h>

#include "internal/guard.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/content.h"
#include "pki/pkcs7/handout.h"

namespace {

using kx::der::Bytes;
using kx::der::Writer;
using kx::oid::Id;

}  // namespace

KX_API uint32_t KxP7GetDataType(const uint8_t* der, uint32_t len, uint32_t* type) {
    if (der == nullptr || len == 0 || type == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::pkcs7::ContentInfo info;
    const uint32_t rc = kx::pkcs7::read_content_info({der, len}, info);
    if (rc != KX_OK) return rc;
    const uint8_t n = kx::pkcs7::type_number(info.type);
    // The reader accepts any OID, so unknown and non-PKCS#7 types are turned away here, before
    // *type is written; signedData (1.2.840.113549.1.7.2) gives 2.
    if (n == 0) return KX_ERR_INVALID_DATA;
    *type = n;
    return KX_OK;
}

KX_API uint32_t KxP7EncodeData(const uint8_t* content, uint32_t len, uint8_t** out, uint32_t* outLen) {
    // Nulled before the argument check, so a caller that ignores the error finds no stale pointer.
    if (out != nullptr) *out = nullptr;
    if (content == nullptr || len == 0 || out == nullptr || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    // Three content bytes make a 5-byte OCTET STRING and a 7-byte [0]; with the 11-byte OID that
    // is 18, so the message takes 20 bytes.
    return kx::pkcs7::produce_block(out, outLen, [&](Writer& w) {
        w.sequence([&](Writer& ci) {
            ci.oid(kx::oid::get(Id::kPkcs7Data).content());
            ci.explicit_tagged(0, [&](Writer& x) { x.octet_string({content, len}); });
        });
    });
}

KX_API uint32_t KxP7DecodeData(const uint8_t* der, uint32_t len, uint8_t** out, uint32_t* outLen) {
    if (out != nullptr) *out = nullptr;
    if (der == nullptr || len == 0 || out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    Bytes content;
    // content is a view into the caller's der, so der must stay alive until hand_out returns.
    const uint32_t rc = kx::pkcs7::read_data({der, len}, content);
    return rc != KX_OK ? rc : kx::pkcs7::hand_out(content, out, outLen);
}

KX_API uint32_t KxP7Decode(const uint8_t* der, uint32_t len, uint8_t** out, uint32_t* outLen) {
    // Reads data messages only; another content type ends in KX_ERR_INVALID_DATA from read_data.
    return KxP7DecodeData(der, len, out, outLen);
}

KX_API uint32_t KxP7DecodeEncryptedData(const uint8_t* der, uint32_t len, const char* password, uint8_t** out,
                                        uint32_t* outLen) {
    if (out != nullptr) *out = nullptr;
    // An empty password is refused here, so the empty-password form in the default options does
    // not matter below.
    if (der == nullptr || len == 0 || password == nullptr || *password == '\0' || out == nullptr ||
        outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    // Decryption can throw std::bad_alloc, so it runs under guarded; KxP7DecodeData needs none for
    // its noexcept reader.
    return kx::guarded([&]() -> uint32_t {
        // Lives only inside the lambda and is wiped on release, so the plaintext has to be handed
        // out before it returns.
        kx::SecureBytes plain;
        const uint32_t rc = kx::pkcs7::read_encrypted_data({der, len}, password, plain);
        return rc != KX_OK ? rc : kx::pkcs7::hand_out(plain, out, outLen);
    });
}
