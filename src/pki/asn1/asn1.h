// The ASN.1 object tree: the library's internal toolkit for certificates,
// requests, PKCS#7 and PKCS#12. Not exported.
//
// A whole DER element is parsed into a tree of KxAsn1Node, walked by tag and
// child position, and new structures are built bottom-up from the node
// constructors and encoded in one pass. Every function returns a KX_ code;
// an out node is a new tree owned by the caller (free it with KxAsn1Free, or
// hold it in a kx::asn1::Tree).
#pragma once

#include <kxcommon/asym.h>
#include <kxcommon/types.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "pki/der/reader.h"
#include "pki/oid_registry.h"

// One DER element.
struct KxAsn1Node {
    uint16_t tag;            // one tag byte, or first * 256 + second for a two-byte tag
    uint32_t length;         // content length in bytes
    uint8_t* content;        // owned content of a primitive node; null when constructed or empty
    uint8_t headerLen;       // tag bytes + length bytes the encoder writes for `length`
    uint32_t constructed;    // 1 when the tag's constructed bit is set
    KxAsn1Node* next;        // next sibling
    KxAsn1Node* firstChild;  // first child (constructed nodes only)
    KxAsn1Node* parent;      // enclosing node, set when appended
};

// ---- Tree -------------------------------------------------------------------

// Deepest nesting the parser accepts (the root is level 1).
constexpr unsigned KX_ASN1_MAX_DEPTH = kx::der::kMaxDepth;

// Parses exactly one element that fills all len bytes. Lengths 00-7F and
// 81-83; 80 and 84 and above are KX_ERR_INVALID_DATA, as is nesting deeper
// than KX_ASN1_MAX_DEPTH. Primitive contents are copied.
uint32_t KxAsn1Parse(const uint8_t* der, uint32_t len, KxAsn1Node** out);

// Writes the DER of the subtree. out NULL: *lenInOut := size, KX_OK. A
// capacity below the size gives KX_ERR_BUFFER_TOO_SMALL and leaves *lenInOut
// unchanged. A tree whose lengths disagree with its children is
// KX_ERR_INVALID_DATA.
uint32_t KxAsn1Encode(const KxAsn1Node* node, uint8_t* out, uint32_t* lenInOut);

// A primitive node with a copy of len content bytes, or an empty constructed
// node (content must be absent for a constructed tag). Tags that would not
// read back as themselves are KX_ERR_INVALID_PARAMETER.
uint32_t KxAsn1NewNode(uint16_t tag, const uint8_t* content, uint32_t len, KxAsn1Node** out);

// Appends child (a root of its own tree) after the last child of the
// constructed parent; the lengths of parent and its ancestors grow with it.
uint32_t KxAsn1AddChild(KxAsn1Node* parent, KxAsn1Node* child);

// Lists the direct children. children NULL: only *count := number. Else up
// to *count are stored and KX_ERR_BUFFER_TOO_SMALL is returned when there are
// more; *count := number of children in every case.
uint32_t KxAsn1GetChildren(const KxAsn1Node* node, KxAsn1Node** children, uint32_t* count);

// Frees the node, its content (wiped) and its subtree; a node still attached
// to a parent is unlinked first. NULL is allowed.
void KxAsn1Free(KxAsn1Node* node);

// Replaces *node by a new constructed node of tag holding it. On failure
// *node is untouched and still the caller's.
uint32_t KxAsn1Wrap(uint16_t tag, KxAsn1Node** node);

// Makes a constructed node of tag with children *first then *second,
// returned through *first; *second is set to NULL. On failure both are
// untouched.
uint32_t KxAsn1NewPair(uint16_t tag, KxAsn1Node** second, KxAsn1Node** first);

// Reads an INTEGER of at most four content bytes as two's complement (empty
// content reads 0).
uint32_t KxAsn1GetInt(const KxAsn1Node* node, int32_t* value);

// ---- Node constructors ------------------------------------------------------

