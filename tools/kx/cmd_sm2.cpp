// SM2: `kx sm2 keygen|sign|verify|encrypt|decrypt|exchange`, and the
// self-tests with the standard's worked examples.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

// Two defaults described here are made elsewhere: the identity by passing null to the library when
// -id is absent, the layouts by the fallbacks that run_encrypt and run_decrypt give to layout_of.
// Keep the text in step with them.
const char* const kNotes =
    "KEY is a key in any form `kx sign -key` takes (PKCS#8, SubjectPublicKeyInfo, SEC1, PEM or DER, a key\n"
    "record) or a text of hex fields 'x:', 'y:', 'd:' (as keygen prints them; a private key alone is\n"
    "enough). ID is the signer's identity (default 1234567812345678, as OpenSSL's distid).\n"
    "Signatures are DER SEQUENCE { r, s } as `openssl dgst -sign` writes them (-raw: 64 bytes r || s);\n"
    "results are written as they are to FILE, in hex to standard output; SIG and the ciphertext to decrypt\n"
    "may be either. encrypt writes C1 || C3 || C2 unless told otherwise (-layout), or with -outform der\n"
    "the DER form `openssl pkeyutl -decrypt` reads; decrypt detects DER and the raw layout.\n"
    "MESSAGE is -in FILE, FILE or standard input.\n";

// A file's bytes, or the bytes its text spells in hex.
std::optional<Bytes> read_raw_or_hex(const std::string& path) {
    auto data = read_all(path);
    if (!data) return std::nullopt;
    // Hex is tried first, and the bytes are taken as they are only if the text does not parse. An
    // empty result does not count as hex, so an empty file comes back as empty data.
    if (auto hex = from_hex(text_of(*data)); hex && !hex->empty()) return hex;
    return data;
}

// To -out raw, else in hex to standard output.
int write_result(const Options& o, const Bytes& data) {
    const auto out = o.get("-out");
    // Hex and the newline are for the case without -out only. With -out the bytes go out
    // unchanged, even where the path given is "-".
    const bool ok = out ? write_all(*out, data) : write_all("-", to_hex(data, true) + "\n");
    return ok ? 0 : kExitFailed;
}

// The SM2 key of -key (or -peer), in any form the shared reader takes. 0
// when it is loaded, else the exit status (the reason printed).
int load_sm2_key(const Options& o, const char* option, bool needPrivate, Key& k) {
    if (int status = load_key(o, option, needPrivate ? KeyUse::kPrivate : KeyUse::kPublic, k)) return status;
    // The shared reader accepts other key types too, so the type is checked after loading. Callers
    // may then use the sm2 member of the key without a test of their own.
    if (k.rec.key.type != KX_ASYM_SM2) return fail(kExitFailed, *o.get(option) + ": not an SM2 key");
    return 0;
}

// e = SM3(Z || message), Z of the key's public point and the -id identity,
// the message streamed from its file.
int message_digest(const Options& o, const KX_SM2_KEY_FIELDS& k, uint8_t* e) {
    // Expects k.x and k.y to be filled in already, and e to have room for the 32 bytes of an SM3
    // digest. Signing and verifying both come through here, so they agree on e as long as the key,
    // identity and message are the same.
    const auto path = input_path(o, 1);
    if (!path) return kExitUsage;
    const auto id = o.get("-id");
    uint8_t z[32];
    uint32_t rc = KxSm2GetZa(id ? id->c_str() : nullptr, k.x, k.y, z);
    if (rc != KX_OK) return fail_rc("Z of the public key and identity", rc);
    // The holder releases the hash context on each of the return paths below.
    kx::Holder<KX_HASH_CTX, KxHashRelease> sm3;
    rc = KxHashInit(sm3.out(), nullptr, KX_HASH_SM3);
    // Z must go in ahead of the first message byte; the digest depends on the order.
    if (rc == KX_OK) rc = KxHashUpdate(sm3.get(), z, sizeof z);
    if (rc != KX_OK) return fail_rc("SM3", rc);
    // The callback leaves its code in the outer rc and prints the reason itself, so the failure
    // return below adds no message. Streaming means a large message need not fit in memory.
    if (!stream_input(*path, [&](const uint8_t* p, size_t n) {
            rc = KxHashUpdate(sm3.get(), p, static_cast<uint32_t>(n));
            return rc == KX_OK || refuse("SM3 failed (" + code_text(rc) + ")");
        }))
        return kExitFailed;
    rc = KxHashFinal(sm3.get(), e);
    return rc == KX_OK ? 0 : fail_rc("SM3", rc);
}

