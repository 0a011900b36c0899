// DER and the ASN.1 tree beside OpenSSL: a P-256 certificate parsed (as a
// tree, and by KxCertParse with and without its signature checked) and
// encoded, ECDSA signatures converted both ways, OID text, PKCS#10 requests
// read and verified, PKCS#7 signed data read, P-256 keys in PKCS#8 and
// SubjectPublicKeyInfo.
#include <kxcommon.h>

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "internal/guard.h"
#include "internal/ossl.h"
#include "pki/asn1/asn1.h"
#include "pki/der/reader.h"
#include "pki/pkcs12/pfx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A self-signed certificate of key with a three-attribute name.
Bytes self_signed(EVP_PKEY* key) {
    X509* x = X509_new();
    // The field counts from zero, so 2 stands for an X.509 v3 certificate.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234567);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    // Valid from now for 86400 seconds, one day. The dates and the key differ from run to run, so
    // the DER is not the same each time.
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    // Points into the certificate, so the entries added below change its subject directly and the
    // name is not freed on its own.
    X509_NAME* name = X509_get_subject_name(x);
    const char* fields[][2] = {{"C", "CN"}, {"O", "Bench Org"}, {"CN", "bench.example"}};
    // The -1 for the length has OpenSSL measure the string; the -1 and 0 after it append each
    // attribute as a new name component.
    for (auto& f : fields)
        X509_NAME_add_entry_by_txt(name, f[0], MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(f[1]),
                                   -1, -1, 0);
    // Issuer equal to subject, together with signing by the certificate's own key, is what makes
    // it self-signed.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    // Signing comes last because the signature covers the fields set above; a later change to one
    // of them would make it fail to verify.
    X509_sign(x, key, EVP_sha256());
    unsigned char* p = nullptr;
    // With p null, i2d_X509 allocates the buffer and leaves p at its start, so the bytes are
    // copied out and freed with OPENSSL_free.
    const int n = i2d_X509(x, &p);
    Bytes out(p, p + n);
    OPENSSL_free(p);
    X509_free(x);
    return out;
}

// A self-signed P-256 certificate, made once.
const Bytes& certificate() {
    // Built on first use and shared by the certificate benchmarks, so the Kx and OpenSSL sides of
    // a pair read identical bytes. The key is dropped once the certificate is signed.
    static const Bytes der = [] {
        kx::ossl::Pkey key(EVP_EC_gen("P-256"));
        return self_signed(key.get());
    }();
    return der;
}

