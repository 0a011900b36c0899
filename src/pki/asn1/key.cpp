// SubjectPublicKeyInfo pieces and signature values over the tree.
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <cstring>
#include <vector>

#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/key.h"
#include "pki/der/reader.h"

namespace {

// RSA keys below 1024 bits are refused: the modulus INTEGER needs more than
// this many content bytes.
constexpr uint32_t kMinModulusContent = 128;

using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Tag;

// The constructed form is refused because such a node carries its bits in child nodes, while the
// callers here read content directly.
bool is_bit_string(const KxAsn1Node* n) noexcept { return n->tag == Tag::kBitString && n->constructed == 0; }

// RSAPublicKey inside a subjectPublicKey: one element the tree would parse,
// a SEQUENCE whose first two elements are the INTEGERs n (more than 128
// content bytes) and e (one leading zero byte of each dropped).
uint32_t read_rsa_bits(const uint8_t* der, uint32_t len, KX_ASYM_KEY& key) noexcept {
    // The reader accepts the same length forms as the tree parser, which is built with the same
    // kTreeLengthBytes limit.
    Reader in(der, len, kx::der::kTreeLengthBytes);
    Reader seq;
    Bytes nContent;
    Bytes e;
    if (!kx::der::well_formed({der, len}) || !in.sequence(seq) || !seq.integer(nContent) ||
        !seq.unsigned_integer(e))
        return KX_ERR_INVALID_DATA;
    // The count still includes the sign byte. A modulus of exactly 1024 bits has its top bit set,
    // so DER stores 00 plus 128 bytes, 129 in all, and passes; a 1023-bit one fits in 128 bytes
    // and is refused. Dropping the sign byte before this test would refuse 1024-bit keys.
    if (nContent.size() <= kMinModulusContent) return KX_ERR_INVALID_DATA;
    return kx::der::store_rsa_public(kx::der::drop_sign_byte(nContent), e, key);
}

// Decodes the content of a BIT STRING whose first byte is 0.
uint32_t read_bits(const KxAsn1Node* bits, uint32_t keyType, KX_ASYM_KEY& key) noexcept {
    const uint8_t* c = bits->content;
    const uint32_t len = bits->length;
    if (keyType == KX_ASYM_RSA) {
        // This early length test also keeps len - 1 below from wrapping. The byte skipped by c + 1
        // is the count of unused bits.
        if (len < kMinModulusContent) return KX_ERR_INVALID_DATA;
        return read_rsa_bits(c + 1, len - 1, key);
    }
    uint32_t coord = 0;
    uint8_t* x = nullptr;
    uint8_t* y = nullptr;
    if (keyType == KX_ASYM_SM2) {
        coord = sizeof key.sm2.x;
        x = key.sm2.x;
        y = key.sm2.y;
    } else if (kx::oid::is_curve_id(keyType)) {
        coord = KxEccGetModLen(keyType);
        x = key.ecc.x;
        y = key.ecc.y;
    }
    // A zero coord means that keyType is neither SM2 nor a known curve, so x and y may still be
    // null. Bounding coord before it is doubled rules out overflow, and the exact length test
    // comes before c[1] is read. With 32-byte coordinates the content must be 66 bytes: the
    // unused-bits count, the point form, X at offsets 2 to 33 and Y at 34 to 65.
    if (coord == 0 || coord > sizeof key.ecc.x || len != 2 * coord + 2 || c[1] != kx::der::kUncompressedPoint)
        return KX_ERR_INVALID_DATA;
    std::memcpy(x, c + 2, coord);
    std::memcpy(y, c + 2 + coord, coord);
    key.type = keyType;
    // For curve keys keyLen is the byte length of one coordinate, not of the whole point.
    key.keyLen = coord;
    return KX_OK;
}

}  // namespace