// The caller decides what a missing -layout means: run_encrypt passes C1 || C3 || C2, run_decrypt
// passes 0 for "detect". An empty result means a bad name, already reported, so callers just
// return the usage status.
std::optional<uint32_t> layout_of(const Options& o, uint32_t fallback) {
    const auto name = o.get("-layout");
    if (!name) return fallback;
    if (*name == "c1c3c2") return KX_SM2_C1C3C2;
    if (*name == "c1c2c3") return KX_SM2_C1C2C3;
    fail(kExitUsage, "-layout must be c1c3c2 or c1c2c3");
    return std::nullopt;
}

int run_keygen(const Options& o) {
    KeyRecord r;
    // The dispatcher chooses the kind of key pair by this type, so it has to be set before the
    // call.
    r.key.type = KX_ASYM_SM2;
    r.key.keyLen = 32;
    if (const uint32_t rc = KxAsymGenKeyPair(&r.key)) return fail_rc("key generation", rc);
    // With -out the private key goes to the file and nothing is printed. Otherwise d, x and y are
    // printed as labelled hex fields, a form that -key reads back.
    if (auto out = o.get("-out")) return write_private_key(o, *out, r.key) ? 0 : kExitFailed;
    const KX_SM2_KEY_FIELDS& f = r.key.sm2;
    std::printf("d: %s\nx: %s\ny: %s\n", to_hex(f.d, 32, true).c_str(), to_hex(f.x, 32, true).c_str(),
                to_hex(f.y, 32, true).c_str());
    return 0;
}

int run_sign(const Options& o) {
    Key k;
    if (int status = load_sm2_key(o, "-key", true, k)) return status;
    // Not const, because the export below overwrites x and y with the point computed from d. That
    // must happen before message_digest, which hashes them into Z.
    KX_SM2_KEY_FIELDS& f = k.rec.key.sm2;
    // Z is taken over the public key of d, whatever the file says.
    if (const uint32_t rc = KxSm2ExportPubKey(f.d, f.x, f.y)) return fail_rc("the public key of d", rc);
    uint8_t e[32];
    if (int status = message_digest(o, f, e)) return status;
    Bytes sig(64);
    // e is already the final digest, so this call does no hashing. r fills the first 32 bytes of
    // sig and s the last 32, the order that -raw writes and signature_to_der is given.
    const uint32_t rc = KxSm2Sign(f.d, e, sig.data(), sig.data() + 32);
    if (rc != KX_OK) return fail_rc("signing", rc);
    if (o.has("-raw")) return write_result(o, sig);
    const auto der = signature_to_der(sig);
    return der ? write_result(o, *der) : kExitFailed;
}

int run_verify(const Options& o) {
    Key k;
    if (int status = load_sm2_key(o, "-key", false, k)) return status;
    const auto sigPath = o.get("-sig");
    if (!sigPath) return fail(kExitUsage, "a signature (-sig FILE) is needed");
    auto sig = read_raw_or_hex(*sigPath);
    if (!sig) return kExitFailed;
    if (!o.has("-raw")) {
        // DER integers vary in length: an r with its top bit set takes 33 bytes, a small one fewer
        // than 32. The width of 32 asks for both as fixed fields, so the result has the same
        // 64-byte shape as -raw input.
        sig = signature_from_der(*sig, 32);
        if (!sig)
            return fail(kExitFailed,
                        *sigPath + ": not a DER signature SEQUENCE { r, s } (-raw reads r || s)");
    }
    // Covers both forms, and must come before the verification, which reads s at offset 32 without
    // being given a length.
    if (sig->size() != 64) return fail(kExitFailed, *sigPath + ": not a 64-byte signature r || s");
    const KX_SM2_KEY_FIELDS& f = k.rec.key.sm2;
    uint8_t e[32];
    if (int status = message_digest(o, f, e)) return status;
    // Any code but KX_OK ends as a verification failure, so an error inside the check can never be
    // printed as a good signature.
    if (KxSm2Verify(f.x, f.y, e, sig->data(), sig->data() + 32) == KX_OK) {
        std::printf("Verified OK\n");
        return 0;
    }
    std::printf("Verification failure\n");
    return kExitFailed;
}

