// SubjectPublicKeyInfo pieces and signature values over the tree.
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <cstring>

#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/codec.h"

namespace {

// RSA keys below 1024 bits are refused: the modulus INTEGER needs more than
// this many content bytes.
constexpr uint32_t kMinModulusContent = 128;

static_assert(KX_ASN1_ALG_RSA == KX_ASYM_RSA && KX_ASN1_ALG_SM2 == KX_ASYM_SM2);

bool is_curve(uint32_t type) noexcept { return (type & KX_ASYM_ECC) != 0; }

bool is_bit_string(const KxAsn1Node* n) noexcept { return n->tag == 0x03 && n->constructed == 0; }

// The content of an INTEGER node without one leading zero byte.
bool integer_value(const KxAsn1Node* n, const uint8_t*& v, uint32_t& len) noexcept {
    if (n == nullptr || n->tag != 0x02 || n->constructed != 0) return false;
    v = n->content;
    len = n->content != nullptr ? n->length : 0;
    if (len > 0 && v[0] == 0) {
        ++v;
        --len;
    }
    return true;
}

uint32_t read_rsa_bits(const uint8_t* der, uint32_t len, KX_ASYM_KEY& key) {
    kx::asn1::Tree seq;
    if (KxAsn1Parse(der, len, &seq.node) != KX_OK || seq->tag != 0x30) return KX_ERR_INVALID_DATA;
    const KxAsn1Node* nNode = kx::asn1::child(seq.get(), 0);
    const KxAsn1Node* eNode = kx::asn1::child(seq.get(), 1);
    const uint8_t* n = nullptr;
    const uint8_t* e = nullptr;
    uint32_t nLen = 0;
    uint32_t eLen = 0;
    if (!integer_value(nNode, n, nLen) || !integer_value(eNode, e, eLen)) return KX_ERR_INVALID_DATA;
    if (nNode->length <= kMinModulusContent) return KX_ERR_INVALID_DATA;
    if (kx::der::is_zero(n, nLen) || kx::der::is_zero(e, eLen) || nLen > sizeof key.rsa.n || eLen > sizeof key.rsa.e)
        return KX_ERR_INVALID_DATA;
    std::memcpy(key.rsa.n, n, nLen);
    std::memcpy(key.rsa.e, e, eLen);
    key.type = KX_ASYM_RSA;
    key.keyLen = nLen;
    key.rsa.eLen = eLen;
    return KX_OK;
}

// Decodes the content of a BIT STRING whose first byte is 0.
uint32_t read_bits(const KxAsn1Node* bits, uint32_t keyType, KX_ASYM_KEY& key) {
    const uint8_t* c = bits->content;
    const uint32_t len = bits->length;
    if (keyType == KX_ASYM_RSA) {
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
    } else if (is_curve(keyType)) {
        coord = KxEccGetModLen(keyType);
        x = key.ecc.x;
        y = key.ecc.y;
    }
    if (coord == 0 || coord > sizeof key.ecc.x || len != 2 * coord + 2 || c[1] != 0x04) return KX_ERR_INVALID_DATA;
    std::memcpy(x, c + 2, coord);
    std::memcpy(y, c + 2 + coord, coord);
    key.type = keyType;
    key.keyLen = coord;
    return KX_OK;
}

}  // namespace

