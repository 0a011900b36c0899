// The OID registry: every OBJECT IDENTIFIER the library knows, once, with
// what it stands for (algorithm code and hash of the OID -> algorithm
// table, cipher and mode, content and bag type numbers, DN text type) and a
// display name, OpenSSL's long name where OpenSSL has one (what
// `openssl asn1parse` prints).
//
// Header-only and constexpr, with no dependency beyond the public headers
// and pki/oid.h (whose text-to-content conversion encodes the table at
// compile time), so that programs outside the library (the kx tool) can use
// the same table. Code names an entry by its Id (oid::get(Id::kEcPublicKey))
// and finds one by its DER content (oid::find) or dotted text
// (oid::find_text).
//
// Adding an OID: a name in Id and a row in kRows at the same place (the
// compiler checks the order, the encoding and that no OID appears twice).
// Fill alg only for a row of the OID -> algorithm table of KxAsn1OidToAlg;
// its rows are searched in order, and the inverse lookups (signature and
// curve OIDs) take the first match.
#pragma once

#include <kxcommon/asym.h>
#include <kxcommon/ecc.h>
#include <kxcommon/hash.h>
#include <kxcommon/symm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pki/oid.h"

// Algorithm codes: the first output of KxAsn1OidToAlg. 0 is a pure digest,
// 1 RSA, 2 SM2, 3 an elliptic-curve key or ECDSA (the curve, if any, comes
// from the parameters), 4 triple DES, 1024 SM4, and the curve ids 0x101-0x105
// and 0x111-0x113 (the ECC key types).
constexpr uint32_t KX_ASN1_ALG_DIGEST = 0;
constexpr uint32_t KX_ASN1_ALG_RSA = KX_ASYM_RSA;
constexpr uint32_t KX_ASN1_ALG_SM2 = KX_ASYM_SM2;
constexpr uint32_t KX_ASN1_ALG_EC = 3;
constexpr uint32_t KX_ASN1_ALG_3DES = 4;
constexpr uint32_t KX_ASN1_ALG_SM4 = 1024;

