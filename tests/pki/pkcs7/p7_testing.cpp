/*
 * Builds, reads back and prepares the inputs that the PKCS#7 tests share. Messages go through the
 * exported encode and decode functions, while keys, PEM files and PKCS#12 files come from the
 * openssl command and live in one scratch directory. The key and certificate helpers first ask for
 * the test CA of the wanted kind and then use its files by name, so that order matters. Failures
 * inside a helper are mostly reported as non-fatal expectations, and the helper still returns a
 * value.
 */
#include "p7_testing.h"

#include "../openssl_peer.h"
#include "pki/der/reader.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/content.h"

namespace kxt::p7 {

using kxt::x509::Kind;
using kxt::x509::scratch;

// Empty content is passed as null, which asks for a detached message, and an empty sig as null,
// which asks for one without signer. The certificate goes in without a length.
Bytes signed_message(uint32_t keyType, uint32_t hashId, const Bytes& content, const Bytes& cert,
                     const Bytes& sig) {
    const Made m = made([&](uint8_t** out, uint32_t* len) {
        return KxP7EncodeSignedData(keyType, hashId, content.empty() ? nullptr : content.data(),
                                    static_cast<uint32_t>(content.size()), cert.data(),
                                    sig.empty() ? nullptr : sig.data(), static_cast<uint32_t>(sig.size()),
                                    out, len);
    });
    EXPECT_EQ(kxt::code_name(KX_OK), kxt::code_name(m.rc));
    return m.der;
}

Decoded decode_signed(const Bytes& msg) {
    Decoded d;
    const auto n = static_cast<uint32_t>(msg.size());
    uint32_t sigLen = 0;
    // The first pass has no buffers and only learns the two lengths. If it fails, d keeps that
    // code and its outputs stay empty.
    d.rc = KxP7DecodeSignedData(msg.data(), n, nullptr, &d.contentLen, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &sigLen);
    if (d.rc != KX_OK) return d;
    d.content.resize(d.contentLen);
    d.sig.resize(sigLen);
    d.certs.resize(KX_P7_MAX_CERTIFICATES);
    d.rc = KxP7DecodeSignedData(msg.data(), n, d.content.data(), &d.contentLen, d.certs.data(), &d.count,
                                &d.alg, &d.hash, d.sig.data(), &sigLen);
    EXPECT_EQ(d.content.size(), d.contentLen);
    EXPECT_EQ(d.sig.size(), sigLen);
    // The certificates fill a prefix of the buffer: their DER, one after another.
    kx::der::Reader certs(d.certs);
    // Walking count certificates leaves the reader at the end of the filled part. With one of 600
    // bytes in 32768, 32168 remain and certs shrinks to 600.
    kx::der::Element cert;
    for (uint32_t i = 0; i < d.count; ++i) EXPECT_TRUE(certs.next(cert)) << "certificate " << i;
    d.certs.resize(d.certs.size() - certs.remaining());
    return d;
}

namespace {

kx::ossl::Pkey read_key(const std::string& name) {
    kx::ossl::Pkey key = kxt::pem_private_key(scratch().path(name));
    EXPECT_NE(nullptr, key) << name;
    return key;
}

}  // namespace

// The CA is requested for its files alone; the key is then read from the scratch directory.
kx::ossl::Pkey leaf_pkey(Kind k) {
    (void)kxt::x509::openssl_ca(k);
    return read_key(std::string(kxt::x509::name_of(k)) + "-leaf.key");
}

kx::ossl::Pkey ca_pkey(Kind k) {
    (void)kxt::x509::openssl_ca(k);
    return read_key(std::string(kxt::x509::name_of(k)) + "-ca.key");
}

std::string leaf_pem(Kind k) {
    const std::string n = kxt::x509::name_of(k);
    (void)kxt::x509::openssl_ca(k);
    std::string out;
    EXPECT_EQ(0,
              scratch().run("openssl x509 -inform DER -in " + n + "-leaf.der -out " + n + "-leaf.pem", &out))
        << out;
    return scratch().path(n + "-leaf.pem");
}

Pfx pfx(const std::string& args, const std::string& password) {
    const auto& s = scratch();
    const auto& ca = kxt::x509::openssl_ca(Kind::P256);
    // Numbers the files, so that one call does not overwrite the output of another.
    static int made = 0;
    const std::string name = "p7-" + std::to_string(made++) + ".p12";
    std::string out;
    EXPECT_EQ(0, s.run("openssl pkcs12 -export -in " + ca.certificatePem +
                           " -inkey p256-ca.key -passout 'pass:" + password + "' " + args + " -out " + name,
                       &out))
        << out;
    const Bytes file = s.read(name);

    // PFX { version, authSafe data ContentInfo, macData }; the authSafe's
    // content is a SEQUENCE OF ContentInfo.
    Pfx p{{}, ca.certificate};
    kx::der::Reader in(file), top, safes;
    kx::der::Element authSafe;
    kx::der::Bytes content;
    EXPECT_TRUE(in.sequence(top) && top.skip(kx::der::Tag::kInteger) && top.next(authSafe));
    EXPECT_EQ(KX_OK, kx::pkcs7::read_data(authSafe.raw, content));
    kx::der::Reader list(content);
    EXPECT_TRUE(list.sequence(safes));
    kx::der::Element info;
    // Keeps the whole ContentInfo, header included. Were there several encrypted ones, the last
    // would win.
    while (safes.next(info)) {
        kx::pkcs7::ContentInfo ci;
        EXPECT_EQ(KX_OK, kx::pkcs7::read_content_info(info.raw, ci));
        if (kx::pkcs7::type_number(ci.type) == KX_P7_ENCRYPTED_DATA)
            p.encryptedData.assign(info.raw.begin(), info.raw.end());
    }
    EXPECT_FALSE(p.encryptedData.empty()) << "no encryptedData in the file";
    return p;
}

Bytes bag_certificate(const Bytes& safeContents) {
    using kx::der::Tag;
    kx::der::Reader in(safeContents), bags, bag, value, certBag, certValue;
    kx::der::Bytes type, certType, cert;
    // Each step enters what the previous one opened, so a mismatch anywhere ends in an empty
    // result. Only the first bag is looked at.
    if (!in.sequence(bags) || !bags.sequence(bag) || !bag.oid(type) ||
        kx::oid::find(type) != &kx::oid::get(kx::oid::Id::kCertBag) || !bag.enter(Tag::context(0), value) ||
        !value.sequence(certBag) || !certBag.oid(certType) || !certBag.enter(Tag::context(0), certValue) ||
        !certValue.octet_string(cert))
        return {};
    return Bytes(cert.begin(), cert.end());
}

}  // namespace kxt::p7
