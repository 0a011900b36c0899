// PKCS#7 messages and the CFCA key envelope: `kx p7 sign` signs content
// with a private key and wraps the signature, the signer's certificate and
// (unless detached) the content into signed data; `kx p7 verify` checks a
// signed message with the key of its first certificate; `kx p7 show`
// prints what a message holds (and decrypts encrypted data with -pass).
// `kx envelope seal` puts a private key into a CFCA envelope for a
// recipient's key or certificate, `kx envelope open` takes it out again
// with the recipient's private key. And their self-tests.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "tool.h"

namespace kxtool {
namespace {

// ---- shared pieces ---------------------------------------------------------------

const char* algorithm_name(uint32_t alg) {
    // The null for an unlisted value matters to both callers: run_verify refuses to check such a
    // message, while show_signed prints "?" where the name would stand and carries on.
    switch (alg) {
        case KX_P7_ALG_RSA:
            return "RSA";
        case KX_P7_ALG_SM2:
            return "SM2";
        case KX_P7_ALG_ECDSA:
            return "ECDSA";
        default:
            return nullptr;
    }
}

// Takes a block the library allocated.
Bytes take(uint8_t* block, uint32_t len) {
    // The contents are copied into a vector first, so the library's block can go back at once and
    // callers need no cleanup on their later return paths. The caller's own pointer dangles
    // afterwards and must not be used or freed again.
    Bytes b(block, block + len);
    void* p = block;
    // KxMemFree wants the address of a pointer, which is why the block goes through the local p.
    // Here and in take_secret the memory returns to the allocator it came from, not to free or
    // delete.
    KxMemFree(&p);
    return b;
}

// The same for a block holding a secret: wiped before it is freed.
SecretBytes take_secret(uint8_t* block, uint32_t len) {
    SecretBytes b(block, block + len);
    // The wipe has to come after the copy and before the free: once the block is released its
    // bytes can no longer be cleared, and until then they are the secret itself. The copy lives on
    // in a SecretBytes.
    KxMemSafeClear(block, len);
    void* p = block;
    KxMemFree(&p);
    return b;
}

// The subject of a certificate as DN text.
std::string subject_text(const Bytes& cert) {
    KX_CERT_INFO info{};
    // A certificate that does not parse, or whose name has no text form, becomes "?" instead of an
    // error, so that show_signed can still list the remaining certificates.
    if (KxCertParse(cert.data(), static_cast<uint32_t>(cert.size()), nullptr, 0, &info) != KX_OK) return "?";
    return dn_text(info.subject, info.subjectLen).value_or("?");
}

// ---- p7 --------------------------------------------------------------------------

// What KxP7DecodeSignedData found.
struct SignedParts {
    // Callers look at rc before the other fields. When the first decoding call fails, the rest
    // keep these defaults, with empty buffers and zero numbers.
    uint32_t rc = KX_OK;
    Bytes content;
    Bytes certs;  // their DER one after another
    uint32_t count = 0, alg = 0, hash = 0;
    Bytes sig;