namespace kx::oid {

// Not a row of the OID -> algorithm table.
constexpr uint32_t kNoAlg = 0xFFFFFFFF;

// True for a curve id: an algorithm code or key type with the ECC bit.
constexpr bool is_curve_id(uint32_t alg) noexcept { return (alg & KX_ASYM_ECC) != 0; }
// True for an algorithm code that names a curve as the parameter of
// id-ecPublicKey: a curve id, or SM2 (the SM2 OIDs name its curve).
constexpr bool names_curve(uint32_t alg) noexcept { return alg == KX_ASN1_ALG_SM2 || is_curve_id(alg); }

enum class Kind : uint8_t {
    kKeyAlgorithm,  // public-key algorithm of a SubjectPublicKeyInfo
    kSignature,     // signature algorithm
    kDigest,
    kCurve,          // named curve (alg is its curve id)
    kCipher,         // symmetric cipher (cipher, mode)
    kNameAttribute,  // attribute type of a distinguished name
    kAttribute,      // PKCS#9 attribute of a request or a bag
    kExtension,      // X.509 v3 extension
    kContentType,    // PKCS#7 content type (number: the last arc of 1.2.840.113549.1.7)
    kBagType,        // PKCS#12 SafeBag type (number: the last arc)
    kPbeScheme,      // password-based encryption scheme (hash, cipher, mode)
    kKdf,            // key-derivation function
    kPrf,            // PBKDF2 pseudo-random function (hash: HMAC over it)
    kFieldType,      // field of explicit curve parameters
};

enum class Mode : uint8_t { kNone, kEcb, kCbc };

enum class Id : uint16_t {
    // The OID -> algorithm table, in its search order.
    kRsaEncryption,
    kMd5WithRsa,
    kSha1WithRsa,
    kSha1WithRsaOiw,
    kSha256WithRsa,
    kSha384WithRsa,
    kSha512WithRsa,
    kSm3WithRsa,
    kSm2,
    kSm2Sign,
    kSm2WithSm3,
    kEcPublicKey,
    kEcdsaWithSha1,
    kEcdsaWithSha256,
    kEcdsaWithSha384,
    kEcdsaWithSha512,
    kEcdsaWithSpecified,
    kSha1,
    kSm3,
    kSha256,
    kSha384,
    kSha512,
    kMd5,
    kCfcaDes3,
    kSm2Encrypt,
    kPrime192v1,
    kSecp224r1,
    kPrime256v1,
    kSecp384r1,
    kSecp521r1,
    kSecp192k1,
    kSecp224k1,
    kSecp256k1,
    // Curve parameters.
    kPrimeField,
    // Name attributes.
    kCommonName,
    kSurname,
    kSerialNumber,
    kCountryName,
    kLocalityName,
    kStateOrProvinceName,
    kStreetAddress,
    kOrganizationName,
    kOrganizationalUnitName,
    kTitle,
    kPostalCode,
    kGivenName,
    kInitials,
    kDnQualifier,
    kDomainComponent,
    kUserId,
    kEmailAddress,
    // PKCS#9 attributes.
    kChallengePassword,
    kExtensionRequest,
    kFriendlyName,
    kLocalKeyId,
    kX509Certificate,
    kSm2EncryptionKey,
    // Extensions.
    kSubjectKeyIdentifier,
    kKeyUsage,
    kSubjectAltName,
    kIssuerAltName,
    kBasicConstraints,
    kCrlDistributionPoints,
    kCertificatePolicies,
    kAuthorityKeyIdentifier,
    kExtendedKeyUsage,
    kAuthorityInfoAccess,
    // PKCS#7 content types.
    kPkcs7Data,
    kPkcs7SignedData,
    kPkcs7EnvelopedData,
    kPkcs7SignedAndEnvelopedData,
    kPkcs7DigestedData,
    kPkcs7EncryptedData,
    kGmData,
    kGmSignedData,
    // PKCS#12 bag types.
    kKeyBag,
    kPkcs8ShroudedKeyBag,
    kCertBag,
    kCrlBag,
    kSecretBag,
    kSafeContentsBag,
    // Password-based encryption schemes and their parts.
    kPbeSha1Rc4_128,
    kPbeSha1Rc4_40,
    kPbeSha1Des3,
    kPbeSha1Des2,
    kPbeSha1Rc2_128,
    kPbeSha1Rc2_40,
    kPbeMd5Des,
    kPbeMd5Rc2,
    kPbeSha1Des,
    kPbeSha1Rc2,
    kPbkdf2,
    kPbes2,
    kAes128Ecb,
    kAes128Cbc,
    kAes192Ecb,
    kAes192Cbc,
    kAes256Ecb,
    kAes256Cbc,
    kDesEcb,
    kDesCbc,
    kDesEde3Cbc,
    kHmacWithMd5,
    kHmacWithSha1,
    kHmacWithSha256,
    kHmacWithSha384,
    kHmacWithSha512,
    kCount
};

// Largest OID content in the registry.
constexpr size_t kMaxEntryContent = 16;

struct Entry {
    Id id = Id::kCount;
    const char* text = "";  // dotted decimal
    const char* name = "";  // display name
    Kind kind = Kind::kKeyAlgorithm;
    uint32_t alg = kNoAlg;  // algorithm code (KxAsn1OidToAlg), or kNoAlg
    uint32_t hash = 0;    // KX_HASH_ id: the OID's digest, a scheme's key-derivation hash, a PRF's HMAC hash
    uint32_t cipher = 0;  // KX_SYMM_ id of a cipher or scheme
    Mode mode = Mode::kNone;   // its mode
    uint8_t number = 0;        // PKCS#7 content type or PKCS#12 bag type number
    const char* dn = nullptr;  // type name in DN text ("CN"), for the name attributes that have one

    // Filled from text when the registry is built.
    std::array<uint8_t, kMaxEntryContent> bytes{};
    uint8_t length = 0;