// Produces the raw ciphertext first in each case; the DER form is a re-encoding of it. The raw
// size is the message plus 96 bytes, 64 for the point C1 and 32 for the hash C3, so a 3-byte
// message gives 99.
int run_encrypt(const Options& o) {
    Key k;
    if (int status = load_sm2_key(o, "-key", false, k)) return status;
    auto layout = layout_of(o, KX_SM2_C1C3C2);
    if (!layout) return kExitUsage;
    const std::string form = o.get("-outform").value_or("raw");
    if (form != "raw" && form != "der")
        return fail(kExitUsage, "-outform of a ciphertext must be raw or der");
    const auto path = input_path(o, 1);
    if (!path) return kExitUsage;
    auto msg = read_all(*path);
    if (!msg) return kExitFailed;
    if (msg->empty()) return fail(kExitFailed, "SM2 encrypts non-empty messages only");
    // Keeps size + 96 within 32 bits. The longest message let through has 4294967199 bytes and
    // gives a ciphertext of 4294967295.
    if (msg->size() > 0xFFFFFFFFu - 96) return fail(kExitFailed, "the message is too long");
    Bytes c(msg->size() + 96);
    uint32_t len = static_cast<uint32_t>(c.size());
    const KX_SM2_KEY_FIELDS& f = k.rec.key.sm2;
    const uint32_t rc =
        KxSm2EncWithMode(f.x, f.y, msg->data(), static_cast<uint32_t>(msg->size()), c.data(), &len, *layout);
    if (rc != KX_OK) return fail_rc("encryption", rc);
    c.resize(len);
    if (form == "raw") return write_result(o, c);
    uint32_t derLen = 0;
    // The encoder must be told the same layout the encryption used, or it would take bytes of C2
    // for C3. As elsewhere, the null buffer only asks for the length.
    uint32_t r = KxDerEncodeSm2Cipher(c.data(), len, *layout, nullptr, &derLen);
    Bytes der(derLen);
    if (r == KX_OK) r = KxDerEncodeSm2Cipher(c.data(), len, *layout, der.data(), &derLen);
    if (r != KX_OK) return fail_rc("encoding the ciphertext", r);
    der.resize(derLen);
    return write_result(o, der);
}

