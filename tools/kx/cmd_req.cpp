// PKCS#10 requests: `kx req` builds one from a key and a subject
// text and signs it with the key through the public-key dispatcher; with
// -in it reads one (DER or PEM), shows its fields and checks its
// self-signature. And the request self-test.
#include <kxcommon.h>

#include <cstring>
#include <string>
#include <string_view>

#include "tool.h"

namespace kxtool {
namespace {

// Names the key for display. RSA is named by its modulus size, the listed curves through the
// table, and a type found in neither prints as its number, so a new key type still gives a
// readable line.
std::string key_name(const KX_ASYM_KEY& k) {
    struct Named {
        uint32_t type;
        const char* name;
    };
    static constexpr Named kCurves[] = {
        {KX_ECC_CURVE_P192, "P-192"},          {KX_ECC_CURVE_P224, "P-224"},
        {KX_ECC_CURVE_P256, "P-256"},          {KX_ECC_CURVE_P384, "P-384"},
        {KX_ECC_CURVE_P521, "P-521"},          {KX_ECC_CURVE_SECP192K1, "secp192k1"},
        {KX_ECC_CURVE_SECP224K1, "secp224k1"}, {KX_ECC_CURVE_SECP256K1, "secp256k1"},
    };
    // keyLen counts bytes, so a 256-byte modulus prints as RSA-2048.
    if (k.type == KX_ASYM_RSA) return "RSA-" + std::to_string(8 * k.keyLen);
    if (k.type == KX_ASYM_SM2) return "SM2";
    for (const Named& c : kCurves)
        if (c.type == k.type) return c.name;
    return "type " + std::to_string(k.type);
}

// Treats a key that is not RSA as a curve point: x and y, each keyLen bytes long. Only RSA has a
// field of another length, its exponent with eLen.
void print_public_key(const char* label, const KX_ASYM_KEY& k) {
    std::printf("%s: %s\n", label, key_name(k).c_str());
    if (k.type == KX_ASYM_RSA) {
        std::printf("  n: %s\n  e: %s\n", to_hex(k.rsa.n, k.keyLen, true).c_str(),
                    to_hex(k.rsa.e, k.rsa.eLen, true).c_str());
        return;
    }
    // SM2 keeps its coordinates in a member of its own, apart from the other curves, so the
    // pointers must be picked by type before printing.
    const uint8_t* x = k.type == KX_ASYM_SM2 ? k.sm2.x : k.ecc.x;
    const uint8_t* y = k.type == KX_ASYM_SM2 ? k.sm2.y : k.ecc.y;
    std::printf("  x: %s\n  y: %s\n", to_hex(x, k.keyLen, true).c_str(), to_hex(y, k.keyLen, true).c_str());
}

// The DER of a request file: DER as it is, or the request's PEM block.
std::optional<Bytes> request_der(const Bytes& in) {
    // 0x30 is the tag of an ASN.1 SEQUENCE, the outer element of a request. Nothing more is
    // checked here; malformed DER is left for KxP10ParseRequest to refuse.
    if (!in.empty() && in[0] == 0x30) return in;
    auto blocks = pem_blocks(in);
    if (!blocks) return std::nullopt;
    // The first block with either label wins. Blocks with other labels are skipped, so a request
    // may share its file with, say, a key.
    for (const PemBlock& b : *blocks)
        if (b.label == "CERTIFICATE REQUEST" || b.label == "NEW CERTIFICATE REQUEST")
            return static_cast<const Bytes&>(b.der);
    fail(kExitFailed, "neither a DER request nor a PEM CERTIFICATE REQUEST block");
    return std::nullopt;
}

// Works in three stages, each feeding the next: the request info, a signature over exactly those
// bytes, and the request joining the two. Each library call is made twice, first with a null
// buffer to learn the length, then to fill a buffer of that size. A failed first call skips the
// second, and its code is the one reported.
int build_request(const Options& o) {
    const auto keyPath = o.get("-key");
    const auto subj = o.get("-subj");
    if (!keyPath || !subj) return fail(kExitUsage, "a key (-key FILE) and a subject (-subj TEXT) are needed");
    const std::string form = o.get("-outform").value_or("pem");
    // Only the all-lower and all-upper spellings pass; "Pem" is refused, before a key is read or a
    // passphrase needed.
    if (form != "der" && form != "pem" && form != "DER" && form != "PEM")
        return fail(kExitUsage, "-outform must be der or pem");
    Key signer;
    if (int status = load_key(o, "-key", KeyUse::kPrivate, signer)) return status;
    const KX_ASYM_KEY& key = signer.rec.key;
    const bool sm2 = key.type == KX_ASYM_SM2;
    const auto digestName = o.get("-a");
    // The default digest follows the key type, so it can be chosen only after the key is loaded.
    // The error text reads digestName, which relies on find_digest knowing both default names.
    const Digest* digest = find_digest(digestName.value_or(sm2 ? "sm3" : "sha256"));
    if (digest == nullptr)
        return fail(kExitUsage, "unknown digest '" + *digestName + "' (" + kDigestNames + ")");
    // Declared outside the branch because key2 below points into it until the request info has
    // been generated.
    Key second;
    const auto secondPath = o.get("-key2");
    if (secondPath)
        if (int status = load_key(o, "-key2", KeyUse::kPublic, second)) return status;
    // The password is handed to the library by a call of its own and is not an argument of the
    // generator, so this must come before the request info is built.
    if (const auto pw = o.get("-challenge")) {
        if (KxP10SetChallengePassword(pw->c_str()) != KX_OK)
            return fail(kExitUsage, "the challenge password is six PrintableString characters");
    }

    const uint32_t attrForm = o.has("-sm2form") ? KX_P10_ATTR_SM2 : KX_P10_ATTR_PUBLIC_KEY;
    const KX_ASYM_KEY* key2 = secondPath ? &second.rec.key : nullptr;
    uint32_t len = 0;
    uint32_t rc = KxP10GenRequestInfoWithType(attrForm, &key, key2, subj->c_str(), nullptr, &len);
    Bytes info(len);
    if (rc == KX_OK) rc = KxP10GenRequestInfoWithType(attrForm, &key, key2, subj->c_str(), info.data(), &len);
    if (rc != KX_OK) return fail_rc("building the request info", rc);
    len = 0;
    // The signature covers info as it stands, so info must not change between here and the
    // assembly. The same digest id goes to KxP10GenRequest, which keeps the algorithm named in the
    // request in step with the one used.
    rc = KxAsymSignMsg(&key, digest->id, info.data(), static_cast<uint32_t>(info.size()), nullptr, &len);
    Bytes sig(len);
    if (rc == KX_OK)
        rc = KxAsymSignMsg(&key, digest->id, info.data(), static_cast<uint32_t>(info.size()), sig.data(),
                           &len);
    if (rc != KX_OK) return fail_rc("signing the request", rc);
    len = 0;
    // No signature length is passed, so sig has to hold the complete signature made above.
    rc = KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()), sig.data(), digest->id, nullptr,
                         &len);
    Bytes req(len);
    if (rc == KX_OK)
        rc = KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()), sig.data(), digest->id,
                             req.data(), &len);
    if (rc != KX_OK) return fail_rc("assembling the request", rc);
    const std::string out = o.get("-out").value_or("-");
    const bool ok = form == "der" || form == "DER" ? write_all(out, req)
                                                   : write_all(out, to_pem("CERTIFICATE REQUEST", req));
    return ok ? 0 : kExitFailed;
}