// INTEGER of an unsigned big-endian value: leading zeros dropped, zero or
// empty gives 00, a top bit gets 00 in front.
uint32_t KxAsn1NewInteger(const uint8_t* value, uint32_t len, KxAsn1Node** out);
// INTEGER of a 32-bit unsigned value (1 to 5 content bytes).
uint32_t KxAsn1NewIntegerU32(uint32_t value, KxAsn1Node** out);
// BIT STRING: 00 (no unused bits) and the bytes.
uint32_t KxAsn1NewBitString(const uint8_t* bytes, uint32_t len, KxAsn1Node** out);
uint32_t KxAsn1NewOctetString(const uint8_t* bytes, uint32_t len, KxAsn1Node** out);
uint32_t KxAsn1NewNull(KxAsn1Node** out);
// OBJECT IDENTIFIER of dotted text (rules of KxAsn1OidFromText).
uint32_t KxAsn1NewOid(const char* text, KxAsn1Node** out);
uint32_t KxAsn1NewUtf8String(const uint8_t* bytes, uint32_t len, KxAsn1Node** out);
// PrintableString and UTCTime of NUL-terminated text.
uint32_t KxAsn1NewPrintableString(const char* text, KxAsn1Node** out);
uint32_t KxAsn1NewUtcTime(const char* text, KxAsn1Node** out);
// An empty SEQUENCE.
uint32_t KxAsn1NewSequence(KxAsn1Node** out);

// ---- OIDs and algorithms ----------------------------------------------------

// The algorithm codes KX_ASN1_ALG_* and the OIDs behind every table here
// are those of the registry, pki/oid_registry.h.

// Capacity that holds the text of every OID the tables know (and the 06 len
// content element of any text KxAsn1OidFromText accepts).
constexpr uint32_t KX_ASN1_OID_BUFFER = 64;

// The DER element 06 len content of dotted text of at most 63 characters
// (longer text is refused, not cut) into out (KX_ASN1_OID_BUFFER bytes).
uint32_t KxAsn1OidFromText(const char* text, uint8_t* out, uint32_t* outLen);

// Dotted text of OID content, NUL-terminated in capacity bytes. Text that
// does not fit is cut and terminated, and KX_ERR_BUFFER_TOO_SMALL returned.
uint32_t KxAsn1OidToText(const uint8_t* content, uint32_t len, char* text, uint32_t capacity);
// The same for an OID node (tag 6, else KX_ERR_INVALID_DATA).
uint32_t KxAsn1OidToText(const KxAsn1Node* oid, char* text, uint32_t capacity);
// The same for a whole element 06 len content (short-form length), which must fill len.
uint32_t KxAsn1OidElementToText(const uint8_t* element, uint32_t len, char* text, uint32_t capacity);

// Algorithm code and hash id (or 0) of an OID node; unknown OIDs are KX_ERR_INVALID_DATA.
uint32_t KxAsn1OidToAlg(const KxAsn1Node* oid, uint32_t* alg, uint32_t* hashId);
// The RSA signature OID for a hash id (0: rsaEncryption); others KX_ERR_INVALID_PARAMETER.
uint32_t KxAsn1SigAlgOid(uint32_t hashId, const char** text);
// The OID of a curve id (0x101-0x105, 0x111-0x113); others KX_ERR_INVALID_PARAMETER.
uint32_t KxAsn1CurveOid(uint32_t curveId, const char** text);

// SEQUENCE { OID, params } (a NULL node when params is NULL). params is
// taken over on success and stays the caller's on failure.
uint32_t KxAsn1NewAlgId(const char* oidText, KxAsn1Node* params, KxAsn1Node** out);

// The AlgorithmIdentifier of a key: RSA { KxAsn1SigAlgOid(hashId), NULL };
// SM2 { ecPublicKey, SM2 curve }; a curve id { ecPublicKey, KxAsn1CurveOid }.
// Other types KX_ERR_INVALID_PARAMETER.
uint32_t KxAsn1NewKeyAlgId(uint32_t keyType, uint32_t hashId, KxAsn1Node** out);

// Algorithm code and hash id of an AlgorithmIdentifier. Code 3 is refined by
// the parameters: a curve OID gives the curve id (2 for SM2), absent or
// non-OID parameters give 0 (ECDSA without a named curve); an OID naming
// anything but a curve is KX_ERR_INVALID_DATA.
uint32_t KxAsn1ReadAlgId(const KxAsn1Node* algId, uint32_t* alg, uint32_t* hashId);
// The same for a key's AlgorithmIdentifier: code 3 needs a curve OID as
// parameter (else KX_ERR_INVALID_DATA).
uint32_t KxAsn1ReadKeyAlgId(const KxAsn1Node* algId, uint32_t* alg);

// ---- Keys and signature values ----------------------------------------------

