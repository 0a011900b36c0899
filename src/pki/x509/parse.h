// Certificates read with the DER cursor: the elements of a certificate as
// they stand in its bytes, its public key and signature, and the check of
// the signature with an issuer's key.
#pragma once

#include <kxcommon/asym.h>

#include <cstdint>

#include "pki/der/reader.h"

namespace kx::x509 {

using der::Bytes;

// Largest raw signature a certificate carries (RSA-4096).
constexpr uint32_t kMaxSignature = 512;

struct Certificate {
    Bytes tbs;  // the tbsCertificate element: what the signature covers
    // Whole elements (tag, length, content).
    Bytes serial, issuer, validity, subject;
    Bytes extensions;  // the [3] element right after subjectPublicKeyInfo, or empty
    KX_ASYM_KEY publicKey;
    uint32_t sigAlg = 0;  // algorithm code of signatureAlgorithm (KxAsn1ReadAlgId)
    uint32_t sigHash = 0;
    Bytes sigDer;                // signatureValue without its unused-bits byte
    uint8_t sig[kMaxSignature];  // raw signature (KxAsn1ReadSigValue for sigAlg)
    uint32_t sigLen = 0;
};

// Reads a v3 (or v2) certificate that fills all of der: KX_ERR_INVALID_DATA
// when it is malformed in any element read, its key or signature does not
// decode, or the [0] version is missing or names another version.
uint32_t parse(Bytes der, Certificate& cert);

// Verifies the signature with issuer: KX_OK, or KX_ERR_VERIFY_FAILED for a
// signature that does not verify with that key (a key of another type, a
// signature of another size or an RSA block without type-1 padding
// included); failures of the key record itself (KX_ERR_NOT_SUPPORTED) and
// of memory pass through.
uint32_t verify(const Certificate& cert, const KX_ASYM_KEY& issuer, uint32_t withZ);

}  // namespace kx::x509