uint32_t KxAsn1NewPublicKey(const KX_ASYM_KEY* key, KxAsn1Node** out) {
    if (key == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    static const uint8_t kUnusedAndPoint[] = {0x00, 0x04};
    if (key->type == KX_ASYM_RSA) {
        if (key->keyLen == 0 || key->keyLen > sizeof key->rsa.n || key->rsa.eLen == 0 ||
            key->rsa.eLen > sizeof key->rsa.e)
            return KX_ERR_INVALID_PARAMETER;
        kx::asn1::Tree n;
        kx::asn1::Tree e;
        uint32_t rc = KxAsn1NewInteger(key->rsa.n, key->keyLen, &n.node);
        if (rc == KX_OK) rc = KxAsn1NewInteger(key->rsa.e, key->rsa.eLen, &e.node);
        if (rc == KX_OK) rc = KxAsn1NewPair(0x30, &e.node, &n.node);
        if (rc == KX_OK) *out = n.release();
        return rc;
    }
    if (key->type == KX_ASYM_SM2) {
        return kx::asn1::new_node(0x03, {kUnusedAndPoint, key->sm2.x, key->sm2.y}, out);
    }
    if (is_curve(key->type) && key->keyLen > 0 && key->keyLen <= sizeof key->ecc.x) {
        return kx::asn1::new_node(
            0x03, {kUnusedAndPoint, {key->ecc.x, key->keyLen}, {key->ecc.y, key->keyLen}}, out);
    }
    return KX_ERR_INVALID_PARAMETER;
}

uint32_t KxAsn1ReadPublicKeyBits(const KxAsn1Node* bits, uint32_t keyType, KX_ASYM_KEY* key) {
    if (bits == nullptr || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (!is_bit_string(bits) || bits->length == 0 || bits->content[0] != 0) return KX_ERR_INVALID_DATA;
    kx::wipe_object(*key);
    const uint32_t rc = kx::guarded([&] { return read_bits(bits, keyType, *key); });
    if (rc != KX_OK) kx::wipe_object(*key);
    return rc;
}

uint32_t KxAsn1ReadSpki(const KxAsn1Node* spki, KX_ASYM_KEY* key) {
    if (spki == nullptr || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    const KxAsn1Node* algId = kx::asn1::child(spki, 0);
    const KxAsn1Node* bits = kx::asn1::child(spki, 1);
    if (spki->tag != 0x30 || bits == nullptr) return KX_ERR_INVALID_DATA;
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
        kx::der::Header outer;
        kx::der::Header alg;
        if (kx::der::read_header(der, len, 4, outer) != KX_OK || outer.tag != 0x30) return KX_ERR_INVALID_DATA;
        const uint8_t* p = der + outer.headerLen;
        uint32_t rem = outer.contentLen;
        if (kx::der::read_header(p, rem, 4, alg) != KX_OK || alg.tag != 0x30) return KX_ERR_INVALID_DATA;
        kx::asn1::Tree algId;
        uint32_t rc = KxAsn1Parse(p, alg.headerLen + alg.contentLen, &algId.node);
        uint32_t type = 0;
        if (rc == KX_OK) rc = KxAsn1ReadKeyAlgId(algId.get(), &type);
        if (rc == KX_OK) rc = KxDerSkipTlv(&p, &rem, 0x30);
        if (rc != KX_OK) return rc;
        kx::der::Header bits;
        if (kx::der::read_header(p, rem, 4, bits) != KX_OK || bits.tag != 0x03 || bits.contentLen < 2 ||
            p[bits.headerLen] != 0)
            return KX_ERR_INVALID_DATA;
        return KxDerDecodePubKeyEx(p + bits.headerLen + 1, bits.contentLen - 1, type, key);
    });
}

uint32_t KxAsn1ReadSigValue(const KxAsn1Node* bits, uint32_t keyType, uint8_t* out, uint32_t* outLen) {
    if (bits == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (!is_bit_string(bits) || bits->length < 2) return KX_ERR_INVALID_DATA;
    const uint8_t* sig = bits->content + 1;
    const uint32_t sigLen = bits->length - 1;
    if (keyType == KX_ASYM_RSA) return kx::out::bytes(sig, sigLen, out, outLen);
    const uint32_t half = KxEccGetModLen(keyType);
    if (half != 0) return KxDerDecodeEccSignatureEx(sig, sigLen, half, out, outLen);
    return KxDerDecodeEccSignature(sig, sigLen, out, outLen);
}