    // The i-th certificate's DER.
    Bytes certificate(uint32_t i) const {
        // certs holds whole DER elements back to back, so the i-th is found by stepping over the
        // ones before it. For i = 2 the loop passes two elements while i falls to 0, then copies
        // the third with its tag and length bytes.
        Walk w(certs.data(), static_cast<uint32_t>(certs.size()));
        for (Element e; w.next(e); --i)
            if (i == 0) return Bytes(e.raw, e.raw + e.rawLen);
        // An index past the last certificate gives an empty result, which callers have to tell
        // apart from DER themselves. check_signature tests count before it asks for certificate 0.
        return {};
    }
};

// Decodes signed data in two passes: the first learns the buffer sizes, the second fills the
// buffers and the signer's fields. Any failure is left in rc for the caller to report, since the
// same reader serves verify, show and the self-test.
SignedParts read_signed(const Bytes& der) {
    SignedParts p;
    const auto n = static_cast<uint32_t>(der.size());
    uint32_t contentLen = 0, sigLen = 0;
    // With null buffers the call just reports the lengths of content and signature. Both stay 0
    // when the message has no such part, and the empty vectors that result are what callers later
    // test for.
    p.rc = KxP7DecodeSignedData(der.data(), n, nullptr, &contentLen, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &sigLen);
    if (p.rc != KX_OK) return p;
    p.content.resize(contentLen);
    p.sig.resize(sigLen);
    // The decoder reports how many certificates it wrote but not how many bytes, so the buffer
    // gets the library's fixed maximum here and is cut to its real size below.
    p.certs.resize(KX_P7_MAX_CERTIFICATES);
    p.rc = KxP7DecodeSignedData(der.data(), n, p.content.data(), &contentLen, p.certs.data(), &p.count,
                                &p.alg, &p.hash, p.sig.data(), &sigLen);
    // Adds up the full lengths of the first count elements and drops the unused tail. Two
    // certificates of 800 and 900 bytes leave certs at 1700. The test on count comes first in the
    // loop, so the zero filling behind the last certificate is not walked as DER.
    Walk w(p.certs.data(), static_cast<uint32_t>(p.certs.size()));
    size_t used = 0;
    Element e;
    for (uint32_t i = 0; i < p.count && w.next(e); ++i) used += e.rawLen;
    p.certs.resize(used);
    return p;
}

// Both a missing path and an unreadable file give nullopt, and the callers turn either into
// kExitFailed.
std::optional<Bytes> read_message(const Options& o) {
    const auto path = input_path(o, 1);
    if (!path) return std::nullopt;
    return read_der_or_pem(*path);
}

// Anything but "pem" is written as DER, so the spelling of -outform has to be checked earlier, as
// run_sign does. Without -out the message goes to "-".
int write_message(const Options& o, const Bytes& der) {
    const std::string form = o.get("-outform").value_or("der");
    const std::string out = o.get("-out").value_or("-");
    if (form == "pem") return write_all(out, to_pem("PKCS7", der)) ? 0 : kExitFailed;
    return write_all(out, der) ? 0 : kExitFailed;
}

// Signs in a fixed order: options first, then the key, the digest (whose default depends on the
// key), certificate and content, and last the signature and the message around it. The output is
// opened after all of that has worked, so a failure on the way leaves an existing -out file as it
// was.
int run_sign(const Options& o) {
    const auto keyPath = o.get("-key");
    const auto certPath = o.get("-cert");
    if (!keyPath || !certPath)
        return fail(kExitUsage, "a key (-key KEYFILE) and its certificate (-cert FILE) are needed");
    const std::string form = o.get("-outform").value_or("der");
    if (form != "der" && form != "pem") return fail(kExitUsage, "-outform must be der or pem");
    Key signer;
    // load_key gives 0 on success and otherwise the exit status to return.
    if (int status = load_key(o, "-key", KeyUse::kPrivate, signer)) return status;
    const KX_ASYM_KEY& key = signer.rec.key;
    // The default digest follows the key type, so the key must be loaded by now. SM2 keys get sm3,
    // the others sha256, and an explicit -a overrides either.
    const std::string digestName = o.get("-a").value_or(key.type == KX_ASYM_SM2 ? "sm3" : "sha256");
    const Digest* digest = find_digest(digestName);
    if (digest == nullptr)
        return fail(kExitUsage, "unknown digest '" + digestName + "' (" + kDigestNames + ")");
    const uint32_t hashId = digest->id;
    auto cert = read_der_or_pem(*certPath);
    if (!cert) return kExitFailed;
    const auto inPath = input_path(o, 1);
    if (!inPath) return kExitUsage;
    auto content = read_all(*inPath);
    if (!content) return kExitFailed;
    // The library takes 32-bit lengths. Stopping at half their range, just under 2 GiB, keeps the
    // cast below exact and leaves room for the certificate, signature and DER headers that are
    // added to the content.
    if (content->size() > UINT32_MAX / 2) return fail(kExitFailed, "content too large");
    const auto contentLen = static_cast<uint32_t>(content->size());

    uint32_t len = 0;
    // Asked with a null buffer, the call gives the room a signature needs; the second call does
    // the signing. If the first fails, the second is skipped and its code is the one reported.
    uint32_t rc = KxAsymSignMsg(&key, hashId, content->data(), contentLen, nullptr, &len);
    Bytes sig(len);
    if (rc == KX_OK) rc = KxAsymSignMsg(&key, hashId, content->data(), contentLen, sig.data(), &len);
    if (rc != KX_OK) return fail_rc("signing the content", rc);
    // The second call may set len below the size first announced, so the vector is cut to the
    // bytes really written before they go into the message.
    sig.resize(len);
    // An elliptic-curve key carries its curve as the type, such as KX_ECC_CURVE_P256, so ECDSA is
    // recognised as whatever is neither RSA nor SM2. Signing gives r and s as plain fixed-length
    // halves; check_signature undoes this conversion when it reads the message back.
    if (key.type != KX_ASYM_RSA && key.type != KX_ASYM_SM2) {  // ECDSA goes in as DER
        auto der = signature_to_der(sig);
        if (!der) return kExitFailed;
        sig = std::move(*der);
    }
    uint8_t* msg = nullptr;
    uint32_t msgLen = 0;
    const bool detached = o.has("-detached");
    // A detached message is made by passing no content and length 0. The signature was computed
    // over the content above in both cases, so the verifier needs the very same bytes. The
    // certificate goes in without a length because its DER header states it.
    rc = KxP7EncodeSignedData(key.type, hashId, detached ? nullptr : content->data(),
                              detached ? 0 : contentLen, cert->data(), sig.data(),
                              static_cast<uint32_t>(sig.size()), &msg, &msgLen);
    if (rc != KX_OK) return fail_rc("assembling the signed message", rc);
    return write_message(o, take(msg, msgLen));
}

// 0 when the signature of the first SignerInfo verifies over content with
// the key of the first certificate.
uint32_t check_signature(const SignedParts& p, const Bytes& content) {
    KX_ASYM_KEY key{};
    // A message without certificates offers no key to check with, so it ends here before
    // certificate 0 is asked for.
    if (p.count == 0) return KX_ERR_INVALID_DATA;
    const Bytes cert = p.certificate(0);
    if (certificate_key(cert.data(), static_cast<uint32_t>(cert.size()), key) != KX_OK)
        return KX_ERR_INVALID_DATA;
    Bytes sig = p.sig;
    if (p.alg == KX_P7_ALG_ECDSA) {  // ECDSA: DER to r || s of the curve's field length
        // The buffer fits the largest pair, that of P-521, whose field elements take 66 bytes
        // each, 132 in all. On P-256 the decoder fills 64: r and s are padded to 32 bytes each,
        // the form the verify call takes.
        uint8_t raw[2 * 66];
        uint32_t rawLen = sizeof raw;
        const uint32_t rc = KxDerDecodeEccSignatureEx(sig.data(), static_cast<uint32_t>(sig.size()),
                                                      KxEccGetModLen(key.type), raw, &rawLen);
        if (rc != KX_OK) return KX_ERR_VERIFY_FAILED;
        sig.assign(raw, raw + rawLen);
    }
    // In SM2 signatures the message hash starts from Z, a digest over the signer's identity and
    // public key, so the library is told to include it. RSA and ECDSA hash the content alone.
    const uint32_t withZ = key.type == KX_ASYM_SM2 ? 1 : 0;
    return KxAsymVerifySignatureMsg(&key, withZ, p.hash, content.data(),
                                    static_cast<uint32_t>(content.size()), sig.data(),
                                    static_cast<uint32_t>(sig.size()));
}

// Succeeds when the signature matches the content under the key of the first certificate. The
// result says nothing about who issued that certificate or whether it is still valid, since
// neither is looked at here.
int run_verify(const Options& o) {
    auto der = read_message(o);
    if (!der) return kExitFailed;
    const SignedParts p = read_signed(*der);
    if (p.rc != KX_OK) return fail_rc("reading the signed message", p.rc);
    // This covers messages that carry just certificates as well as signers the decoder could not
    // read; in both cases there is nothing to hand to check_signature.
    if (p.sig.empty() || algorithm_name(p.alg) == nullptr)
        return fail(kExitFailed, "no signature that can be checked");
    Bytes content = p.content;
    // A file given with -content takes precedence over content inside the message. Without the
    // option the embedded content is used, and if that is empty the message counts as detached, so
    // an embedded content of zero bytes also needs -content.
    if (const auto contentPath = o.get("-content")) {
        auto given = read_all(*contentPath);
        if (!given) return kExitFailed;
        content = *given;
    } else if (content.empty()) {
        return fail(kExitUsage, "a detached message: give its content (-content FILE)");
    }
    const uint32_t rc = check_signature(p, content);
    if (rc != KX_OK) {
        std::printf("verify failure\n");
        return kExitFailed;
    }
    std::printf("verify OK\n");
    // The content is written after the signature has verified, so a message that fails leaves no
    // output behind. For a detached message this copies the -content file.
    if (const auto out = o.get("-out")) return write_all(*out, content) ? 0 : kExitFailed;
    return 0;
}

// Lists the parts without checking the signature. It decodes the message itself, so run_show can
// pass the raw DER along.
int show_signed(const Bytes& der, const Options& o) {
    const SignedParts p = read_signed(der);
    if (p.rc != KX_OK) return fail_rc("reading the signed message", p.rc);
    std::printf("content: %zu bytes%s\n", p.content.size(), p.content.empty() ? " (detached or empty)" : "");
    std::printf("certificates: %u\n", p.count);
    for (uint32_t i = 0; i < p.count; ++i)
        std::printf("  %u: %s\n", i, subject_text(p.certificate(i)).c_str());
    // Three outcomes are kept apart: a signer that exists but was not read, no signer at all, and
    // a signer whose algorithm and digest are known. The test for "none" also needs an empty
    // signature, so an algorithm of 0 beside signature bytes still reaches the last branch and
    // prints "?".
    if (p.alg == KX_P7_NOT_READ) {
        std::printf("signer: not read (authenticated attributes or an unsupported form)\n");
    } else if (p.alg == 0 && p.sig.empty()) {
        std::printf("signer: none (certificates only)\n");
    } else {
        const char* alg = algorithm_name(p.alg);
        const char* digest = digest_name(p.hash);
        std::printf("signer: %s with %s, signature %zu bytes\n", alg != nullptr ? alg : "?",
                    digest != nullptr ? digest : "?", p.sig.size());
    }
    if (const auto out = o.get("-out")) return write_all(*out, p.content) ? 0 : kExitFailed;
    return 0;
}

int run_show(const Options& o) {
    auto der = read_message(o);
    if (!der) return kExitFailed;
    const auto n = static_cast<uint32_t>(der->size());
    uint32_t type = 0;
    uint32_t rc = KxP7GetDataType(der->data(), n, &type);
    if (rc == KX_ERR_INVALID_DATA) {
        // The GM/T 0010 signed data is no PKCS#7 type number; the signed
        // reader takes it.
        const SignedParts p = read_signed(*der);
        if (p.count > 0 || p.alg != KX_P7_NOT_READ) {
            std::printf("type: signedData (GM/T 0010)\n");
            return show_signed(*der, o);
        }
    }
    if (rc != KX_OK) return fail_rc("reading the content type", rc);
    // Indexed by the PKCS#7 content type number, so the order is fixed: data is 1, signedData 2,
    // up to encryptedData at 6. The empty entry at 0 is there to make the numbers line up.
    static const char* const kTypes[] = {
        "", "data", "signedData", "envelopedData", "signedAndEnvelopedData", "digestedData", "encryptedData"};
    std::printf("type: %s\n", kTypes[type]);
    uint8_t* block = nullptr;
    uint32_t len = 0;
    if (type == KX_P7_SIGNED_DATA) return show_signed(*der, o);
    // Plain data is neither signed nor encrypted, so the decoder needs nothing beyond the message
    // and the content is handled as ordinary bytes.
    if (type == KX_P7_DATA) {
        if ((rc = KxP7DecodeData(der->data(), n, &block, &len)) != KX_OK)
            return fail_rc("reading the data", rc);
        const Bytes content = take(block, len);
        std::printf("content: %zu bytes\n", content.size());
        if (const auto out = o.get("-out")) return write_all(*out, content) ? 0 : kExitFailed;
        return 0;
    }
    if (type == KX_P7_ENCRYPTED_DATA) {
        // Without a password the type line is the whole answer, and that counts as success. The
        // value goes to the decoder exactly as typed; the pass:, env: and file: prefixes that sign
        // accepts are not interpreted here.
        const auto pass = o.get("-pass");
        if (!pass) return 0;
        if ((rc = KxP7DecodeEncryptedData(der->data(), n, pass->c_str(), &block, &len)) != KX_OK)
            return fail_rc("decrypting the content", rc);
        // Decrypted content is treated as a secret: the library's block is wiped before it is
        // freed, and the copy is held in SecretBytes until it has been written or dropped.
        const SecretBytes content = take_secret(block, len);
        std::printf("content: %zu bytes, decrypted\n", content.size());
        if (const auto out = o.get("-out"))
            return write_all(*out, content.data(), content.size()) ? 0 : kExitFailed;
    }
    // Enveloped, signed-and-enveloped and digested data get here as well, having shown nothing but
    // their type.
    return 0;
}

// The three operations are reached through this table, which kP7 points to. The option texts are
// for the reader, while the handlers check for themselves which options they need.
const std::vector<SubCommand> kP7Ops = {
    {"sign",
     "-key KEYFILE [-pass SOURCE] -cert CERT [-a DIGEST] [-detached] [-outform der|pem] [-out FILE] "
     "[-in FILE | FILE]",
     "signed data over the content, signed with the private key", run_sign},
    {"verify", "[-content FILE] [-out FILE] [-in FILE | FILE]",
     "checks the signature with the first certificate's key; -out writes the content", run_verify},
    {"show", "[-pass PASSWORD] [-out FILE] [-in FILE | FILE]",
     "the content type and parts; data or (with -pass) decrypted content to -out", run_show},
};

const char* const kP7Notes =
    "Messages are DER or PEM (PKCS7); digests md5 sha1 sha256 sha384 sha512 sm3. The key is read in any\n"
    "form kx sign -key takes.\n";

const Help kP7 = {"OPERATION [OPTIONS] [ARGS]",
                  "PKCS#7 signed, data and encrypted-data messages",
                  {{"-key", "KEYFILE", "sign: the signer's private key"},
                   {"-pass", "PASSWORD",
                    "sign: the key's password (pass:TEXT, env:VARIABLE, file:PATH); show: the password of "
                    "encrypted data"},
                   {"-cert", "CERT", "sign: the signer's certificate (DER or PEM)"},
                   {"-a", "DIGEST", "sign: the digest (default sha256; SM2 keys: sm3)"},
                   {"-detached", nullptr, "sign: leave the content out of the message"},
                   {"-outform", "der|pem", "sign: the message's form (default der)"},
                   {"-content", "FILE", "verify: the content of a detached signature"},
                   kOptionIn,
                   kOptionOut},
                  &kP7Ops,
                  kP7Notes};

int run_p7(const Args& args) { return run_family("p7", args); }

// ---- envelope --------------------------------------------------------------------

int run_seal(const Options& o) {
    // The two keys come from different options: -key names the recipient, whose public half is
    // enough, and -in names the private key that goes inside. Mixing them up would seal the wrong
    // key.
    const auto recipientPath = o.get("-key");
    const auto keyPath = o.get("-in");
    if (!recipientPath || !keyPath)
        return fail(kExitUsage,
                    "the recipient (-key KEYFILE or CERT) and the key to seal (-in KEYFILE) are needed");
    Key recipient, key;
    if (int status = load_key(o, "-key", KeyUse::kPublic, recipient)) return status;
    if (int status = load_key_file(o, *keyPath, KeyUse::kPrivate, key)) return status;
    uint8_t* env = nullptr;
    uint32_t len = 0;
    // 3DES is requested for either kind of recipient, but it matters just for RSA. open_envelope
    // expects an SM2 envelope to name no symmetric cipher, as the private key there is encrypted
    // directly under SM2.
    const uint32_t rc = KxCfcaEnvelopData(&recipient.rec.key, KX_SYMM_3DES_3KEY, &key.rec.key, &env, &len);
    if (rc != KX_OK) return fail_rc("sealing the key", rc);
    return write_all(o.get("-out").value_or("-"), take(env, len)) ? 0 : kExitFailed;
}

// The RSA form: the session key from its type-2 block, then the
// RSAPrivateKey under 3DES-ECB.
uint32_t open_rsa(const KX_ASYM_KEY& recipient, const Bytes& ek, const Bytes& epk, KX_ASYM_KEY& key) {
    // An RSA ciphertext is as long as the modulus, 128 bytes for a 1024-bit key, and DES works on
    // blocks of 8 bytes. Checking both here means the decryption calls below get lengths they can
    // handle and buffers that are large enough.
    if (ek.size() != recipient.keyLen || epk.empty() || epk.size() % 8 != 0) return KX_ERR_INVALID_DATA;
    SecretBytes block(ek.size()), session(ek.size()), plain(epk.size());
    uint32_t len = static_cast<uint32_t>(block.size()), sessionLen = 0;
    // This yields the whole padded block, not the session key. The type 2 padding is removed in
    // the next step, with the block length as its block size, and rc carries the first failure
    // past the remaining work.
    uint32_t rc = KxAsymDec(&recipient, ek.data(), static_cast<uint32_t>(ek.size()), block.data(), &len);
    if (rc == KX_OK)
        rc = KxPaddingRemove(block.data(), len, KX_PAD_PKCS1_TYPE2, len, session.data(), &sessionLen);
    if (rc != KX_OK) return rc;
    // Three-key 3DES needs exactly 24 bytes. The cipher call takes no key length, so a shorter
    // session key would go unnoticed there.
    if (sessionLen != 24) return KX_ERR_INVALID_DATA;
    len = static_cast<uint32_t>(plain.size());
    rc = KxSymmDecEcb(KX_SYMM_3DES_3KEY, session.data(), epk.data(), len, plain.data(), &len);
    uint32_t derLen = 0;
    // The padding is removed in place, which works because the result can only be shorter. What
    // remains, derLen bytes, is the DER that fills key.
    if (rc == KX_OK) rc = KxPaddingRemove(plain.data(), len, KX_PAD_PKCS5, 8, plain.data(), &derLen);
    if (rc == KX_OK) rc = KxDerDecodePriKey(plain.data(), derLen, &key);
    return rc;
}

// The SM2 form: x || y || d under SM2 encryption.
uint32_t open_sm2(const KX_ASYM_KEY& recipient, const Bytes& epk, KX_ASYM_KEY& key) {
    // SM2 ciphertext is longer than its plaintext, because it also carries a curve point and a
    // hash, so a buffer of the ciphertext's size has room for the result.
    SecretBytes plain(epk.size());
    uint32_t len = static_cast<uint32_t>(plain.size());
    const uint32_t rc =
        KxSm2Dec(recipient.sm2.d, epk.data(), static_cast<uint32_t>(epk.size()), plain.data(), &len);
    if (rc != KX_OK) return rc;
    // Three 32-byte numbers make 96 bytes. The fixed offsets below (x at 0, y at 32, d at 64) hold
    // for that length alone, so any other is refused before key is touched.
    if (len != 96) return KX_ERR_INVALID_DATA;
    key.type = KX_ASYM_SM2;
    key.keyLen = 32;
    std::memcpy(key.sm2.x, plain.data(), 32);
    std::memcpy(key.sm2.y, plain.data() + 32, 32);
    std::memcpy(key.sm2.d, plain.data() + 64, 32);
    return KX_OK;
}

// Opens an envelope with the recipient's private key into key: KX_OK, the
// library's code of the step that failed, or KX_ERR_NOT_SUPPORTED for an
// envelope of another recipient type or under SM4 (`why` says which).
uint32_t open_envelope(const KX_ASYM_KEY& recipient, const Bytes& der, KX_ASYM_KEY& key, std::string& why) {
    uint32_t asymAlg = 0, symmAlg = 0, ekLen = 0, epkLen = 0;
    uint8_t *ek = nullptr, *epk = nullptr;
    // The decoder splits the envelope into the encrypted session key (ek) and the encrypted
    // private key (epk), each in a block of its own that has to be released here.
    uint32_t rc = KxCfcaEnvelopDataDecode(der.data(), static_cast<uint32_t>(der.size()), &asymAlg, &symmAlg,
                                          &ek, &ekLen, &epk, &epkLen);
    if (rc != KX_OK) {
        why = "reading the envelope";
        return rc;
    }
    // Both blocks are taken over before the first check that can return, so a refused envelope
    // does not leak them. An envelope without a session key leaves ek null and an empty buffer
    // stands in; open_rsa turns that down by its length.
    const Bytes encryptedKey = ek != nullptr ? take(ek, ekLen) : Bytes();
    const Bytes encryptedPrivateKey = take(epk, epkLen);
    why = "opening the envelope";
    // Compared before any decryption, so that a key of the wrong kind is answered with a clear
    // message and not with a padding or decoding error.
    if (asymAlg != recipient.type) {
        why =
            std::string("the envelope is for an ") + (asymAlg == KX_ASYM_RSA ? "RSA" : "SM2") + " recipient";
        return KX_ERR_NOT_SUPPORTED;
    }
    if (symmAlg == KX_CFCA_SYMM_3DES && asymAlg == KX_ASYM_RSA)
        return open_rsa(recipient, encryptedKey, encryptedPrivateKey, key);
    if (symmAlg == KX_CFCA_SYMM_NONE) return open_sm2(recipient, encryptedPrivateKey, key);
    why = "an envelope under SM4, which this tool does not open";
    return KX_ERR_NOT_SUPPORTED;
}

int run_open(const Options& o) {
    const auto recipientPath = o.get("-key");
    const auto out = o.get("-out");
    // Unlike seal, open has no default output: the result is a private key in the clear, so the
    // user must name where it goes.
    if (!recipientPath || !out)
        return fail(kExitUsage,
                    "the recipient's key (-key KEYFILE) and the output key file (-out FILE) are needed");
    Key recipient;
    if (int status = load_key(o, "-key", KeyUse::kPrivate, recipient)) return status;
    const auto inPath = input_path(o, 1);
    if (!inPath) return kExitUsage;
    auto env = read_all(*inPath);
    if (!env) return kExitFailed;
    KeyRecord key;
    std::string why;
    // The text in why is used in two ways. For KX_ERR_NOT_SUPPORTED it is the complete message;
    // for other codes it names the step and fail_rc adds the code.
    const uint32_t rc = open_envelope(recipient.rec.key, *env, key.key, why);
    if (rc == KX_ERR_NOT_SUPPORTED) return fail(kExitFailed, why);
    if (rc != KX_OK) return fail_rc(why, rc);
    return write_private_key(o, *out, key.key) ? 0 : kExitFailed;
}

const std::vector<SubCommand> kEnvelopeOps = {
    {"seal", "-key RECIPIENT -in KEYFILE [-pass SOURCE] [-out FILE]",
     "the private key sealed for the recipient's key or certificate (RSA: 3DES; SM2)", run_seal},
    {"open", "-key KEYFILE -out KEYFILE [-outform pem|der|record] [-force] [-in FILE | FILE]",
     "the private key taken out with the recipient's private key (PKCS#8 PEM by default)", run_open},
};

const char* const kEnvelopeNotes =
    "The CFCA key envelope; files are DER. Keys are read in any form kx sign -key takes.\n";

const Help kEnvelope = {
    "OPERATION [OPTIONS] [ARGS]",
    "the CFCA key envelope",
    {{"-key", "KEYFILE", "seal: the recipient's key or certificate; open: its private key"},
     {"-in", "FILE", "seal: the private key to seal; open: the envelope"},
     kOptionPass,
     {"-out", "FILE", "seal: the envelope; open: the key file written (mode 0600)"},
     kOptionKeyForm,
     kOptionForce},
    &kEnvelopeOps,
    kEnvelopeNotes};

int run_envelope(const Args& args) { return run_family("envelope", args); }

// ---- self-tests -----------------------------------------------------------------

// The data message of "abc" (known answer) both ways, then SM2 signed data
// over a certificate issued here, read back and verified.
bool selftest_p7() {
    static const uint8_t kAbc[] = {0x30, 0x12, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                   0x01, 0x07, 0x01, 0xA0, 0x05, 0x04, 0x03, 0x61, 0x62, 0x63};
    uint8_t* block = nullptr;
    uint32_t len = 0, type = 0;
    // The content is the last 3 of the 20 bytes, from offset 17 on. Encoding them must give back
    // the whole array, and decoding the array must give back those 3.
    if (KxP7EncodeData(kAbc + 17, 3, &block, &len) != KX_OK) return false;
    const Bytes msg = take(block, len);
    if (msg != Bytes(kAbc, kAbc + sizeof kAbc) || KxP7GetDataType(kAbc, sizeof kAbc, &type) != KX_OK ||
        type != 1 || KxP7DecodeData(kAbc, sizeof kAbc, &block, &len) != KX_OK ||
        take(block, len) != Bytes(kAbc + 17, kAbc + 20))
        return false;

    static const char kIssuer[] = "CN=Self-test CA";
    KeyRecord ca, signer;
    ca.key.type = KX_ECC_CURVE_P256;
    signer.key.type = KX_ASYM_SM2;
    signer.key.keyLen = 32;
    // KxCaSetParam has to run before KxCertConstruct, which is given the subject's key but no
    // issuer. The issuer's length leaves out the terminating zero: 15 of the array's 16 bytes.
    if (KxAsymGenKeyPair(&ca.key) != KX_OK || KxAsymGenKeyPair(&signer.key) != KX_OK ||
        KxCaSetParam(&ca.key, kIssuer, sizeof kIssuer - 1) != KX_OK)
        return false;
    Bytes cert(2048);
    len = static_cast<uint32_t>(cert.size());
    if (KxCertConstruct(&signer.key, "CN=Self-test", 0, KX_CERT_USAGE_SIGN, cert.data(), &len) != KX_OK)
        return false;
    cert.resize(len);
    const Bytes content = {'s', 'e', 'l', 'f'};
    uint8_t sig[64];
    uint32_t sigLen = sizeof sig;
    // An SM2 signature goes into the message as the 64 raw bytes, so this test takes the path
    // without the DER conversion that ECDSA needs.
    if (KxAsymSignMsg(&signer.key, KX_HASH_SM3, content.data(), 4, sig, &sigLen) != KX_OK ||
        KxP7EncodeSignedData(KX_ASYM_SM2, KX_HASH_SM3, content.data(), 4, cert.data(), sig, sigLen, &block,
                             &len) != KX_OK)
        return false;
    const SignedParts p = read_signed(take(block, len));
    // Comparing certs with the issued certificate byte for byte also tests the trimming in
    // read_signed, since a leftover tail would make them differ.
    return p.rc == KX_OK && p.count == 1 && p.certs == cert && p.alg == KX_P7_ALG_SM2 &&
           p.hash == KX_HASH_SM3 && p.content == content && check_signature(p, content) == KX_OK;
}

// A fresh RSA-1024 key sealed for a fresh RSA-1024 recipient and an SM2
// key for an SM2 recipient, both opened again to the same key.
bool selftest_envelope() {
    KeyRecord rsa, rsaKey, sm2, sm2Key, back;
    rsa.key.type = rsaKey.key.type = KX_ASYM_RSA;
    rsa.key.keyLen = rsaKey.key.keyLen = 128;
    sm2.key.type = sm2Key.key.type = KX_ASYM_SM2;
    sm2.key.keyLen = sm2Key.key.keyLen = 32;
    if (KxAsymGenKeyPair(&rsa.key) != KX_OK || KxAsymGenKeyPair(&rsaKey.key) != KX_OK ||
        KxAsymGenKeyPair(&sm2.key) != KX_OK || KxAsymGenKeyPair(&sm2Key.key) != KX_OK)
        return false;
    // The two rounds exercise both branches of open_envelope, open_rsa and then open_sm2, through
    // the same calls that the seal and open commands make.
    for (const auto& [recipient, key] :
         {std::pair{&rsa.key, &rsaKey.key}, std::pair{&sm2.key, &sm2Key.key}}) {
        uint8_t* env = nullptr;
        uint32_t len = 0;
        if (KxCfcaEnvelopData(recipient, KX_SYMM_3DES_3KEY, key, &env, &len) != KX_OK) return false;
        // back serves both rounds, so it is cleared first. Otherwise values from the RSA round
        // could remain in it and blur the comparison of the SM2 key.
        std::memset(&back.key, 0, sizeof back.key);
        std::string why;
        const uint32_t rc = open_envelope(*recipient, take(env, len), back.key, why);
        if (rc != KX_OK || back.key.type != key->type) return false;
        // An SM2 key is compared as a whole, public point included. For RSA the modulus and
        // private exponent are enough, 128 bytes each for a 1024-bit key.
        const bool same = key->type == KX_ASYM_SM2
                              ? std::memcmp(&back.key.sm2, &key->sm2, sizeof key->sm2) == 0
                              : std::memcmp(back.key.rsa.n, key->rsa.n, 128) == 0 &&
                                    std::memcmp(back.key.rsa.d, key->rsa.d, 128) == 0;
        if (!same) return false;
    }
    return true;
}

}  // namespace

KX_COMMAND(p7, kP7, run_p7);
KX_COMMAND(envelope, kEnvelope, run_envelope);
KX_SELFTEST(p7, 65, "PKCS#7 messages", selftest_p7);
KX_SELFTEST(envelope, 65, "CFCA envelope", selftest_envelope);

}  // namespace kxtool