void BM_CertParse_Kx(benchmark::State& st) {
    const Bytes& der = certificate();
    for (auto _ : st) {
        KxAsn1Node* tree = nullptr;
        // A refused certificate ends the program, so the time of an early failure cannot pass for
        // the time of a parse.
        if (KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &tree) != KX_OK) std::abort();
        // Freeing the tree is inside the timed part, as X509_free is on the OpenSSL side.
        KxAsn1Free(tree);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// The same acceptance as the tree parse, without building the tree: what a
// parser reading with the DER cursor pays to refuse what the tree refuses.
void BM_CertParse_Cursor(benchmark::State& st) {
    const Bytes& der = certificate();
    for (auto _ : st)
        if (!kx::der::well_formed(der)) std::abort();
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

void BM_CertParse_OpenSsl(benchmark::State& st) {
    const Bytes& der = certificate();
    for (auto _ : st) {
        // d2i_X509 moves the pointer past what it has read, so each pass starts with a new one.
        const unsigned char* p = der.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr) std::abort();
        X509_free(x);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// KxCertParse: the fields located and the public key decoded, as d2i_X509
// decodes the whole certificate and its key.
void BM_CertInfo_Kx(benchmark::State& st) {
    const Bytes& der = certificate();
    KX_CERT_INFO info{};
    // Asks for the extensions to be located as well. BM_CertVerify_Kx leaves this at zero.
    info.wantExtensions = 1;
    for (auto _ : st)
        if (KxCertParse(der.data(), static_cast<uint32_t>(der.size()), nullptr, 0, &info) != KX_OK)
            std::abort();
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// The same with the signature checked against the issuer's key (the
// certificate is self-signed), beside d2i_X509 and X509_verify.
void BM_CertVerify_Kx(benchmark::State& st) {
    const Bytes& der = certificate();
    KX_CERT_INFO info{};
    // A first parse without an issuer key fetches the certificate's public key. It belongs to
    // set-up and is not timed.
    if (KxCertParse(der.data(), static_cast<uint32_t>(der.size()), nullptr, 0, &info) != KX_OK) std::abort();
    // Copied out because info is passed as the output of every later call while the issuer key is
    // its input; a pointer into info would have one call read and write the same record.
    const KX_ASYM_KEY issuer = info.publicKey;
    for (auto _ : st)
        if (KxCertParse(der.data(), static_cast<uint32_t>(der.size()), &issuer, 0, &info) != KX_OK)
            std::abort();
}

void BM_CertVerify_OpenSsl(benchmark::State& st) {
    const Bytes& der = certificate();
    for (auto _ : st) {
        const unsigned char* p = der.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        // X509_get0_pubkey lends the key held by the certificate, so there is nothing more to free
        // than x.
        if (x == nullptr || X509_verify(x, X509_get0_pubkey(x)) != 1) std::abort();
        X509_free(x);
    }
}

void BM_CertEncode_Kx(benchmark::State& st) {
    const Bytes& der = certificate();
    // Owns the parsed nodes for the length of the benchmark; the parse writes its root straight
    // into tree.node.
    kx::asn1::Tree tree;
    KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &tree.node);
    // DER has a single encoding for given content, so encoding the tree needs as many bytes as
    // were parsed.
    Bytes out(der.size());
    for (auto _ : st) {
        uint32_t len = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(KxAsn1Encode(tree.get(), out.data(), &len));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// OpenSSL re-encodes from its structures only what it has no cached
// encoding of; a freshly parsed certificate keeps the tbsCertificate bytes.
void BM_CertEncode_OpenSsl(benchmark::State& st) {
    const Bytes& der = certificate();
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    Bytes out(der.size());
    for (auto _ : st) {
        // A non-null pointer makes i2d_X509 write into out instead of allocating, and it is moved
        // to the end of the output, so it is set again on each pass.
        unsigned char* q = out.data();
        benchmark::DoNotOptimize(i2d_X509(x, &q));
    }
    X509_free(x);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// Fixed bytes in the form r || s, chosen by formula and not a valid signature; the conversions
// look only at the encoding. The first byte of r is 0x9D and that of s is (157 + 37 * 32) mod 256
// = 0x3D, so in DER r needs a leading zero byte and s does not.
Bytes raw_signature() {
    Bytes raw(64);
    for (int i = 0; i < 64; ++i) raw[i] = static_cast<uint8_t>(0x9D + 37 * i);
    return raw;
}

void BM_SigEncode_Kx(benchmark::State& st) {
    const Bytes raw = raw_signature();
    // Two 32-byte numbers need at most 2 + 2 * (2 + 33) = 72 bytes in DER.
    uint8_t out[80];
    for (auto _ : st) {
        uint32_t len = sizeof out;
        benchmark::DoNotOptimize(KxDerEncodeEccSignature(raw.data(), 64, out, &len));
    }
}

void BM_SigEncode_OpenSsl(benchmark::State& st) {
    const Bytes raw = raw_signature();
    uint8_t out[80];
    for (auto _ : st) {
        ECDSA_SIG* sig = ECDSA_SIG_new();
        // ECDSA_SIG_set0 takes over both numbers, so ECDSA_SIG_free below releases them too.
        // Building them is timed on purpose: the Kx call also starts from raw bytes.
        ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
        unsigned char* q = out;
        benchmark::DoNotOptimize(i2d_ECDSA_SIG(sig, &q));
        ECDSA_SIG_free(sig);
    }
}

// The raw signature put into DER by the Kx encoder, as input for both decoders. With r taking 33
// content bytes and s 32, the result is 2 + (2 + 33) + (2 + 32) = 71 bytes long.
Bytes der_signature() {
    const Bytes raw = raw_signature();
    Bytes der(80);
    uint32_t len = static_cast<uint32_t>(der.size());
    KxDerEncodeEccSignature(raw.data(), 64, der.data(), &len);
    der.resize(len);
    return der;
}

void BM_SigDecode_Kx(benchmark::State& st) {
    const Bytes der = der_signature();
    uint8_t out[64];
    for (auto _ : st) {
        uint32_t len = sizeof out;
        benchmark::DoNotOptimize(
            KxDerDecodeEccSignatureEx(der.data(), static_cast<uint32_t>(der.size()), 32, out, &len));
    }
}

void BM_SigDecode_OpenSsl(benchmark::State& st) {
    const Bytes der = der_signature();
    uint8_t out[64];
    for (auto _ : st) {
        const unsigned char* p = der.data();
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
        // Pads on the left to 32 bytes, so a number with leading zeros still fills its half of
        // out, giving the fixed-width form the Kx decoder is asked for with its width of 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), out, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), out + 32, 32);
        ECDSA_SIG_free(sig);
        benchmark::DoNotOptimize(out);
    }
}

// The content bytes without tag and length. 0x2A is 1 * 40 + 2 for the first two arcs; 86 48 is 6
// * 128 + 72 = 840; 86 F7 0D is 6 * 16384 + 119 * 128 + 13 = 113549.
const uint8_t kOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};  // 1.2.840.113549.1.1.11

void BM_OidToText_Kx(benchmark::State& st) {
    char text[64];
    for (auto _ : st) benchmark::DoNotOptimize(KxAsn1OidToText(kOid, sizeof kOid, text, sizeof text));
}

void BM_OidToText_OpenSsl(benchmark::State& st) {
    // d2i_ASN1_OBJECT reads a whole element, so the same nine content bytes appear here behind tag
    // 0x06 and their length.
    const unsigned char element[] = {0x06, sizeof kOid, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    const unsigned char* p = element;
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, sizeof element);
    char text[64];
    // The last argument 1 asks for the dotted numbers even when OpenSSL knows a name for the
    // object.
    for (auto _ : st) benchmark::DoNotOptimize(OBJ_obj2txt(text, sizeof text, obj, 1));
    ASN1_OBJECT_free(obj);
}

void BM_OidToAlg_Kx(benchmark::State& st) {
    KxAsn1Node* oid = nullptr;
    // The node is made once outside the loop, so just the lookup from node to algorithm and hash
    // is timed.
    if (KxAsn1NewNode(0x06, kOid, sizeof kOid, &oid) != KX_OK) std::abort();
    uint32_t alg = 0;
    uint32_t hash = 0;
    for (auto _ : st) benchmark::DoNotOptimize(KxAsn1OidToAlg(oid, &alg, &hash));
    KxAsn1Free(oid);
}

// OpenSSL's nearest step: the object's number from its content bytes.
void BM_OidToAlg_OpenSsl(benchmark::State& st) {
    const unsigned char element[] = {0x06, sizeof kOid, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    const unsigned char* p = element;
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, sizeof element);
    for (auto _ : st) benchmark::DoNotOptimize(OBJ_obj2nid(obj));
    ASN1_OBJECT_free(obj);
}

// A 2048-bit PKCS#1 RSAPrivateKey, made once.
const Bytes& rsa_private_key() {
    static const Bytes der = [] {
        kx::ossl::Pkey key(EVP_RSA_gen(2048));
        unsigned char* p = nullptr;
        // For an RSA key i2d_PrivateKey writes the traditional RSAPrivateKey structure, without a
        // PKCS#8 wrapper around it.
        const int n = i2d_PrivateKey(key.get(), &p);
        Bytes out(p, p + n);
        OPENSSL_free(p);
        return out;
    }();
    return der;
}

void BM_RsaKeyDecode_Kx(benchmark::State& st) {
    const Bytes& der = rsa_private_key();
    KX_ASYM_KEY key;
    for (auto _ : st)
        benchmark::DoNotOptimize(KxDerDecodePriKey(der.data(), static_cast<uint32_t>(der.size()), &key));
    // The record holds the private key after the loop, so it is wiped before the stack space is
    // given up.
    KxMemSafeClear(&key, sizeof key);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// OpenSSL's key decoder goes through its provider machinery (about 1000
// times slower), so the pair is its generic DER decoder of the same
// SEQUENCE of nine INTEGERs.
void BM_RsaKeyDecode_OpenSsl(benchmark::State& st) {
    const Bytes& der = rsa_private_key();
    for (auto _ : st) {
        const unsigned char* p = der.data();
        ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
        if (seq == nullptr) std::abort();
        // Frees each decoded element along with the stack that holds them.
        sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// A P-256 key by OpenSSL, made once: its PKCS#8 and SPKI DER.
struct P256Key {
    // Initialised before the constructor body runs, which derives both encodings from it.
    // BM_Pkcs8Encode_OpenSsl also uses the key itself.
    kx::ossl::Pkey key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    Bytes pkcs8, spki;
    P256Key() {
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
        unsigned char* p = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(info, &p);
        pkcs8.assign(p, p + n);
        OPENSSL_free(p);
        PKCS8_PRIV_KEY_INFO_free(info);
        // Must be null again: otherwise i2d_PUBKEY would take the freed address for a buffer to
        // write into.
        p = nullptr;
        n = i2d_PUBKEY(key.get(), &p);
        spki.assign(p, p + n);
        OPENSSL_free(p);
    }
};
// One key for the PKCS#8 and SPKI benchmarks, made on the first call; the references they take to
// its vectors stay valid until the program ends.
const P256Key& p256_key() {
    static const P256Key k;
    return k;
}

// The library computes the point d G (it does not take the stored one),
// OpenSSL takes the stored point but decodes through its provider machinery.
void BM_Pkcs8Decode_Kx(benchmark::State& st) {
    const Bytes& der = p256_key().pkcs8;
    KX_ASYM_KEY key;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            KxDerDecodePkcs8(der.data(), static_cast<uint32_t>(der.size()), nullptr, &key));
}

void BM_Pkcs8Decode_OpenSsl(benchmark::State& st) {
    const Bytes& der = p256_key().pkcs8;
    for (auto _ : st) {
        const unsigned char* p = der.data();
        // Detects the kind of private key from the DER, so it accepts the PKCS#8 form without
        // being told the key type.
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
    }
}

void BM_Pkcs8Encode_Kx(benchmark::State& st) {
    const Bytes& der = p256_key().pkcs8;
    KX_ASYM_KEY key;
    // Fills the record the loop encodes. The decoding, with its point computation, is done once
    // and stays out of the timing.
    KxDerDecodePkcs8(der.data(), static_cast<uint32_t>(der.size()), nullptr, &key);
    uint8_t out[256];
    for (auto _ : st) {
        uint32_t len = sizeof out;
        benchmark::DoNotOptimize(KxDerEncodePkcs8(&key, out, &len));
    }
}

void BM_Pkcs8Encode_OpenSsl(benchmark::State& st) {
    EVP_PKEY* key = p256_key().key.get();
    uint8_t out[256];
    for (auto _ : st) {
        // The conversion to the PKCS#8 structure is part of the loop because the Kx encoder
        // likewise goes from the key to the bytes in one call.
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
        unsigned char* q = out;
        benchmark::DoNotOptimize(i2d_PKCS8_PRIV_KEY_INFO(info, &q));
        PKCS8_PRIV_KEY_INFO_free(info);
    }
}

void BM_SpkiDecode_Kx(benchmark::State& st) {
    const Bytes& der = p256_key().spki;
    KX_ASYM_KEY key;
    for (auto _ : st)
        benchmark::DoNotOptimize(KxDerDecodeSpki(der.data(), static_cast<uint32_t>(der.size()), &key));
}

void BM_SpkiDecode_OpenSsl(benchmark::State& st) {
    const Bytes& der = p256_key().spki;
    for (auto _ : st) {
        const unsigned char* p = der.data();
        EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        // The decoded pointer is handed to the benchmark library so the compiler cannot treat the
        // decoding as unused; the key is then freed within the same pass.
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
    }
}

// A request built and signed here for a fresh key of the type, made once.
const Bytes& request(uint32_t type) {
    // Searched by reference: the function returns a reference into this list, which a copied pair
    // could not support.
    static std::vector<std::pair<uint32_t, Bytes>> made;
    for (const auto& [t, der] : made)
        if (t == type) return der;
    KX_ASYM_KEY key;
    std::memset(&key, 0, sizeof key);
    key.type = type;
    // The length is in bytes: 256 for RSA-2048 and 32 for SM2. Another type, such as the P-256
    // curve id passed in below, gets 0.
    key.keyLen = type == KX_ASYM_RSA ? 256 : type == KX_ASYM_SM2 ? 32 : 0;
    // SM2 signs over SM3 and the other types over SHA-256; the same id goes into signing and into
    // the request, which must agree for the self-signature to verify.
    const uint32_t hashId = type == KX_ASYM_SM2 ? KX_HASH_SM3 : KX_HASH_SHA256;
    uint8_t info[1024], sig[256], req[2048];
    uint32_t infoLen = sizeof info, sigLen = sizeof sig, reqLen = sizeof req;
    // The order matters, and || stops at the first failure: the key, the request info holding its
    // public part, the signature over exactly those info bytes, then the request that joins info
    // and signature.
    if (KxAsymGenKeyPair(&key) != KX_OK ||
        KxP10GenRequestInfo(&key, nullptr, "C=CN,O=Bench Org,CN=bench.example", info, &infoLen) != KX_OK ||
        KxAsymSignMsg(&key, hashId, info, infoLen, sig, &sigLen) != KX_OK ||
        KxP10GenRequest(info, infoLen, sig, hashId, req, &reqLen) != KX_OK)
        std::abort();
    // The request carries just the public key, so the private one is wiped as soon as signing is
    // done.
    KxMemSafeClear(&key, sizeof key);
    made.emplace_back(type, Bytes(req, req + reqLen));
    return made.back().second;
}

// Read, subject text, key and self-signature check.
void BM_P10Parse_Kx(benchmark::State& st, uint32_t type) {
    const Bytes& der = request(type);
    KX_ASYM_KEY key;
    char dn[128];
    for (auto _ : st) {
        // Set again for each call, as it is passed by address with the capacity of dn.
        uint32_t dnLen = sizeof dn;
        if (KxP10ParseRequest(der.data(), static_cast<uint32_t>(der.size()), &key, nullptr, dn, &dnLen) !=
            KX_OK)
            std::abort();
    }
}

// The reading alone: the tree the parse walks.
void BM_P10Parse_Tree(benchmark::State& st, uint32_t type) {
    const Bytes& der = request(type);
    for (auto _ : st) {
        KxAsn1Node* tree = nullptr;
        if (KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &tree) != KX_OK) std::abort();
        KxAsn1Free(tree);
    }
}

// d2i_X509_REQ and X509_REQ_verify with the request's key: the same work.
// SM2 needs the distinguishing identity set on the request.
void BM_P10Parse_OpenSsl(benchmark::State& st, uint32_t type) {
    const Bytes& der = request(type);
    // Sixteen characters; sizeof kId - 1 leaves out the terminator, which would otherwise become
    // part of the identity and change the digest.
    static const char kId[] = "1234567812345678";
    for (auto _ : st) {
        const unsigned char* p = der.data();
        X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
        if (req == nullptr) std::abort();
        // The identity enters the hash that SM2 verifies, so it has to be set before
        // X509_REQ_verify. The other types do not use one.
        if (type == KX_ASYM_SM2) {
            ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
            ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kId), sizeof kId - 1);
            // The request takes over id, so X509_REQ_free releases it and it must not be freed
            // here.
            X509_REQ_set0_distinguishing_id(req, id);
        }
        if (X509_REQ_verify(req, X509_REQ_get0_pubkey(req)) != 1) std::abort();
        X509_REQ_free(req);
    }
}

// d2i_X509_REQ alone, beside the tree.
void BM_P10Parse_OpenSslDecode(benchmark::State& st, uint32_t type) {
    const Bytes& der = request(type);
    for (auto _ : st) {
        const unsigned char* p = der.data();
        X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
        if (req == nullptr) std::abort();
        X509_REQ_free(req);
    }
}

// ---- PKCS#7 signed data ------------------------------------------------------

// An RSA-2048 signed message by PKCS7_sign without attributes: 1 KiB of
// content, the signer's certificate and with `extra` more certificates.
const Bytes& signed_message(int extra) {
    static std::vector<std::pair<int, Bytes>> made;
    for (const auto& [n, der] : made)
        if (n == extra) return der;
    kx::ossl::Pkey key(EVP_RSA_gen(2048));
    const Bytes certDer = self_signed(key.get());
    const unsigned char* p = certDer.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
    STACK_OF(X509)* others = sk_X509_new_null();
    for (int i = 0; i < extra; ++i) {
        // Each additional certificate has its own P-256 key, so the certificates in the set are
        // distinct.
        kx::ossl::Pkey k(EVP_EC_gen("P-256"));
        const Bytes d = self_signed(k.get());
        const unsigned char* q = d.data();
        // The stack holds the pointer itself, so the certificate lives until sk_X509_pop_free at
        // the end.
        sk_X509_push(others, d2i_X509(nullptr, &q, static_cast<long>(d.size())));
    }
    const Bytes content(1024, 'c');
    // The BIO reads from content without copying it, so content must outlive it.
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // PKCS7_BINARY keeps the content bytes as they are, without line-ending conversion. The
    // signer's certificate goes in together with the others, which gives 1 + extra in the message.
    PKCS7* p7 = PKCS7_sign(cert, key.get(), others, in, PKCS7_BINARY | PKCS7_NOATTR);
    if (p7 == nullptr) std::abort();
    unsigned char* out = nullptr;
    const int n = i2d_PKCS7(p7, &out);
    made.emplace_back(extra, Bytes(out, out + n));
    OPENSSL_free(out);
    PKCS7_free(p7);
    BIO_free(in);
    sk_X509_pop_free(others, X509_free);
    X509_free(cert);
    return made.back().second;
}

// Every output: the content, the certificates, algorithm, hash, signature.
void BM_P7SignedDecode_Kx(benchmark::State& st, int extra) {
    const Bytes& der = signed_message(extra);
    // Room for twice the 1024 content bytes, and 512 for a signature that has 256 with RSA-2048.
    std::vector<uint8_t> content(2048), certs(KX_P7_MAX_CERTIFICATES), sig(512);
    for (auto _ : st) {
        // Lengths are passed by address, so each pass begins with the full capacities and zeroed
        // results.
        uint32_t contentLen = 2048, count = 0, alg = 0, hash = 0, sigLen = 512;
        if (KxP7DecodeSignedData(der.data(), static_cast<uint32_t>(der.size()), content.data(), &contentLen,
                                 certs.data(), &count, &alg, &hash, sig.data(), &sigLen) != KX_OK ||
            count != static_cast<uint32_t>(1 + extra) || sigLen != 256)
            std::abort();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

void BM_P7SignedDecode_Pkcs7(benchmark::State& st, int extra) {
    const Bytes& der = signed_message(extra);
    for (auto _ : st) {
        const unsigned char* p = der.data();
        // Decodes the structure only; no signature is checked, in line with the Kx decoder's
        // listed outputs.
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
        if (p7 == nullptr) std::abort();
        PKCS7_free(p7);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

void BM_P7SignedDecode_Cms(benchmark::State& st, int extra) {
    const Bytes& der = signed_message(extra);
    for (auto _ : st) {
        const unsigned char* p = der.data();
        // The same bytes through OpenSSL's CMS types, since CMS reads PKCS#7 signed data of this
        // kind.
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
        if (cms == nullptr) std::abort();
        CMS_ContentInfo_free(cms);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * der.size()));
}

// ---- PKCS#12 files -----------------------------------------------------------

// A PKCS#12 file of a fresh key and its self-signed certificate by
// PKCS12_create, with 2048 iterations for the MAC and both contents: the
// key and the certificates under the PBE nid given (0: OpenSSL's default,
// PBES2 with AES-256-CBC and HMAC-SHA256), an SHA-256 MAC.
constexpr const char* kPfxPassword = "bench-Pfx.1";

const Bytes& pfx_file(const char* group, int nid) {
    static std::vector<std::pair<std::string, Bytes>> made;
    // The key names both choices, for example P-256/0 or RSA/0; a null group means RSA-2048.
    const std::string name = std::string(group ? group : "RSA") + "/" + std::to_string(nid);
    for (const auto& [n, der] : made)
        if (n == name) return der;
    kx::ossl::Pkey key(group ? EVP_EC_gen(group) : EVP_RSA_gen(2048));
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("bench.example"), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_set_pubkey(x, key.get());
    X509_sign(x, key.get(), EVP_sha256());
    // The same nid is used for the key and for the certificates. The two 2048s are the iterations
    // of the encryption and of the MAC, and the null before the nids says there are no further
    // certificates.
    PKCS12* p12 = PKCS12_create(kPfxPassword, nullptr, key.get(), x, nullptr, nid, nid, 2048, 2048, 0);
    unsigned char* p = nullptr;
    // A failed PKCS12_create gives n = 0, so the one test below catches both a missing file and a
    // failed encoding.
    const int n = p12 ? i2d_PKCS12(p12, &p) : 0;
    if (n <= 0) std::abort();
    made.emplace_back(name, Bytes(p, p + n));
    OPENSSL_free(p);
    PKCS12_free(p12);
    X509_free(x);
    return made.back().second;
}

// The bytes entry of KxPfxParse: MAC, the two contents, the key read into
// the record (the public point of a curve key recomputed) and the
// certificate copied out.
void BM_PfxParse_Kx(benchmark::State& st, const char* group, int nid) {
    const Bytes& der = pfx_file(group, nid);
    KX_ASYM_KEY key;
    std::vector<uint8_t> cert;
    // The parse runs inside kx::guarded, which yields the status compared here, so that wrapper is
    // part of the measured time.
    for (auto _ : st)
        if (kx::guarded<kx::ossl::Engine>([&] { return kx::pkcs12::parse(der, kPfxPassword, key, cert); }) !=
            KX_OK)
            std::abort();
    KxMemSafeClear(&key, sizeof key);
}

// d2i_PKCS12 + PKCS12_parse: the same MAC check and decryptions, the key
// as an EVP_PKEY and the certificate as an X509.
void BM_PfxParse_OpenSsl(benchmark::State& st, const char* group, int nid) {
    const Bytes& der = pfx_file(group, nid);
    for (auto _ : st) {
        const unsigned char* p = der.data();
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
        EVP_PKEY* key = nullptr;
        X509* x = nullptr;
        // PKCS12_parse hands over a new key and certificate on each pass, and both are freed by
        // the caller. The null last argument asks for no additional certificates.
        if (p12 == nullptr || PKCS12_parse(p12, kPfxPassword, &key, &x, nullptr) != 1) std::abort();
        EVP_PKEY_free(key);
        X509_free(x);
        PKCS12_free(p12);
    }
}

}  // namespace

// The names replace those of the functions, so that the two sides of a pair share a stem and
// differ in the last part.
BENCHMARK(BM_CertParse_Kx)->Name("Pki/CertParse/kx");
BENCHMARK(BM_CertParse_Cursor)->Name("Pki/CertParse/kx-cursor");
BENCHMARK(BM_CertParse_OpenSsl)->Name("Pki/CertParse/openssl");
BENCHMARK(BM_CertInfo_Kx)->Name("Pki/CertInfo/kx");
// The OpenSSL parse is registered a second time under the CertInfo stem, as the counterpart of
// KxCertParse too.
BENCHMARK(BM_CertParse_OpenSsl)->Name("Pki/CertInfo/openssl");
BENCHMARK(BM_CertVerify_Kx)->Name("Pki/CertVerify/kx");
BENCHMARK(BM_CertVerify_OpenSsl)->Name("Pki/CertVerify/openssl");
BENCHMARK(BM_CertEncode_Kx)->Name("Pki/CertEncode/kx");
BENCHMARK(BM_CertEncode_OpenSsl)->Name("Pki/CertEncode/openssl");
BENCHMARK(BM_SigEncode_Kx)->Name("Pki/EcdsaSigEncode/kx");
BENCHMARK(BM_SigEncode_OpenSsl)->Name("Pki/EcdsaSigEncode/openssl");
BENCHMARK(BM_SigDecode_Kx)->Name("Pki/EcdsaSigDecode/kx");
BENCHMARK(BM_SigDecode_OpenSsl)->Name("Pki/EcdsaSigDecode/openssl");
BENCHMARK(BM_OidToText_Kx)->Name("Pki/OidToText/kx");
BENCHMARK(BM_OidToText_OpenSsl)->Name("Pki/OidToText/openssl");
BENCHMARK(BM_OidToAlg_Kx)->Name("Pki/OidToAlg/kx");
BENCHMARK(BM_OidToAlg_OpenSsl)->Name("Pki/OidToAlg/openssl");
BENCHMARK(BM_RsaKeyDecode_Kx)->Name("Pki/RsaKeyDecode/kx");
BENCHMARK(BM_RsaKeyDecode_OpenSsl)->Name("Pki/RsaKeyDecode/openssl");

BENCHMARK(BM_Pkcs8Decode_Kx)->Name("Pki/Pkcs8Decode/P256/kx");
BENCHMARK(BM_Pkcs8Decode_OpenSsl)->Name("Pki/Pkcs8Decode/P256/openssl");
BENCHMARK(BM_Pkcs8Encode_Kx)->Name("Pki/Pkcs8Encode/P256/kx");
BENCHMARK(BM_Pkcs8Encode_OpenSsl)->Name("Pki/Pkcs8Encode/P256/openssl");
BENCHMARK(BM_SpkiDecode_Kx)->Name("Pki/SpkiDecode/P256/kx");
BENCHMARK(BM_SpkiDecode_OpenSsl)->Name("Pki/SpkiDecode/P256/openssl");

// The captured value becomes the type argument. The label rsa2048 does not show in the results,
// because Name overrides it.
BENCHMARK_CAPTURE(BM_P10Parse_Kx, rsa2048, KX_ASYM_RSA)->Name("Pki/P10Parse/RSA2048/kx");
BENCHMARK_CAPTURE(BM_P10Parse_OpenSsl, rsa2048, KX_ASYM_RSA)->Name("Pki/P10Parse/RSA2048/openssl");
// The curve id itself is passed as the key type, and it also keys the stored request.
BENCHMARK_CAPTURE(BM_P10Parse_Kx, p256, KX_ECC_CURVE_P256)->Name("Pki/P10Parse/P256/kx");
BENCHMARK_CAPTURE(BM_P10Parse_OpenSsl, p256, KX_ECC_CURVE_P256)->Name("Pki/P10Parse/P256/openssl");
BENCHMARK_CAPTURE(BM_P10Parse_Kx, sm2, KX_ASYM_SM2)->Name("Pki/P10Parse/SM2/kx");
BENCHMARK_CAPTURE(BM_P10Parse_OpenSsl, sm2, KX_ASYM_SM2)->Name("Pki/P10Parse/SM2/openssl");
BENCHMARK_CAPTURE(BM_P10Parse_Tree, p256, KX_ECC_CURVE_P256)->Name("Pki/P10Decode/P256/kx-tree");
BENCHMARK_CAPTURE(BM_P10Parse_OpenSslDecode, p256, KX_ECC_CURVE_P256)->Name("Pki/P10Decode/P256/openssl");

BENCHMARK_CAPTURE(BM_P7SignedDecode_Kx, one, 0)->Name("Pki/P7SignedDecode/1cert/kx");
BENCHMARK_CAPTURE(BM_P7SignedDecode_Pkcs7, one, 0)->Name("Pki/P7SignedDecode/1cert/openssl");
BENCHMARK_CAPTURE(BM_P7SignedDecode_Cms, one, 0)->Name("Pki/P7SignedDecode/1cert/openssl-cms");
// Three extra certificates and the signer's own make the four in the name.
BENCHMARK_CAPTURE(BM_P7SignedDecode_Kx, four, 3)->Name("Pki/P7SignedDecode/4certs/kx");
BENCHMARK_CAPTURE(BM_P7SignedDecode_Pkcs7, four, 3)->Name("Pki/P7SignedDecode/4certs/openssl");
BENCHMARK_CAPTURE(BM_P7SignedDecode_Cms, four, 3)->Name("Pki/P7SignedDecode/4certs/openssl-cms");
BENCHMARK_CAPTURE(BM_PfxParse_Kx, p256, "P-256", 0)->Name("Pki/PfxParse/P256/kx");
BENCHMARK_CAPTURE(BM_PfxParse_OpenSsl, p256, "P-256", 0)->Name("Pki/PfxParse/P256/openssl");
BENCHMARK_CAPTURE(BM_PfxParse_Kx, rsa2048, nullptr, 0)->Name("Pki/PfxParse/RSA2048/kx");
BENCHMARK_CAPTURE(BM_PfxParse_OpenSsl, rsa2048, nullptr, 0)->Name("Pki/PfxParse/RSA2048/openssl");
// The legacy 3DES scheme in place of the default, for the key and the certificates alike, shows
// how the cost shifts with the PBE.
BENCHMARK_CAPTURE(BM_PfxParse_Kx, rsa2048_3des, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC)
    ->Name("Pki/PfxParse/RSA2048-3DES/kx");
BENCHMARK_CAPTURE(BM_PfxParse_OpenSsl, rsa2048_3des, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC)
    ->Name("Pki/PfxParse/RSA2048-3DES/openssl");