// Parses twice: the first call has no name buffer and returns the length of the subject, the
// second fetches the text. The verdict printed at the end comes from the second call.
int show_request(const Options& o) {
    const auto path = input_path(o);
    if (!path) return kExitUsage;
    auto in = read_all(*path);
    if (!in) return kExitFailed;
    auto der = request_der(*in);
    if (!der) return kExitFailed;
    // The library takes 32-bit lengths; without this check the cast below would cut a larger size
    // short.
    if (der->size() > UINT32_MAX) return fail(kExitFailed, "input too large");
    const auto len = static_cast<uint32_t>(der->size());
    KeyRecord key;
    KeyRecord second;
    uint32_t dnLen = 0;
    uint32_t rc = KxP10ParseRequest(der->data(), len, &key.key, &second.key, nullptr, &dnLen);
    // A bad signature or an unsupported algorithm still leaves fields worth showing, so these two
    // codes count as read and only affect the verdict. Other errors end the command here.
    const bool read = rc == KX_OK || rc == KX_ERR_VERIFY_FAILED || rc == KX_ERR_NOT_SUPPORTED;
    if (!read) return fail_rc("reading the request", rc);
    std::string dn(dnLen, '\0');
    rc = KxP10ParseRequest(der->data(), len, &key.key, &second.key, dn.data(), &dnLen);
    // dnLen counts the terminating zero: "CN=Alice" gives 9 and the string keeps 8. The test for 0
    // stops the subtraction from wrapping around.
    dn.resize(dnLen > 0 ? dnLen - 1 : 0);
    std::printf("subject: %s\n", dn.c_str());
    print_public_key("public key", key.key);
    // A zero type is taken to mean that the request carries no second key.
    if (second.key.type != 0) print_public_key("second key", second.key);
    const char* verdict = rc == KX_OK                  ? "verify OK"
                          : rc == KX_ERR_VERIFY_FAILED ? "verify failure"
                                                       : "cannot be checked (key or digest not supported)";
    std::printf("self-signature: %s\n", verdict);
    // Without -verify a failed check is only printed and the status stays 0. With it, a signature
    // that cannot be checked fails just like a wrong one.
    return rc == KX_OK || !o.has("-verify") ? 0 : kExitFailed;
}

