// Private keys in their standard containers, read into the key record:
// the PKCS#8 PrivateKeyInfo (RFC 5208; the OneAsymmetricKey of RFC 5958,
// version 1, is read the same way), the SEC 1 ECPrivateKey it carries for
// curve keys (RFC 5915), and the ECParameters that name the curve.
//
// Key algorithms:
// - rsaEncryption (parameters NULL or absent): the privateKey holds a
//   PKCS#1 RSAPrivateKey, read as KxDerDecodePriKey reads it (the full CRT
//   key, d and the CRT values right-aligned to keyLen and keyLen/2).
// - id-ecPublicKey: the parameters name a curve of the table, by its OID
//   (1.2.156.10197.1.301 for the SM2 curve) or as explicit prime-field
//   parameters equal to a table curve's; the privateKey holds an
//   ECPrivateKey. The record gets the curve's type (KX_ASYM_SM2, or the
//   ECC curve id), keyLen = the field length, d right-aligned to it and the
//   public point recomputed as d G (a stored publicKey is not used).
//
// Each reader takes one whole element (nothing may follow it), clears the
// record first and clears it again when it fails. Results: KX_OK;
// KX_ERR_NOT_SUPPORTED for another key algorithm, a curve that is not in
// the table (explicit parameters included), another field type, a
// compressed base point, and an RSA value too long for its slot in the
// record; KX_ERR_INVALID_DATA for anything malformed, and for a scalar d
// that is 0, not below the order or longer than the field.
//
// The curve readers and writers work on an elliptic-curve context: they throw
// std::bad_alloc and kx::Failure, and run under the exported function's
// barrier (kx::guarded<kx::ossl::Engine>).
//
// The writers give what OpenSSL writes: RSA as rsaEncryption with a NULL
// parameter and the RSAPrivateKey of KxDerEncodePriKey; curve keys as
// id-ecPublicKey with the curve's OID and an ECPrivateKey whose d takes the
// order's length and whose [1] carries the point d G, recomputed from d (the
// point in the record is not used). A record that is no such key, or whose
// d is 0 or not below the order, is KX_ERR_INVALID_PARAMETER.
#pragma once

#include <kxcommon/asym.h>

#include <cstdint>

#include "internal/secure.h"
#include "pki/der/reader.h"

namespace kx::der {

// The table curve of ECParameters (the element after id-ecPublicKey, or
// the one inside an ECPrivateKey's [0]): a namedCurve OID or explicit
// parameters; the implicit form (NULL) is not supported.
uint32_t read_ec_parameters(const Element& params, uint32_t& curve) noexcept;

// ECPrivateKey SEQUENCE { INTEGER 1, OCTET STRING d, [0] ECParameters
// OPTIONAL, [1] BIT STRING OPTIONAL }. curve is the curve named outside
// (the PKCS#8 algorithm), or 0 when the [0] parameters must name it; when
// both are there they must agree. d may carry leading zeros (SEC 1 writes
// it at the order's length, one byte more than the field on secp224k1) or
// lack them (older writers dropped them), as long as its value fits the
// field length.
uint32_t read_ec_private_key(Bytes der, uint32_t curve, KX_ASYM_KEY& key);

// PrivateKeyInfo SEQUENCE { INTEGER 0 | 1, AlgorithmIdentifier, OCTET
// STRING privateKey, [0] attributes OPTIONAL, [1] publicKey OPTIONAL }.
uint32_t read_private_key_info(Bytes der, KX_ASYM_KEY& key);

// ECPrivateKey of a curve key with its [0] namedCurve and [1] publicKey,
// as `openssl ec` writes it, into der.
uint32_t write_ec_private_key(const KX_ASYM_KEY& key, SecureBytes& der);

// PrivateKeyInfo (version 0, no attributes) of an RSA or curve key; the
// ECPrivateKey inside leaves its [0] out, as the algorithm names the curve.
uint32_t write_private_key_info(const KX_ASYM_KEY& key, SecureBytes& der);

}  // namespace kx::der