// The subjectPublicKey of a key: RSA gives SEQUENCE { INTEGER n, INTEGER e }
// (the caller encodes it and wraps the DER in a BIT STRING); SM2 and curve
// keys give the BIT STRING of 04 || x || y. Other types KX_ERR_INVALID_PARAMETER.
uint32_t KxAsn1NewPublicKey(const KX_ASYM_KEY* key, KxAsn1Node** out);

// Clears *key and decodes a subjectPublicKey BIT STRING for the key type:
// SM2 (66 content bytes), RSA (an RSAPublicKey whose modulus INTEGER has
// more than 128 content bytes: 1024 bits and up) or a curve id.
uint32_t KxAsn1ReadPublicKeyBits(const KxAsn1Node* bits, uint32_t keyType, KX_ASYM_KEY* key);

// SubjectPublicKeyInfo { AlgorithmIdentifier, BIT STRING } of a key: RSA
// { rsaEncryption, NULL } and the DER RSAPublicKey; SM2 { ecPublicKey, SM2 }
// and curve keys { ecPublicKey, curve } with 04 || x || y. Other types
// KX_ERR_INVALID_PARAMETER. Throws std::bad_alloc.
uint32_t KxAsn1NewSpki(const KX_ASYM_KEY* key, KxAsn1Node** out);

// A SubjectPublicKeyInfo node: the algorithm names the key type, which the
// key must have.
uint32_t KxAsn1ReadSpki(const KxAsn1Node* spki, KX_ASYM_KEY* key);
// The same from flat DER; the key bytes go through KxDerDecodePubKeyEx.
uint32_t KxDerReadSpki(const uint8_t* der, uint32_t len, KX_ASYM_KEY* key);

// The raw signature of a signatureValue BIT STRING: RSA as it is; for SM2
// and curve keys r || s at the field length; for other types r || s padded
// to the longer half. Length query.
uint32_t KxAsn1ReadSigValue(const KxAsn1Node* bits, uint32_t keyType, uint8_t* out, uint32_t* outLen);

// ---- Distinguished names ----------------------------------------------------

// A Name from text "CN=Alice,O=Org": components separated by "," (no
// escaping, quoting or trimming), types CN C L S O OU T G or a dotted OID
// with an optional "OID." prefix; one UTF8String attribute per RDN, in text
// order. Components with an unknown type are skipped; a component without
// "=" ends the text.
uint32_t KxAsn1NameFromText(const char* text, uint32_t len, KxAsn1Node** out);

// Text of a Name: the first attribute of each RDN as its prefix ("CN=", or
// "OID.<dotted>=") and its value, joined with ","; NUL-terminated, length
// query (the length counts the NUL). BMPString and UniversalString values
// are converted to UTF-8, other string types are copied as they are.
uint32_t KxAsn1NameToText(const KxAsn1Node* name, char* text, uint32_t* len);

namespace kx::asn1 {

// Owns a tree. Functions that create into, replace or clear a node take
// &tree.node (KxAsn1Parse, KxAsn1Wrap, KxAsn1NewPair, ...), so the owner
// always holds what the pointer currently names.
struct Tree {
    KxAsn1Node* node = nullptr;

    Tree() = default;
    explicit Tree(KxAsn1Node* n) noexcept : node(n) {}
    Tree(Tree&& other) noexcept : node(other.release()) {}
    Tree& operator=(Tree&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { KxAsn1Free(node); }

    KxAsn1Node* get() const noexcept { return node; }
    KxAsn1Node* operator->() const noexcept { return node; }
    explicit operator bool() const noexcept { return node != nullptr; }
    KxAsn1Node* release() noexcept {
        KxAsn1Node* n = node;
        node = nullptr;
        return n;
    }
    void reset(KxAsn1Node* n = nullptr) noexcept {
        KxAsn1Free(node);
        node = n;
    }
};

// A primitive node whose content is the parts one after another (or an
// empty constructed node); the checks of KxAsn1NewNode.
uint32_t new_node(uint16_t tag, std::initializer_list<std::span<const uint8_t>> parts, KxAsn1Node** out);

// The content bytes of a node (empty for a constructed node).
inline kx::der::Bytes content(const KxAsn1Node* n) noexcept {
    return n->content != nullptr ? kx::der::Bytes(n->content, n->length) : kx::der::Bytes();
}

// The i-th child (0-based) or null.
const KxAsn1Node* child(const KxAsn1Node* node, unsigned i) noexcept;

}  // namespace kx::asn1