// Brings the input to raw form first: hex is undone, then DER is decoded to C1 || C3 || C2. Size
// checks and decryption then work on one form. The plaintext is written only if the library
// accepted the ciphertext.
int run_decrypt(const Options& o) {
    Key k;
    if (int status = load_sm2_key(o, "-key", true, k)) return status;
    auto layout = layout_of(o, 0);
    if (!layout) return kExitUsage;
    const auto path = input_path(o, 1);
    if (!path) return kExitUsage;
    auto c = read_raw_or_hex(*path);
    if (!c) return kExitFailed;
    // 0x30 opens a DER SEQUENCE. It can also be the first byte of a raw C1, and such a ciphertext
    // needs an explicit -inform raw.
    const std::string form = o.get("-inform").value_or(!c->empty() && (*c)[0] == 0x30 ? "der" : "raw");
    if (form != "raw" && form != "der") return fail(kExitUsage, "-inform must be raw or der");
    if (form == "der") {
        // DER holds C1, C3 and C2 by name: read back as C1 || C3 || C2.
        uint32_t rawLen = 0;
        // The length is clamped so that the cast cannot wrap; an input that was really longer is
        // refused after the decoding, whatever rc says.
        const auto derLen = static_cast<uint32_t>(std::min<size_t>(c->size(), UINT32_MAX));
        uint32_t rc = KxDerDecodeSm2Cipher(c->data(), derLen, KX_SM2_C1C3C2, nullptr, &rawLen);
        Bytes raw(rawLen);
        if (rc == KX_OK) rc = KxDerDecodeSm2Cipher(c->data(), derLen, KX_SM2_C1C3C2, raw.data(), &rawLen);
        if (rc != KX_OK || c->size() > UINT32_MAX)
            return fail(kExitFailed, *path + ": not a DER SM2 ciphertext (" + code_text(rc) + ")");
        raw.resize(rawLen);
        *c = std::move(raw);
        // The order is known now, so this replaces a -layout given by the user and also turns
        // detection off.
        layout = KX_SM2_C1C3C2;
    }
    // 96 bytes are C1 and C3 alone, so a usable ciphertext has at least 97. The upper bound
    // protects the cast to 32 bits below.
    if (c->size() <= 96 || c->size() > 0xFFFFFFFFu)
        return fail(kExitFailed, "not an SM2 ciphertext (more than 96 bytes)");
    // C2 is as long as the plaintext, so the buffer fits exactly: 99 bytes of ciphertext leave 3.
    SecretBytes msg(c->size() - 96);
    uint32_t len = static_cast<uint32_t>(msg.size());
    const auto cLen = static_cast<uint32_t>(c->size());
    const uint8_t* d = k.rec.key.sm2.d;
    // Layout 0 means none was named, and KxSm2Dec finds the order itself; kat_encrypt feeds it
    // both.
    const uint32_t rc = *layout == 0 ? KxSm2Dec(d, c->data(), cLen, msg.data(), &len)
                                     : KxSm2DecWithMode(d, c->data(), cLen, msg.data(), &len, *layout);
    if (rc != KX_OK) return fail_rc("decryption", rc);
    // Written as raw bytes even to standard output, unlike the results that go through
    // write_result.
    return write_all(o.get("-out").value_or("-"), msg) ? 0 : kExitFailed;
}

// Both sides of an agreement: the shared key each derives, their
// ephemeral public keys.
struct Agreement {
    uint32_t rc = KX_OK;
    uint8_t ka[32] = {}, kb[32] = {};
    KX_ASYM_KEY ra{}, rb{};
    // Wipes the object as one block of memory, shared keys included, on each way out of the scope.
    // This works because the members are plain data; a string or vector added here would be
    // destroyed after its insides had been zeroed.
    ~Agreement() { KxMemSafeClear(this, sizeof *this); }
};

// Plays both parties in one process. The sponsor's start yields ra and a context, the responder
// answers with rb and its key kb, and the sponsor finishes from rb with ka. The first failure
// skips the rest and may leave ka and kb both zero, and so equal: callers must look at rc before
// comparing them.
void agree(const char* idA, const KX_ASYM_KEY& a, const char* idB, const KX_ASYM_KEY& b, Agreement& r) {
    KeyRecord pubA, pubB;
    pubA.key = a;
    pubB.key = b;
    // Each side is handed the other's key without its private part, so an agreement that succeeds
    // cannot have relied on the peer's d.
    KxMemSafeClear(pubA.key.sm2.d, 32);
    KxMemSafeClear(pubB.key.sm2.d, 32);
    // Ends the sponsor's context also when a later step fails.
    kx::Holder<KX_SM2_AGT_CTX, KxSm2AgtSponsorFinal> ctx;
    r.rc = KxSm2AgtSponsorInit(idA, &a, &r.ra, ctx.out());
    if (r.rc == KX_OK) r.rc = KxSm2AgtResponderGenSKey(idA, &pubA.key, &r.ra, idB, &b, &r.rb, r.kb);
    if (r.rc == KX_OK) r.rc = KxSm2AgtSponsorGenSKey(ctx.get(), idB, &pubB.key, &r.rb, r.ka);
}