// RSA gives a bare SEQUENCE of n and e, the other types a finished BIT STRING, so a caller that
// needs a BIT STRING has to wrap the RSA form itself, as KxAsn1NewSpki does.
uint32_t KxAsn1NewPublicKey(const KX_ASYM_KEY* key, KxAsn1Node** out) {
    if (key == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    static const uint8_t kUnusedAndPoint[] = {0x00, kx::der::kUncompressedPoint};
    if (key->type == KX_ASYM_RSA) {
        // Both lengths come from the caller's struct and decide how many bytes are read from n and
        // e, so they must stay within those arrays.
        if (key->keyLen == 0 || key->keyLen > sizeof key->rsa.n || key->rsa.eLen == 0 ||
            key->rsa.eLen > sizeof key->rsa.e)
            return KX_ERR_INVALID_PARAMETER;
        kx::asn1::Tree n;
        kx::asn1::Tree e;
        uint32_t rc = KxAsn1NewInteger(key->rsa.n, key->keyLen, &n.node);
        if (rc == KX_OK) rc = KxAsn1NewInteger(key->rsa.e, key->rsa.eLen, &e.node);
        // On success n.node is replaced by the new SEQUENCE and e.node becomes null, which is why
        // n is the one released to the caller.
        if (rc == KX_OK) rc = KxAsn1NewPair(Tag::kSequence, &e.node, &n.node);
        if (rc == KX_OK) *out = n.release();
        return rc;
    }
    if (key->type == KX_ASYM_SM2) {
        // SM2 takes the full coordinate arrays and does not look at keyLen, unlike the curves
        // below.
        return kx::asn1::new_node(Tag::kBitString, {kUnusedAndPoint, key->sm2.x, key->sm2.y}, out);
    }
    if (kx::oid::is_curve_id(key->type) && key->keyLen > 0 && key->keyLen <= sizeof key->ecc.x) {
        return kx::asn1::new_node(
            Tag::kBitString, {kUnusedAndPoint, {key->ecc.x, key->keyLen}, {key->ecc.y, key->keyLen}}, out);
    }
    return KX_ERR_INVALID_PARAMETER;
}

uint32_t KxAsn1NewSpki(const KX_ASYM_KEY* key, KxAsn1Node** out) {
    if (key == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::asn1::Tree algId;
    kx::asn1::Tree bits;
    uint32_t rc = KxAsn1NewKeyAlgId(key->type, 0, &algId.node);
    if (rc == KX_OK) rc = KxAsn1NewPublicKey(key, &bits.node);
    if (rc == KX_OK && key->type == KX_ASYM_RSA) {
        uint32_t len = 0;
        // The first call has no buffer and only checks the tree and reports its size; the second
        // one writes the DER.
        rc = KxAsn1Encode(bits.get(), nullptr, &len);
        std::vector<uint8_t> der(len);
        if (rc == KX_OK) rc = KxAsn1Encode(bits.get(), der.data(), &len);
        if (rc == KX_OK) {
            // The old tree has to go before its pointer is overwritten; der already holds its
            // encoding.
            bits.reset();
            rc = KxAsn1NewBitString(der.data(), len, &bits.node);
        }
    }
    if (rc == KX_OK) rc = KxAsn1NewPair(Tag::kSequence, &bits.node, &algId.node);
    if (rc == KX_OK) *out = algId.release();
    return rc;
}

uint32_t KxAsn1ReadPublicKeyBits(const KxAsn1Node* bits, uint32_t keyType, KX_ASYM_KEY* key) {
    if (bits == nullptr || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    // The length is tested before content[0] because a node without content has a null content
    // pointer.
    if (!is_bit_string(bits) || bits->length == 0 || bits->content[0] != 0) return KX_ERR_INVALID_DATA;
    // From here on any failure leaves *key wiped, so neither an older key nor a half-read one
    // survives. The errors above return earlier and leave *key as it was.
    kx::wipe_object(*key);
    const uint32_t rc = read_bits(bits, keyType, *key);
    if (rc != KX_OK) kx::wipe_object(*key);
    return rc;
}

uint32_t KxAsn1ReadSpki(const KxAsn1Node* spki, KX_ASYM_KEY* key) {
    if (spki == nullptr || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    const KxAsn1Node* algId = kx::asn1::child(spki, 0);
    const KxAsn1Node* bits = kx::asn1::child(spki, 1);
    // A second child implies a first one, so this single null test covers algId too.
    if (spki->tag != Tag::kSequence || bits == nullptr) return KX_ERR_INVALID_DATA;
    uint32_t alg = 0;
    uint32_t hashId = 0;
    uint32_t rc = KxAsn1ReadAlgId(algId, &alg, &hashId);
    if (rc != KX_OK) return rc;
    if ((rc = KxAsn1ReadPublicKeyBits(bits, alg, key)) != KX_OK) return rc;
    if (key->type != alg) {
        kx::wipe_object(*key);
        return KX_ERR_INVALID_DATA;
    }
    return KX_OK;
}

uint32_t KxDerReadSpki(const uint8_t* der, uint32_t len, KX_ASYM_KEY* key) {
    if (der == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        Reader in(der, len);
        Reader spki;
        kx::der::Element alg;
        if (!in.sequence(spki) || !spki.read(Tag::kSequence, alg)) return KX_ERR_INVALID_DATA;
        kx::asn1::Tree algId;
        // Only the AlgorithmIdentifier is turned into a tree, so that KxAsn1ReadKeyAlgId can be
        // reused; the key bits are read straight from the input.
        uint32_t rc = KxAsn1Parse(alg.raw.data(), static_cast<uint32_t>(alg.raw.size()), &algId.node);
        uint32_t type = 0;
        if (rc == KX_OK) rc = KxAsn1ReadKeyAlgId(algId.get(), &type);
        if (rc != KX_OK) return rc;
        Bytes point;
        if (!spki.bit_string(point) || point.empty()) return KX_ERR_INVALID_DATA;
        return KxDerDecodePubKeyEx(point.data(), static_cast<uint32_t>(point.size()), type, key);
    });
}

uint32_t KxAsn1ReadSigValue(const KxAsn1Node* bits, uint32_t keyType, uint8_t* out, uint32_t* outLen) {
    if (bits == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    // Two bytes are the minimum: the unused-bits count and at least one byte of signature.
    if (!is_bit_string(bits) || bits->length < 2) return KX_ERR_INVALID_DATA;
    const uint8_t* sig = bits->content + 1;
    const uint32_t sigLen = bits->length - 1;
    if (keyType == KX_ASYM_RSA) return kx::out::bytes(sig, sigLen, out, outLen);
    // An RSA signature has already been copied out as it stands. For other types a nonzero modulus
    // length selects the decoder that is told the size of each half; zero falls back to the one
    // that is not.
    const uint32_t half = KxEccGetModLen(keyType);
    if (half != 0) return KxDerDecodeEccSignatureEx(sig, sigLen, half, out, outLen);
    return KxDerDecodeEccSignature(sig, sigLen, out, outLen);
}
