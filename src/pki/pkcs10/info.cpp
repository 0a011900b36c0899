// The CertificationRequestInfo of a PKCS#10 request (KxP10GenRequestInfo,
// KxP10GenRequestInfoWithType) and the challenge password its SM2 attribute
// form carries (KxP10SetChallengePassword).
//
// The info is built bottom-up as a tree (the name comes from the DN text as
// a tree, the key pieces from the tree's key builders) and encoded once
// into the caller's buffer.
#include <kxcommon/ecc.h>
#include <kxcommon/p10.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/asn1/asn1.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"

namespace {

using kx::asn1::Tree;
using kx::der::Tag;
using kx::oid::Id;

// ---- the challenge password ---------------------------------------------

constexpr size_t kPasswordLen = 6;

constexpr bool is_printable(char c) noexcept {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

// The six characters packed into one word, so that a request built while
// the setting changes carries the old or the new value whole.
constexpr uint64_t pack(std::string_view pw) noexcept {
    uint64_t v = 0;
    for (size_t i = 0; i < kPasswordLen; ++i) v |= uint64_t{static_cast<uint8_t>(pw[i])} << (8 * i);
    return v;
}

constexpr std::string_view kDefaultPassword = KX_P10_DEFAULT_CHALLENGE_PASSWORD;
static_assert(kDefaultPassword.size() == kPasswordLen, "the default challenge password has six characters");

std::atomic<uint64_t> g_challengePassword{pack(kDefaultPassword)};

// The current password, NUL-terminated.
struct Password {
    char text[kPasswordLen + 1] = {};
    Password() noexcept {
        const uint64_t v = g_challengePassword.load(std::memory_order_relaxed);
        for (size_t i = 0; i < kPasswordLen; ++i) text[i] = static_cast<char>(v >> (8 * i));
    }
};

// ---- tree pieces ----------------------------------------------------------

// Appends child to parent, which owns it from then on.
uint32_t adopt(Tree& parent, Tree& child) {
    const uint32_t rc = KxAsn1AddChild(parent.get(), child.get());
    if (rc == KX_OK) child.release();
    return rc;
}

// A constructed node of tag holding the parts in order. Parts attached
// before a failure go with the unfinished node.
uint32_t assemble(uint16_t tag, std::initializer_list<Tree*> parts, Tree& out) {
    Tree node;
    uint32_t rc = KxAsn1NewNode(tag, nullptr, 0, &node.node);
    for (Tree* part : parts)
        if (rc == KX_OK) rc = adopt(node, *part);
    if (rc == KX_OK) out = std::move(node);
    return rc;
}

uint32_t new_oid(Id id, Tree& out) {
    const auto content = kx::oid::get(id).content();
    return KxAsn1NewNode(Tag::kOid, content.data(), static_cast<uint32_t>(content.size()), &out.node);
}

// SEQUENCE { OID of id, value }.
uint32_t new_attribute(Id id, Tree& value, Tree& out) {
    Tree type;
    const uint32_t rc = new_oid(id, type);
    return rc != KX_OK ? rc : assemble(Tag::kSequence, {&type, &value}, out);
}

// The 136-byte key block of an SM2 second key: a fixed head, then x and y
// each in a 64-byte slot, left-aligned.
struct Sm2KeyBlock {
    static constexpr size_t kSlot = 64;
    static constexpr size_t kX = 8;
    static constexpr size_t kY = kX + kSlot;
    uint8_t bytes[kY + kSlot] = {0x00, 0xB4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    explicit Sm2KeyBlock(const KX_ASYM_KEY& key) noexcept {
        std::memcpy(bytes + kX, key.sm2.x, sizeof key.sm2.x);
        std::memcpy(bytes + kY, key.sm2.y, sizeof key.sm2.y);
    }
};
static_assert(sizeof(Sm2KeyBlock::bytes) == 136, "the SM2 key block is 136 bytes");

// The SM2 form: challengePassword and the key attribute, values without a SET.
uint32_t add_sm2_form(const KX_ASYM_KEY& key2, Tree& attrs) {
    const Password password;
    Tree value;
    Tree attr;
    uint32_t rc = KxAsn1NewPrintableString(password.text, &value.node);
    if (rc == KX_OK) rc = new_attribute(Id::kChallengePassword, value, attr);
    if (rc == KX_OK) rc = adopt(attrs, attr);
    if (rc != KX_OK) return rc;

    // OCTET STRING { SEQUENCE { INTEGER 1, OCTET STRING key block } }
    const Sm2KeyBlock block(key2);
    auto build = [&](kx::der::Writer& w) {
        w.sequence([&](kx::der::Writer& seq) {
            static constexpr uint8_t kOne = 1;
            seq.integer({&kOne, 1});
            seq.octet_string(block.bytes);
        });
    };
    uint8_t der[3 + 3 + 3 + sizeof block.bytes];  // 30 81 8E, 02 01 01, 04 81 88 and the block
    kx::der::Writer w(der);
    build(w);
    if ((rc = KxAsn1NewOctetString(der, static_cast<uint32_t>(w.size()), &value.node)) != KX_OK) return rc;
    if ((rc = new_attribute(Id::kSm2EncryptionKey, value, attr)) != KX_OK) return rc;
    return adopt(attrs, attr);
}

// The public-key form: challengePassword with SET { SubjectPublicKeyInfo }.
uint32_t add_public_key_form(const KX_ASYM_KEY& key2, Tree& attrs) {
    Tree spki;
    Tree set;
    Tree attr;
    uint32_t rc = KxAsn1NewSpki(&key2, &spki.node);
    if (rc == KX_OK) rc = assemble(Tag::kSet, {&spki}, set);
    if (rc == KX_OK) rc = new_attribute(Id::kChallengePassword, set, attr);
    return rc != KX_OK ? rc : adopt(attrs, attr);
}

// [0] attributes: empty without a second key, else in the form asked for.
uint32_t new_attributes(uint32_t form, const KX_ASYM_KEY* key2, Tree& out) {
    Tree attrs;
    uint32_t rc = KxAsn1NewNode(Tag::context(0), nullptr, 0, &attrs.node);
    if (rc == KX_OK && key2 != nullptr)
        rc = form == KX_P10_ATTR_SM2 && key2->type == KX_ASYM_SM2 ? add_sm2_form(*key2, attrs)
                                                                  : add_public_key_form(*key2, attrs);
    if (rc == KX_OK) out = std::move(attrs);
    return rc;
}

bool usable_subject_key(const KX_ASYM_KEY& key) noexcept {
    if (key.type == KX_ASYM_RSA) return key.keyLen == 128 || key.keyLen == 256 || key.keyLen == 512;
    if (key.type == KX_ASYM_SM2) return key.keyLen == 32;
    if (!kx::oid::is_curve_id(key.type)) return false;
    const uint32_t fieldLen = KxEccGetModLen(key.type);
    return fieldLen != 0 && key.keyLen == fieldLen;
}

uint32_t gen_request_info(uint32_t form, const KX_ASYM_KEY& key, const KX_ASYM_KEY* key2, const char* dn,
                          uint8_t* out, uint32_t* outLen) {
    const size_t dnLen = std::strlen(dn);
    if (dnLen > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    Tree version;
    Tree name;
    Tree spki;
    Tree attrs;
    Tree info;
    uint32_t rc = KxAsn1NewIntegerU32(0, &version.node);
    if (rc == KX_OK) rc = KxAsn1NameFromText(dn, static_cast<uint32_t>(dnLen), &name.node);
    if (rc == KX_OK) rc = KxAsn1NewSpki(&key, &spki.node);
    if (rc == KX_OK) rc = new_attributes(form, key2, attrs);
    if (rc == KX_OK) rc = assemble(Tag::kSequence, {&version, &name, &spki, &attrs}, info);
    uint32_t size = 0;
    if (rc == KX_OK) rc = KxAsn1Encode(info.get(), nullptr, &size);
    if (rc != KX_OK) return rc;
    const kx::out::Slot slot = kx::out::reserve(out, outLen, size);
    if (!slot) return slot.rc;
    return KxAsn1Encode(info.get(), slot.data, &size);
}

}  // namespace

KX_API uint32_t KxP10GenRequestInfo(const KX_ASYM_KEY* key, const KX_ASYM_KEY* key2, const char* dn,
                                    uint8_t* out, uint32_t* outLen) {
    return KxP10GenRequestInfoWithType(KX_P10_ATTR_PUBLIC_KEY, key, key2, dn, out, outLen);
}

KX_API uint32_t KxP10GenRequestInfoWithType(uint32_t attrForm, const KX_ASYM_KEY* key,
                                            const KX_ASYM_KEY* key2, const char* dn, uint8_t* out,
                                            uint32_t* outLen) {
    if (key == nullptr || dn == nullptr || outLen == nullptr ||
        (attrForm != KX_P10_ATTR_PUBLIC_KEY && attrForm != KX_P10_ATTR_SM2) || !usable_subject_key(*key))
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] { return gen_request_info(attrForm, *key, key2, dn, out, outLen); });
}

KX_API uint32_t KxP10SetChallengePassword(const char* password) {
    if (password == nullptr) {
        g_challengePassword.store(pack(kDefaultPassword), std::memory_order_relaxed);
        return KX_OK;
    }
    const std::string_view pw(password, strnlen(password, kPasswordLen + 1));
    if (pw.size() != kPasswordLen) return KX_ERR_INVALID_PARAMETER;
    for (const char c : pw)
        if (!is_printable(c)) return KX_ERR_INVALID_PARAMETER;
    g_challengePassword.store(pack(pw), std::memory_order_relaxed);
    return KX_OK;
}
