// OID text both ways, the OID -> algorithm table of the registry and
// AlgorithmIdentifier nodes.
#include <cstring>
#include <string>
#include <string_view>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/asn1/asn1.h"
#include "pki/oid.h"
#include "pki/oid_registry.h"

namespace {

// The comparison is strict so that a terminating NUL fits as well. It runs at compile time, so a
// registry entry that is too long stops the build.
constexpr bool registry_texts_fit() noexcept {
    for (const kx::oid::Entry& e : kx::oid::kRegistry)
        if (std::string_view(e.text).size() >= KX_ASN1_OID_BUFFER) return false;
    return true;
}
static_assert(registry_texts_fit(), "the text of every known OID fits KX_ASN1_OID_BUFFER");

}  // namespace

uint32_t KxAsn1OidFromText(const char* text, uint8_t* out, uint32_t* outLen) {
    if (text == nullptr || out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    constexpr size_t kMaxText = KX_ASN1_OID_BUFFER - 1;
    // Looking one byte past the limit is enough to tell text that is too long from text that just
    // fits, without scanning further.
    const size_t n = strnlen(text, kMaxText + 1);
    if (n > kMaxText) return KX_ERR_INVALID_DATA;
    size_t len = 0;
    // The content goes in behind two bytes kept for tag and length, so out must have room for
    // KX_ASN1_OID_BUFFER bytes. "1.2.840" encodes to 2A 86 48, giving 06 03 2A 86 48 and a
    // reported length of 5.
    const uint32_t rc = kx::oid::from_text({text, n}, out + 2, KX_ASN1_OID_BUFFER - 2, len);
    if (rc != KX_OK) return rc;
    out[0] = kx::der::Tag::kOid;
    out[1] = static_cast<uint8_t>(len);
    kx::out::report(outLen, len + 2);
    return KX_OK;
}

uint32_t KxAsn1OidToText(const uint8_t* content, uint32_t len, char* text, uint32_t capacity) {
    if (text == nullptr || capacity == 0 || (content == nullptr && len > 0)) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        std::string s;
        const uint32_t rc = kx::oid::to_text(content, len, s);
        if (rc != KX_OK) return rc;
        return kx::out::cut_text(s.data(), s.size(), text, capacity);
    });
}

uint32_t KxAsn1OidToText(const KxAsn1Node* oid, char* text, uint32_t capacity) {
    if (oid == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (oid->tag != kx::der::Tag::kOid || oid->constructed != 0) return KX_ERR_INVALID_DATA;
    return KxAsn1OidToText(oid->content, oid->length, text, capacity);
}

uint32_t KxAsn1OidElementToText(const uint8_t* element, uint32_t len, char* text, uint32_t capacity) {
    if (element == nullptr) return KX_ERR_INVALID_PARAMETER;
    // Only the one-byte length form is accepted, and it must cover the input exactly: 06 03 2A 86
    // 48 passes with len 5 and fails with 4 or 6.
    if (len < 2 || element[0] != kx::der::Tag::kOid || element[1] >= 0x80 || element[1] != len - 2)
        return KX_ERR_INVALID_DATA;
    return KxAsn1OidToText(element + 2, element[1], text, capacity);
}

uint32_t KxAsn1OidToAlg(const KxAsn1Node* oid, uint32_t* alg, uint32_t* hashId) {
    if (oid == nullptr || alg == nullptr || hashId == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (oid->tag != kx::der::Tag::kOid || oid->constructed != 0) return KX_ERR_INVALID_DATA;
    // Content equal to a registry entry's is exactly content whose dotted
    // text is the entry's: the encoding is unique.
    const kx::oid::Entry* e = kx::oid::find(kx::asn1::content(oid));
    // The registry also holds entries that name no algorithm, so being found is not enough. Both
    // outputs stay unwritten on failure.
    if (e == nullptr || !e->in_algorithm_table()) return KX_ERR_INVALID_DATA;
    *alg = e->alg;
    *hashId = e->hash;
    return KX_OK;
}

uint32_t KxAsn1SigAlgOid(uint32_t hashId, const char** text) {
    if (text == nullptr) return KX_ERR_INVALID_PARAMETER;
    for (const kx::oid::Entry& e : kx::oid::kRegistry) {
        // The first RSA entry with this hash wins, so the order of the registry matters if several
        // match. The text returned belongs to the registry and must not be freed.
        if (e.alg == KX_ASN1_ALG_RSA && e.hash == hashId) {
            *text = e.text;
            return KX_OK;
        }
    }
    return KX_ERR_INVALID_PARAMETER;
}

uint32_t KxAsn1CurveOid(uint32_t curveId, const char** text) {
    if (text == nullptr) return KX_ERR_INVALID_PARAMETER;
    const kx::oid::Entry* e = kx::oid::find_curve(curveId);
    if (e == nullptr) return KX_ERR_INVALID_PARAMETER;
    *text = e->text;
    return KX_OK;
}

uint32_t KxAsn1NewAlgId(const char* oidText, KxAsn1Node* params, KxAsn1Node** out) {
    // params must be a root without siblings because it is about to be linked under the new
    // SEQUENCE. On success that tree owns it; on failure it stays with the caller.
    if (out == nullptr || (params != nullptr && (params->parent != nullptr || params->next != nullptr)))
        return KX_ERR_INVALID_PARAMETER;
    kx::asn1::Tree oid;
    kx::asn1::Tree null;
    uint32_t rc = KxAsn1NewOid(oidText, &oid.node);
    // Without params an explicit NULL is added, so the SEQUENCE has two children either way.
    if (rc == KX_OK && params == nullptr) {
        rc = KxAsn1NewNull(&null.node);
        params = null.get();
    }
    // The call clears only the local params pointer. null.node would still point at the linked
    // node, hence the release below; when the caller supplied params, null is empty and the
    // release does nothing.
    if (rc == KX_OK) rc = KxAsn1NewPair(kx::der::Tag::kSequence, &params, &oid.node);
    if (rc != KX_OK) return rc;
    null.release();  // now a child of the pair
    *out = oid.release();
    return KX_OK;
}