    // The DER content of the OID (without tag and length).
    constexpr std::span<const uint8_t> content() const noexcept { return {bytes.data(), length}; }
    constexpr bool in_algorithm_table() const noexcept { return alg != kNoAlg; }
};

namespace detail {

using K = Kind;
using M = Mode;

inline constexpr Entry kRows[] = {
    // The OID -> algorithm table (KxAsn1OidToAlg), searched in this order.
    {.id = Id::kRsaEncryption,
     .text = "1.2.840.113549.1.1.1",
     .name = "rsaEncryption",
     .kind = K::kKeyAlgorithm,
     .alg = KX_ASN1_ALG_RSA},
    {.id = Id::kMd5WithRsa,
     .text = "1.2.840.113549.1.1.4",
     .name = "md5WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_MD5},
    {.id = Id::kSha1WithRsa,
     .text = "1.2.840.113549.1.1.5",
     .name = "sha1WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SHA1},
    {.id = Id::kSha1WithRsaOiw,
     .text = "1.3.14.3.2.29",
     .name = "sha1WithRSA",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SHA1},
    {.id = Id::kSha256WithRsa,
     .text = "1.2.840.113549.1.1.11",
     .name = "sha256WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SHA256},
    {.id = Id::kSha384WithRsa,
     .text = "1.2.840.113549.1.1.12",
     .name = "sha384WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SHA384},
    {.id = Id::kSha512WithRsa,
     .text = "1.2.840.113549.1.1.13",
     .name = "sha512WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SHA512},
    {.id = Id::kSm3WithRsa,
     .text = "1.2.156.10197.1.504",
     .name = "sm3WithRSAEncryption",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_SM3},
    // The SM2 key algorithm, whose OID also names the SM2 curve.
    {.id = Id::kSm2,
     .text = "1.2.156.10197.1.301",
     .name = "sm2",
     .kind = K::kKeyAlgorithm,
     .alg = KX_ASN1_ALG_SM2},
    {.id = Id::kSm2Sign,
     .text = "1.2.156.10197.1.301.1",
     .name = "sm2sign",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_SM2},
    {.id = Id::kSm2WithSm3,
     .text = "1.2.156.10197.1.501",
     .name = "SM2-with-SM3",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_SM2,
     .hash = KX_HASH_SM3},
    {.id = Id::kEcPublicKey,
     .text = "1.2.840.10045.2.1",
     .name = "id-ecPublicKey",
     .kind = K::kKeyAlgorithm,
     .alg = KX_ASN1_ALG_EC},
    {.id = Id::kEcdsaWithSha1,
     .text = "1.2.840.10045.4.1",
     .name = "ecdsa-with-SHA1",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_EC,
     .hash = KX_HASH_SHA1},
    {.id = Id::kEcdsaWithSha256,
     .text = "1.2.840.10045.4.3.2",
     .name = "ecdsa-with-SHA256",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_EC,
     .hash = KX_HASH_SHA256},
    {.id = Id::kEcdsaWithSha384,
     .text = "1.2.840.10045.4.3.3",
     .name = "ecdsa-with-SHA384",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_EC,
     .hash = KX_HASH_SHA384},
    {.id = Id::kEcdsaWithSha512,
     .text = "1.2.840.10045.4.3.4",
     .name = "ecdsa-with-SHA512",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_EC,
     .hash = KX_HASH_SHA512},
    // ECDSA with the hash named elsewhere: the signer algorithm of signed
    // data (whose digestAlgorithm names the hash) and requests for curve
    // keys without a hash.
    {.id = Id::kEcdsaWithSpecified,
     .text = "1.2.840.10045.4.3",
     .name = "ecdsa-with-Specified",
     .kind = K::kSignature,
     .alg = KX_ASN1_ALG_EC},
    {.id = Id::kSha1,
     .text = "1.3.14.3.2.26",
     .name = "sha1",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_DIGEST,
     .hash = KX_HASH_SHA1},
    {.id = Id::kSm3,
     .text = "1.2.156.10197.1.401",
     .name = "sm3",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_DIGEST,
     .hash = KX_HASH_SM3},
    {.id = Id::kSha256,
     .text = "2.16.840.1.101.3.4.2.1",
     .name = "sha256",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_DIGEST,
     .hash = KX_HASH_SHA256},
    {.id = Id::kSha384,
     .text = "2.16.840.1.101.3.4.2.2",
     .name = "sha384",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_DIGEST,
     .hash = KX_HASH_SHA384},
    {.id = Id::kSha512,
     .text = "2.16.840.1.101.3.4.2.3",
     .name = "sha512",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_DIGEST,
     .hash = KX_HASH_SHA512},
    // The MD5 digest reads as RSA with MD5 (the algorithm code 1 its
    // callers expect); md5WithRSAEncryption above stays the signature OID.
    {.id = Id::kMd5,
     .text = "1.2.840.113549.2.5",
     .name = "md5",
     .kind = K::kDigest,
     .alg = KX_ASN1_ALG_RSA,
     .hash = KX_HASH_MD5},
    // The CFCA envelope's names for its symmetric cipher: triple DES (ECB),
    // and SM4 under the OID GM/T 0006 assigns to SM2 encryption.
    {.id = Id::kCfcaDes3,
     .text = "1.3.6.1.4.1.4929.1.7",
     .name = "cfca-des-ede3",
     .kind = K::kCipher,
     .alg = KX_ASN1_ALG_3DES,
     .cipher = KX_SYMM_3DES_3KEY,
     .mode = M::kEcb},
    {.id = Id::kSm2Encrypt,
     .text = "1.2.156.10197.1.301.3",
     .name = "sm2encrypt",
     .kind = K::kCipher,
     .alg = KX_ASN1_ALG_SM4,
     .cipher = KX_SYMM_SM4,
     .mode = M::kEcb},
    {.id = Id::kPrime192v1,
     .text = "1.2.840.10045.3.1.1",
     .name = "prime192v1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_P192},
    {.id = Id::kSecp224r1,
     .text = "1.3.132.0.33",
     .name = "secp224r1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_P224},
    {.id = Id::kPrime256v1,
     .text = "1.2.840.10045.3.1.7",
     .name = "prime256v1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_P256},
    {.id = Id::kSecp384r1,
     .text = "1.3.132.0.34",
     .name = "secp384r1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_P384},
    {.id = Id::kSecp521r1,
     .text = "1.3.132.0.35",
     .name = "secp521r1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_P521},
    {.id = Id::kSecp192k1,
     .text = "1.3.132.0.31",
     .name = "secp192k1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_SECP192K1},
    {.id = Id::kSecp224k1,
     .text = "1.3.132.0.32",
     .name = "secp224k1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_SECP224K1},
    {.id = Id::kSecp256k1,
     .text = "1.3.132.0.10",
     .name = "secp256k1",
     .kind = K::kCurve,
     .alg = KX_ECC_CURVE_SECP256K1},

    {.id = Id::kPrimeField, .text = "1.2.840.10045.1.1", .name = "prime-field", .kind = K::kFieldType},

    // Name attributes; dn is the type written in DN text.
    {.id = Id::kCommonName, .text = "2.5.4.3", .name = "commonName", .kind = K::kNameAttribute, .dn = "CN"},
    {.id = Id::kSurname, .text = "2.5.4.4", .name = "surname", .kind = K::kNameAttribute},
    {.id = Id::kSerialNumber, .text = "2.5.4.5", .name = "serialNumber", .kind = K::kNameAttribute},
    {.id = Id::kCountryName, .text = "2.5.4.6", .name = "countryName", .kind = K::kNameAttribute, .dn = "C"},
    {.id = Id::kLocalityName,
     .text = "2.5.4.7",
     .name = "localityName",
     .kind = K::kNameAttribute,
     .dn = "L"},
    {.id = Id::kStateOrProvinceName,
     .text = "2.5.4.8",
     .name = "stateOrProvinceName",
     .kind = K::kNameAttribute,
     .dn = "S"},
    {.id = Id::kStreetAddress, .text = "2.5.4.9", .name = "streetAddress", .kind = K::kNameAttribute},
    {.id = Id::kOrganizationName,
     .text = "2.5.4.10",
     .name = "organizationName",
     .kind = K::kNameAttribute,
     .dn = "O"},
    {.id = Id::kOrganizationalUnitName,
     .text = "2.5.4.11",
     .name = "organizationalUnitName",
     .kind = K::kNameAttribute,
     .dn = "OU"},
    {.id = Id::kTitle, .text = "2.5.4.12", .name = "title", .kind = K::kNameAttribute, .dn = "T"},
    {.id = Id::kPostalCode, .text = "2.5.4.17", .name = "postalCode", .kind = K::kNameAttribute},
    {.id = Id::kGivenName, .text = "2.5.4.42", .name = "givenName", .kind = K::kNameAttribute, .dn = "G"},
    {.id = Id::kInitials, .text = "2.5.4.43", .name = "initials", .kind = K::kNameAttribute},
    {.id = Id::kDnQualifier, .text = "2.5.4.46", .name = "dnQualifier", .kind = K::kNameAttribute},
    {.id = Id::kDomainComponent,
     .text = "0.9.2342.19200300.100.1.25",
     .name = "domainComponent",
     .kind = K::kNameAttribute},
    {.id = Id::kUserId, .text = "0.9.2342.19200300.100.1.1", .name = "userId", .kind = K::kNameAttribute},
    {.id = Id::kEmailAddress,
     .text = "1.2.840.113549.1.9.1",
     .name = "emailAddress",
     .kind = K::kNameAttribute},

    // PKCS#9 attributes of requests and bags.
    {.id = Id::kChallengePassword,
     .text = "1.2.840.113549.1.9.7",
     .name = "challengePassword",
     .kind = K::kAttribute},
    {.id = Id::kExtensionRequest,
     .text = "1.2.840.113549.1.9.14",
     .name = "Extension Request",
     .kind = K::kAttribute},
    {.id = Id::kFriendlyName, .text = "1.2.840.113549.1.9.20", .name = "friendlyName", .kind = K::kAttribute},
    {.id = Id::kLocalKeyId, .text = "1.2.840.113549.1.9.21", .name = "localKeyID", .kind = K::kAttribute},
    {.id = Id::kX509Certificate,
     .text = "1.2.840.113549.1.9.22.1",
     .name = "x509Certificate",
     .kind = K::kAttribute},
    // The SM2 form of a request's second key (its key block).
    {.id = Id::kSm2EncryptionKey,
     .text = "1.2.840.113549.1.9.63",
     .name = "sm2EncryptionKey",
     .kind = K::kAttribute},

    // X.509 v3 extensions.
    {.id = Id::kSubjectKeyIdentifier,
     .text = "2.5.29.14",
     .name = "X509v3 Subject Key Identifier",
     .kind = K::kExtension},
    {.id = Id::kKeyUsage, .text = "2.5.29.15", .name = "X509v3 Key Usage", .kind = K::kExtension},
    {.id = Id::kSubjectAltName,
     .text = "2.5.29.17",
     .name = "X509v3 Subject Alternative Name",
     .kind = K::kExtension},
    {.id = Id::kIssuerAltName,
     .text = "2.5.29.18",
     .name = "X509v3 Issuer Alternative Name",
     .kind = K::kExtension},
    {.id = Id::kBasicConstraints,
     .text = "2.5.29.19",
     .name = "X509v3 Basic Constraints",
     .kind = K::kExtension},
    {.id = Id::kCrlDistributionPoints,
     .text = "2.5.29.31",
     .name = "X509v3 CRL Distribution Points",
     .kind = K::kExtension},
    {.id = Id::kCertificatePolicies,
     .text = "2.5.29.32",
     .name = "X509v3 Certificate Policies",
     .kind = K::kExtension},
    {.id = Id::kAuthorityKeyIdentifier,
     .text = "2.5.29.35",
     .name = "X509v3 Authority Key Identifier",
     .kind = K::kExtension},
    {.id = Id::kExtendedKeyUsage,
     .text = "2.5.29.37",
     .name = "X509v3 Extended Key Usage",
     .kind = K::kExtension},
    {.id = Id::kAuthorityInfoAccess,
     .text = "1.3.6.1.5.5.7.1.1",
     .name = "Authority Information Access",
     .kind = K::kExtension},

    // PKCS#7 content types, and the GM/T 0010 data and signed data.
    {.id = Id::kPkcs7Data,
     .text = "1.2.840.113549.1.7.1",
     .name = "pkcs7-data",
     .kind = K::kContentType,
     .number = 1},
    {.id = Id::kPkcs7SignedData,
     .text = "1.2.840.113549.1.7.2",
     .name = "pkcs7-signedData",
     .kind = K::kContentType,
     .number = 2},
    {.id = Id::kPkcs7EnvelopedData,
     .text = "1.2.840.113549.1.7.3",
     .name = "pkcs7-envelopedData",
     .kind = K::kContentType,
     .number = 3},
    {.id = Id::kPkcs7SignedAndEnvelopedData,
     .text = "1.2.840.113549.1.7.4",
     .name = "pkcs7-signedAndEnvelopedData",
     .kind = K::kContentType,
     .number = 4},
    {.id = Id::kPkcs7DigestedData,
     .text = "1.2.840.113549.1.7.5",
     .name = "pkcs7-digestData",
     .kind = K::kContentType,
     .number = 5},
    {.id = Id::kPkcs7EncryptedData,
     .text = "1.2.840.113549.1.7.6",
     .name = "pkcs7-encryptedData",
     .kind = K::kContentType,
     .number = 6},
    {.id = Id::kGmData, .text = "1.2.156.10197.6.1.4.2.1", .name = "gm-pkcs7-data", .kind = K::kContentType},
    {.id = Id::kGmSignedData,
     .text = "1.2.156.10197.6.1.4.2.2",
     .name = "gm-pkcs7-signedData",
     .kind = K::kContentType},

    // PKCS#12 bag types.
    {.id = Id::kKeyBag,
     .text = "1.2.840.113549.1.12.10.1.1",
     .name = "keyBag",
     .kind = K::kBagType,
     .number = 1},
    {.id = Id::kPkcs8ShroudedKeyBag,
     .text = "1.2.840.113549.1.12.10.1.2",
     .name = "pkcs8ShroudedKeyBag",
     .kind = K::kBagType,
     .number = 2},
    {.id = Id::kCertBag,
     .text = "1.2.840.113549.1.12.10.1.3",
     .name = "certBag",
     .kind = K::kBagType,
     .number = 3},
    {.id = Id::kCrlBag,
     .text = "1.2.840.113549.1.12.10.1.4",
     .name = "crlBag",
     .kind = K::kBagType,
     .number = 4},
    {.id = Id::kSecretBag,
     .text = "1.2.840.113549.1.12.10.1.5",
     .name = "secretBag",
     .kind = K::kBagType,
     .number = 5},
    {.id = Id::kSafeContentsBag,
     .text = "1.2.840.113549.1.12.10.1.6",
     .name = "safeContentsBag",
     .kind = K::kBagType,
     .number = 6},

    // Password-based schemes with SEQUENCE { salt, iterations } parameters;
    // hash is the key-derivation hash: of PBKDF1 for the PKCS#5 v1.5 OIDs
    // (1.2.840.113549.1.5.n), of the PKCS#12 function for the PKCS#12 ones.
    // The RC4 schemes are a stream: no mode, no IV.
    {.id = Id::kPbeSha1Rc4_128,
     .text = "1.2.840.113549.1.12.1.1",
     .name = "pbeWithSHA1And128BitRC4",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_RC4},
    {.id = Id::kPbeSha1Rc4_40,
     .text = "1.2.840.113549.1.12.1.2",
     .name = "pbeWithSHA1And40BitRC4",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_RC4_40},
    {.id = Id::kPbeSha1Des3,
     .text = "1.2.840.113549.1.12.1.3",
     .name = "pbeWithSHA1And3-KeyTripleDES-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_3DES_3KEY,
     .mode = M::kCbc},
    {.id = Id::kPbeSha1Des2,
     .text = "1.2.840.113549.1.12.1.4",
     .name = "pbeWithSHA1And2-KeyTripleDES-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_3DES_2KEY,
     .mode = M::kCbc},
    {.id = Id::kPbeSha1Rc2_128,
     .text = "1.2.840.113549.1.12.1.5",
     .name = "pbeWithSHA1And128BitRC2-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_RC2_128,
     .mode = M::kCbc},
    {.id = Id::kPbeSha1Rc2_40,
     .text = "1.2.840.113549.1.12.1.6",
     .name = "pbeWithSHA1And40BitRC2-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_RC2_40,
     .mode = M::kCbc},
    {.id = Id::kPbeMd5Des,
     .text = "1.2.840.113549.1.5.3",
     .name = "pbeWithMD5AndDES-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_MD5,
     .cipher = KX_SYMM_DES,
     .mode = M::kCbc},
    {.id = Id::kPbeMd5Rc2,
     .text = "1.2.840.113549.1.5.6",
     .name = "pbeWithMD5AndRC2-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_MD5,
     .cipher = KX_SYMM_RC2_64,
     .mode = M::kCbc},
    {.id = Id::kPbeSha1Des,
     .text = "1.2.840.113549.1.5.10",
     .name = "pbeWithSHA1AndDES-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_DES,
     .mode = M::kCbc},
    {.id = Id::kPbeSha1Rc2,
     .text = "1.2.840.113549.1.5.11",
     .name = "pbeWithSHA1AndRC2-CBC",
     .kind = K::kPbeScheme,
     .hash = KX_HASH_SHA1,
     .cipher = KX_SYMM_RC2_64,
     .mode = M::kCbc},
    {.id = Id::kPbkdf2, .text = "1.2.840.113549.1.5.12", .name = "PBKDF2", .kind = K::kKdf},
    {.id = Id::kPbes2, .text = "1.2.840.113549.1.5.13", .name = "PBES2", .kind = K::kPbeScheme},
    // The encryption schemes PBES2 names.
    {.id = Id::kAes128Ecb,
     .text = "2.16.840.1.101.3.4.1.1",
     .name = "aes-128-ecb",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES128,
     .mode = M::kEcb},
    {.id = Id::kAes128Cbc,
     .text = "2.16.840.1.101.3.4.1.2",
     .name = "aes-128-cbc",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES128,
     .mode = M::kCbc},
    {.id = Id::kAes192Ecb,
     .text = "2.16.840.1.101.3.4.1.21",
     .name = "aes-192-ecb",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES192,
     .mode = M::kEcb},
    {.id = Id::kAes192Cbc,
     .text = "2.16.840.1.101.3.4.1.22",
     .name = "aes-192-cbc",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES192,
     .mode = M::kCbc},
    {.id = Id::kAes256Ecb,
     .text = "2.16.840.1.101.3.4.1.41",
     .name = "aes-256-ecb",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES256,
     .mode = M::kEcb},
    {.id = Id::kAes256Cbc,
     .text = "2.16.840.1.101.3.4.1.42",
     .name = "aes-256-cbc",
     .kind = K::kCipher,
     .cipher = KX_SYMM_AES256,
     .mode = M::kCbc},
    {.id = Id::kDesEcb,
     .text = "1.3.14.3.2.6",
     .name = "des-ecb",
     .kind = K::kCipher,
     .cipher = KX_SYMM_DES,
     .mode = M::kEcb},
    {.id = Id::kDesCbc,
     .text = "1.3.14.3.2.7",
     .name = "des-cbc",
     .kind = K::kCipher,
     .cipher = KX_SYMM_DES,
     .mode = M::kCbc},
    {.id = Id::kDesEde3Cbc,
     .text = "1.2.840.113549.3.7",
     .name = "des-ede3-cbc",
     .kind = K::kCipher,
     .cipher = KX_SYMM_3DES_3KEY,
     .mode = M::kCbc},
    // PBKDF2 pseudo-random functions: HMAC over hash.
    {.id = Id::kHmacWithMd5,
     .text = "1.2.840.113549.2.6",
     .name = "hmacWithMD5",
     .kind = K::kPrf,
     .hash = KX_HASH_MD5},
    {.id = Id::kHmacWithSha1,
     .text = "1.2.840.113549.2.7",
     .name = "hmacWithSHA1",
     .kind = K::kPrf,
     .hash = KX_HASH_SHA1},
    {.id = Id::kHmacWithSha256,
     .text = "1.2.840.113549.2.9",
     .name = "hmacWithSHA256",
     .kind = K::kPrf,
     .hash = KX_HASH_SHA256},
    {.id = Id::kHmacWithSha384,
     .text = "1.2.840.113549.2.10",
     .name = "hmacWithSHA384",
     .kind = K::kPrf,
     .hash = KX_HASH_SHA384},
    {.id = Id::kHmacWithSha512,
     .text = "1.2.840.113549.2.11",
     .name = "hmacWithSHA512",
     .kind = K::kPrf,
     .hash = KX_HASH_SHA512},
};

constexpr auto build() noexcept {
    std::array<Entry, std::size(kRows)> t{};
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = kRows[i];
        size_t len = 0;
        if (from_text(t[i].text, t[i].bytes.data(), t[i].bytes.size(), len) == KX_OK)
            t[i].length = static_cast<uint8_t>(len);
    }
    return t;
}

}  // namespace detail

// Every entry, in Id order.
inline constexpr auto kRegistry = detail::build();

constexpr const Entry& get(Id id) noexcept { return kRegistry[static_cast<size_t>(id)]; }

// The entry whose DER content is content, or null.
constexpr const Entry* find(std::span<const uint8_t> content) noexcept {
    for (const Entry& e : kRegistry) {
        if (e.length != content.size()) continue;
        bool same = true;
        for (size_t i = 0; i < content.size() && same; ++i) same = e.bytes[i] == content[i];
        if (same) return &e;
    }
    return nullptr;
}

// The entry of dotted text, or null.
constexpr const Entry* find_text(std::string_view text) noexcept {
    for (const Entry& e : kRegistry)
        if (text == e.text) return &e;
    return nullptr;
}

// The named-curve entry of a curve id (is_curve_id), or null. SM2's curve is
// not among them: its OID is the algorithm's, Id::kSm2.
constexpr const Entry* find_curve(uint32_t curveId) noexcept {
    for (const Entry& e : kRegistry)
        if (e.kind == Kind::kCurve && e.alg == curveId) return &e;
    return nullptr;
}

namespace detail {

constexpr bool registry_is_sound() noexcept {
    if (kRegistry.size() != static_cast<size_t>(Id::kCount)) return false;
    for (size_t i = 0; i < kRegistry.size(); ++i) {
        const Entry& e = kRegistry[i];
        if (static_cast<size_t>(e.id) != i || e.length == 0 || *e.name == 0) return false;
        // Curve rows are exactly the table rows with a curve id.
        if ((e.kind == Kind::kCurve) != (e.in_algorithm_table() && is_curve_id(e.alg))) return false;
        if (find(e.content()) != &e) return false;  // an earlier row has the same OID
    }
    return true;
}
static_assert(
    registry_is_sound(),
    "oid registry: rows out of Id order, a malformed or repeated OID, or a curve row without a curve id");

}  // namespace detail

}  // namespace kx::oid