int run_exchange(const Options& o) {
    Key a, b;
    if (int status = load_sm2_key(o, "-key", true, a)) return status;
    // The peer's private key is needed as well, because this command computes the responder's side
    // too.
    if (int status = load_sm2_key(o, "-peer", true, b)) return status;
    const auto idA = o.get("-id"), idB = o.get("-peerid");
    Agreement r;
    agree(idA ? idA->c_str() : nullptr, a.rec.key, idB ? idB->c_str() : nullptr, b.rec.key, r);
    if (r.rc != KX_OK) return fail_rc("key agreement", r.rc);
    std::printf("RA: %s%s\nRB: %s%s\nkey: %s\n", to_hex(r.ra.sm2.x, 32, true).c_str(),
                to_hex(r.ra.sm2.y, 32, true).c_str(), to_hex(r.rb.sm2.x, 32, true).c_str(),
                to_hex(r.rb.sm2.y, 32, true).c_str(), to_hex(r.ka, 32, true).c_str());
    // The key printed is the sponsor's. It is shown before the comparison, so on a mismatch the
    // status and message, not the output, tell the failure.
    return std::memcmp(r.ka, r.kb, 32) == 0 ? 0 : fail(kExitFailed, "the two sides derived different keys");
}

// Ties each operation's name to its usage text and its function. run_sm2 has no switch of its own,
// so a new operation is added as a row here, and its options in kSm2, whose one list serves all
// operations.
const std::vector<SubCommand> kOps = {
    {"keygen", "[-out FILE [-outform pem|der|record] [-force]]",
     "new key pair as hex fields (d, x, y), or the private key to FILE (PKCS#8 PEM by default)", run_keygen},
    {"sign", "-key KEY [-id ID] [-raw] [-out FILE] MESSAGE", "signature over SM3(Z || MESSAGE)", run_sign},
    {"verify", "-key KEY [-id ID] [-raw] -sig SIG MESSAGE",
     "check a signature (exit 1 if it does not verify)", run_verify},
    {"encrypt", "-key KEY [-layout c1c3c2|c1c2c3 | -outform der] [-out FILE] MESSAGE",
     "encrypt to the public key", run_encrypt},
    {"decrypt", "-key KEY [-layout c1c3c2|c1c2c3 | -inform der] [-out FILE] FILE",
     "decrypt with the private key", run_decrypt},
    {"exchange", "-key AKEY -peer BKEY [-id IDA] [-peerid IDB]", "key agreement of sponsor A and responder B",
     run_exchange},
};

const Help kSm2 = {
    "OPERATION [OPTIONS] [ARGS]",
    "SM2 key pairs, signatures, encryption and key agreement",
    {{"-key", "KEY", "the key (for exchange: party A's)"},
     kOptionPass,
     {"-peer", "KEY", "party B's key (exchange)"},
     {"-sig", "SIG", "the signature to verify"},
     {"-raw", nullptr, "sign, verify: the signature as 64 bytes r || s, not DER"},
     {"-id", "ID", "the signer's identity, or party A's (default 1234567812345678)"},
     {"-peerid", "ID", "party B's identity (default 1234567812345678)"},
     {"-layout", "c1c3c2|c1c2c3", "the raw ciphertext layout (encrypt: default c1c3c2; decrypt: detected)"},
     {"-outform", "raw|der|pem|record",
      "encrypt: the ciphertext raw (default) or DER; keygen: the key file PKCS#8 PEM (default), DER or "
      "record"},
     {"-inform", "raw|der", "decrypt: the ciphertext's form (default: detected)"},
     kOptionIn,
     {"-out", "FILE", "write the result to FILE (else in hex to standard output)"},
     kOptionForce},
    &kOps,
    kNotes};

int run_sm2(const Args& args) { return run_family("sm2", args); }

// ------------------------------------------------------------ self-tests
// The worked examples of GB/T 32918.5 on the recommended curve.