const Help kReq = {
    "-key FILE [-pass SOURCE] -subj TEXT [-a DIGEST] [-key2 FILE [-sm2form] [-challenge PASSWORD]] [-outform "
    "der|pem] "
    "[-out FILE]\n"
    "[-verify] [-in FILE | FILE]",
    "build and sign a PKCS#10 request, or show and check one",
    {{"-key", "FILE", "the private key to certify and sign with (any form kx sign -key takes)"},
     kOptionPass,
     {"-subj", "TEXT", "the subject name, as \"CN=...,O=...\""},
     {"-a", "DIGEST", "md5, sha1, sha256, sha384, sha512 or sm3 (default sha256; SM2 keys: sm3)"},
     {"-key2", "FILE", "a second (public) key, carried in an attribute"},
     {"-sm2form", nullptr, "carry the second key in the SM2 attribute form"},
     {"-challenge", "PASSWORD", "the challenge password attribute (six characters)"},
     {"-outform", "der|pem", "the form of the request written (default pem)"},
     kOptionOut,
     {"-verify", nullptr, "exit 1 unless the request's self-signature verifies"},
     kOptionIn}};

// Either -key or -subj selects building, so giving just one of them leads to build_request's
// message about the missing other, not to an attempt to read a request from the input.
int run_req(const Args& args) {
    auto o = parse_options(args, kReq.options);
    if (!o) return kExitUsage;
    if (o->get("-key") || o->get("-subj")) {
        if (o->has("-verify") || o->get("-in") || !o->positional.empty())
            return fail(kExitUsage, "build (-key, -subj) or read (-in), not both");
        return build_request(*o);
    }
    return show_request(*o);
}

// ---- self-test -------------------------------------------------------------

// The info of a fixed SM2 point for "CN=A" with itself as the second key in
// the SM2 form, against its bytes written out; then a fresh P-256 request
// signed, read back and refused once a subject byte changes.
bool kat_req() {
    // Constant coordinates make the expected bytes easy to write out. Nothing is signed with this
    // key, and its d stays zero.
    KX_ASYM_KEY k{};
    k.type = KX_ASYM_SM2;
    k.keyLen = 32;
    std::memset(k.sm2.x, 0x11, 32);
    std::memset(k.sm2.y, 0x22, 32);
    // A byte 0x11 is "11" in hex, so 32 such bytes are 64 digits.
    const std::string xy = std::string(64, '1') + std::string(64, '2');
    const Bytes expected = unhex(
        "30820126020100300C310A300806035504030C0141305930130607"
        "2A8648CE3D020106082A811CCF5501822D034200"
        "04" +
        xy +
        "A081B73013"
        "06092A864886F70D010907"
        "1306313131313131"
        "30819F"
        "06092A864886F70D01093F"
        "048191"
        "30818E020101048188"
        "00B4000000010000" +
        std::string(64, '1') + std::string(64, '0') + std::string(64, '2') + std::string(64, '0'));
    uint8_t info[512];
    uint32_t len = sizeof info;
    // Clearing the password first keeps the result independent of one set earlier in the process.
    // In the SM2 attribute form each 32-byte coordinate is expected with 32 zero bytes after it,
    // hence the runs of 64 '0' digits above.
    if (KxP10SetChallengePassword(nullptr) != KX_OK ||
        KxP10GenRequestInfoWithType(KX_P10_ATTR_SM2, &k, &k, "CN=A", info, &len) != KX_OK ||
        len != expected.size() || std::memcmp(info, expected.data(), len) != 0)
        return false;

    KeyRecord rec;
    rec.key.type = KX_ECC_CURVE_P256;
    // The call above left the length of the first info in len; it must hold the buffer's capacity
    // again before the next one.
    len = sizeof info;
    uint8_t sig[64], req[512];
    uint32_t sigLen = sizeof sig, reqLen = sizeof req;
    if (KxAsymGenKeyPair(&rec.key) != KX_OK ||
        KxP10GenRequestInfo(&rec.key, nullptr, "CN=Alice", info, &len) != KX_OK ||
        KxAsymSignMsg(&rec.key, KX_HASH_SHA256, info, len, sig, &sigLen) != KX_OK ||
        KxP10GenRequest(info, len, sig, KX_HASH_SHA256, req, &reqLen) != KX_OK)
        return false;
    KX_ASYM_KEY back;
    uint32_t dnLen = 0;
    if (KxP10ParseRequest(req, reqLen, &back, nullptr, nullptr, &dnLen) != KX_OK || dnLen != 9) return false;
    // The view is given its length explicitly because DER may contain zero bytes, at which a C
    // string would end.
    const size_t alice = std::string_view(reinterpret_cast<const char*>(req), reqLen).find("Alice");
    if (alice == std::string_view::npos) return false;
    // Flipping 0x20 turns 'A' (0x41) into 'a' (0x61). The lengths and the structure stay valid, so
    // the request still parses and only the signature check can object, which is why the exact
    // error code is expected.
    req[alice] ^= 0x20;
    return KxP10ParseRequest(req, reqLen, &back, nullptr, nullptr, &dnLen) == KX_ERR_VERIFY_FAILED;
}

}  // namespace

KX_COMMAND(req, kReq, run_req);
KX_SELFTEST(req, 64, "PKCS#10 requests", kat_req);

}  // namespace kxtool