KX_ASYM_KEY annex_key() {
    KX_ASYM_KEY k{};
    k.type = KX_ASYM_SM2;
    k.keyLen = 32;
    const Bytes d = unhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
    std::memcpy(k.sm2.d, d.data(), 32);
    // Only d is stored; the public point is computed from it, so the comparison of Z in kat_sign
    // tests this derivation as well.
    KxSm2ExportPubKey(k.sm2.d, k.sm2.x, k.sm2.y);
    return k;
}

// Checks the chain from Z to e to the signature against the published values, then a signature
// made here. Signing draws a random number, so a new signature cannot be compared byte for byte,
// only verified.
bool kat_sign() {
    const KX_ASYM_KEY k = annex_key();
    const char msg[] = "message digest";
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    uint8_t z[32], e[32], sig[64];
    // The null identity selects the library's default. The length 14 leaves out the terminating
    // zero of msg, which sizeof would count as a fifteenth byte.
    if (KxSm2GetZa(nullptr, k.sm2.x, k.sm2.y, z) != KX_OK ||
        to_hex(z, 32, true) != "B2E14C5C79C6DF5B85F4FE7ED8DB7A262B9DA7E07CCB0EA9F4747B8CCDA8A4F3" ||
        KxSm3Hash(1, &k, m, 14, e) != 32 ||
        to_hex(e, 32, true) != "F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640")
        return false;
    Bytes rs = unhex(
        "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
        "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
    if (KxSm2Verify(k.sm2.x, k.sm2.y, e, rs.data(), rs.data() + 32) != KX_OK) return false;
    // A fresh signature of ours verifies; a changed message does not.
    int32_t sigLen = 0;
    // KxSm2SignMsg gets the message and computes the digest itself, while the check uses the e
    // from above, so it passes only if both ways of forming e agree.
    if (KxSm2SignMsg(k.sm2.d, m, 14, sig, &sigLen) != KX_OK || sigLen != 64 ||
        KxSm2Verify(k.sm2.x, k.sm2.y, e, sig, sig + 32) != KX_OK)
        return false;
    // One flipped bit in e stands in for a changed message. The exact code is expected, so a
    // failure for some other reason does not pass as a refusal.
    e[0] ^= 1;
    return KxSm2Verify(k.sm2.x, k.sm2.y, e, sig, sig + 32) == KX_ERR_VERIFY_FAILED;
}

bool kat_encrypt() {
    const KX_ASYM_KEY k = annex_key();
    // 128 hex digits make the 64 bytes of x and y. The leading 04 is the first byte of x, not the
    // marker of an uncompressed point.
    const std::string c1 =
        "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
        "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0";
    const std::string c3 = "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766";
    const std::string c2 = "21886CA989CA9C7D58087307CA93092D651EFA";
    uint8_t m[19];
    // The same parts in both orders: KxSm2Dec is not told the layout and has to recover the text
    // from either.
    for (const std::string& text : {c1 + c3 + c2, c1 + c2 + c3}) {
        Bytes c = unhex(text.c_str());
        // The length is capacity on the way in and result on the way out, so it is set afresh for
        // each round.
        uint32_t len = sizeof m;
        if (KxSm2Dec(k.sm2.d, c.data(), static_cast<uint32_t>(c.size()), m, &len) != KX_OK || len != 19 ||
            std::memcmp(m, "encryption standard", 19) != 0)
            return false;
        // C1 takes bytes 0 to 63. Byte 70 therefore lies in the hash C3 in the first order and in
        // the 19-byte C2 in the second; either change must make the hash check fail.
        c[70] ^= 1;
        if (KxSm2Dec(k.sm2.d, c.data(), static_cast<uint32_t>(c.size()), m, &len) != KX_ERR_INVALID_DATA)
            return false;
    }
    uint8_t c[19 + 96];
    uint32_t len = sizeof c, mLen = sizeof m;
    // Encryption is randomized, so its output is tested by a round trip. Decrypting with the
    // layout named also confirms that KxSm2Enc writes C1 || C3 || C2.
    return KxSm2Enc(k.sm2.x, k.sm2.y, reinterpret_cast<const uint8_t*>("encryption standard"), 19, c, &len) ==
               KX_OK &&
           KxSm2DecWithMode(k.sm2.d, c, len, m, &mLen, KX_SM2_C1C3C2) == KX_OK &&
           std::memcmp(m, "encryption standard", 19) == 0;
}

bool kat_exchange() {
    // The published Z values of both parties; then an agreement between them.
    KX_ASYM_KEY a{}, b{};
    a.type = b.type = KX_ASYM_SM2;
    a.keyLen = b.keyLen = 32;
    const Bytes dA = unhex("81EB26E941BB5AF16DF116495F90695272AE2CD63D6C4AE1678418BE48230029");
    const Bytes dB = unhex("785129917D45A9EA5437A59356B82338EAADDA6CEB199088F14AE10DEFA229B5");
    std::memcpy(a.sm2.d, dA.data(), 32);
    std::memcpy(b.sm2.d, dB.data(), 32);
    uint8_t za[32], zb[32];
    if (KxSm2ExportPubKey(a.sm2.d, a.sm2.x, a.sm2.y) != KX_OK ||
        KxSm2ExportPubKey(b.sm2.d, b.sm2.x, b.sm2.y) != KX_OK ||
        KxSm2GetZa(nullptr, a.sm2.x, a.sm2.y, za) != KX_OK ||
        KxSm2GetZa(nullptr, b.sm2.x, b.sm2.y, zb) != KX_OK ||
        to_hex(za, 32, true) != "3B85A57179E11E7E513AA622991F2CA74D1807A0BD4D4B38F90987A17AC245B1" ||
        to_hex(zb, 32, true) != "79C988D63229D97EF19FE02CA1056E01E6A7411ED24694AA8F834F4A4AB022F7")
        return false;
    // One run uses the default identities, the other "alice" and "bob". The ephemeral keys are
    // random, so the two sides are compared with each other and not with published bytes, and the
    // two runs must end in different keys.
    Agreement r, other;
    agree(nullptr, a, nullptr, b, r);
    agree("alice", a, "bob", b, other);
    return r.rc == KX_OK && other.rc == KX_OK && std::memcmp(r.ka, r.kb, 32) == 0 &&
           std::memcmp(other.ka, other.kb, 32) == 0 && std::memcmp(r.ka, other.ka, 32) != 0;
}

// Every dispatcher path on an SM2 key: sign and verify a message, encrypt
// and decrypt.
bool pairwise_dispatch() {
    KX_ASYM_KEY k{};
    k.type = KX_ASYM_SM2;
    k.keyLen = 32;
    const auto* m = reinterpret_cast<const uint8_t*>("abc");
    // The buffers fit exactly: 64 bytes for r and s, 99 for three bytes of text plus 96, and 3 for
    // the text read back.
    uint8_t sig[64], c[99], back[3];
    uint32_t sigLen = sizeof sig, cLen = sizeof c, backLen = sizeof back;
    // Each step uses what the one before produced, and the chain stops at the first failure. The
    // result is kept in ok so that the private key is wiped on that path too.
    const bool ok = KxAsymGenKeyPair(&k) == KX_OK &&
                    KxAsymSignMsg(&k, KX_HASH_SM3, m, 3, sig, &sigLen) == KX_OK &&
                    KxAsymVerifySignatureMsg(&k, 1, KX_HASH_SM3, m, 3, sig, sigLen) == KX_OK &&
                    KxAsymEnc(&k, m, 3, c, &cLen) == KX_OK &&
                    KxAsymDec(&k, c, cLen, back, &backLen) == KX_OK && std::memcmp(back, m, 3) == 0;
    KxMemSafeClear(&k, sizeof k);
    return ok;
}

}  // namespace

KX_COMMAND(sm2, kSm2, run_sm2);
KX_SELFTEST(sm2_sign, 54, "SM2 signature", kat_sign);
KX_SELFTEST(sm2_encrypt, 54, "SM2 encryption", kat_encrypt);
KX_SELFTEST(sm2_exchange, 54, "SM2 key exchange", kat_exchange);
KX_SELFTEST(asym_dispatch, 55, "public-key dispatch", pairwise_dispatch);

}  // namespace kxtool
