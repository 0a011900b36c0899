// SM9 identity-based cryptography: `kx sm9 ...` on hex files, and the
// self-tests with the standard's worked examples.
#include <kxcommon.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "tool.h"

namespace kxtool {
namespace {

// Both lengths go to KxSM9Enc and KxSM9Dec alike, and nothing here records them with the
// ciphertext. run_encrypt and run_decrypt must therefore agree on them, and a changed value would
// leave earlier ciphertexts undecryptable.
constexpr int32_t kK1Len = 16;  // SM4 key
constexpr int32_t kK2Len = 32;  // MAC key

const char* const kNotes =
    "Keys, signatures and ciphertexts are hex files; ecb and cbc pad with PKCS#7. Results go to\n"
    "standard output, or to OUT with -out. Master and user keys are new files of mode 0600;\n"
    "-force replaces an existing one.\n";

// Turns a library status other than KX_SM9_OK into the text handed to fail(). A status without a
// case of its own still yields its number, so an unexpected failure can be told from the known
// ones.
std::string result_text(uint32_t rc) {
    switch (rc) {
        case KX_SM9_ERR_VERIFY:
            return "signature does not verify";
        case KX_SM9_ERR_H_RANGE:
            return "signature value h out of range";
        case KX_SM9_ERR_S_POINT:
            return "signature point not on the curve";
        case KX_SM9_ERR_C3:
            return "ciphertext does not authenticate";
        case KX_SM9_ERR_C1_POINT:
            return "ciphertext point not on the curve";
        case KX_SM9_ERR_USER_KEY:
            return "no user key exists for this identity and master key";
        case KX_SM9_ERR_ARGUMENT:
            return "invalid argument";
        default:
            return "SM9 result " + std::to_string(rc);
    }
}

// A file holding hex text of exactly `size` bytes (any size when 0).
std::optional<SecretBytes> read_hex(const std::string& path, size_t size, const char* what) {
    auto text = read_secret(path);
    if (!text) return std::nullopt;
    auto bytes = from_hex(text_of(*text));
    // The length is tested after decoding, so it counts bytes and not digits: a 32-byte master key
    // is 64 hex digits. The keys read here go to the library as bare pointers without a length, so
    // the caller must pass the exact size the library call expects.
    if (!bytes || (size != 0 && bytes->size() != size)) {
        fail(kExitFailed,
             path + ": not a " + what + " in hex" + (size ? " (" + std::to_string(size) + " bytes)" : ""));
        return std::nullopt;
    }
    return SecretBytes(std::move(*bytes));
}

// Writes upper-case hex and one newline. The path "-" stands for standard output, which is how
// callers express a missing -out.
bool write_hex(const std::string& path, const Bytes& data) {
    return write_all(path, to_hex(data, true) + "\n");
}

// A master or user key, as hex text in a new file of mode 0600.
bool write_hex_key(const Options& o, const std::string& path, const Bytes& key) {
    std::string text = to_hex(key, true) + "\n";
    // The result is kept until after the wipe below, so that the hex copy of the key is cleared
    // whether or not the write succeeded.
    const bool ok =
        write_key_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), o.has("-force"));
    KxMemSafeClear(text.data(), static_cast<uint32_t>(text.size()));
    return ok;
}

// Gives the fallback when -hid is absent. An empty result means the error has been reported
// already, so callers just return kExitUsage. The value must match across operations: a key made
// with -hid 5 needs -hid 5 again in verify or encrypt, because their defaults are 1 and 3.
std::optional<uint32_t> hid_of(const Options& o, uint32_t fallback) {
    auto v = o.get("-hid");
    if (!v) return fallback;
    char* end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success, so an old error
    // would otherwise be taken for a new one.
    errno = 0;
    // Base 0 lets the prefix choose the radix: "10" is ten, "0x10" is 16 and "010" is 8.
    unsigned long n = std::strtoul(v->c_str(), &end, 0);
    // Empty text needs its own test: strtoul converts nothing and leaves end on the terminator,
    // which would pass for a complete 0. Text such as "3x" stops at the x and is refused by the
    // test of *end.
    if (v->empty() || *end != 0 || errno != 0 || n > 255) {
        fail(kExitUsage, "-hid must be a number from 0 to 255");
        return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

// The type and cbc fields choose the mode together: stream is the stream type, ecb is the SM4 type
// with cbc 0, and cbc is the SM4 type with cbc 1. An empty iv means that none was given, and
// callers then pass a null pointer.
struct Cipher {
    int32_t type = KX_SM9_CIPHER_STREAM;
    int32_t cbc = 0;
    Bytes iv;
};
std::optional<Cipher> cipher_of(const Options& o) {
    Cipher c;
    std::string name = o.get("-c").value_or("stream");
    if (name == "ecb" || name == "cbc") c.type = KX_SM9_CIPHER_SM4;
    if (name == "cbc") c.cbc = 1;
    if (name != "stream" && name != "ecb" && name != "cbc") {
        fail(kExitUsage, "-c must be stream, ecb or cbc");
        return std::nullopt;
    }
    // The mode has to be settled before this point, since an IV is accepted only once c.cbc is
    // set. With ecb or stream, even a well-formed IV is a usage error rather than being ignored.
    if (auto iv = o.get("-iv")) {
        auto b = from_hex(*iv);
        if (!b || b->size() != 16 || !c.cbc) {
            fail(kExitUsage, "-iv takes 16 bytes in hex, with -c cbc");
            return std::nullopt;
        }
        c.iv = *b;
    }
    return c;
}

// A message file, small enough for the signed 32-bit lengths (with room for
// the ciphertext header and a padding block).
std::optional<Bytes> read_message(const std::string& path) {
    auto msg = read_all(path);
    // The 112 bytes are 96 for the ciphertext header plus at most 16 of padding. Below this limit
    // both additions in run_encrypt still fit an int32_t, so the casts of the sizes there cannot
    // overflow.
    if (msg && msg->size() > static_cast<size_t>(INT32_MAX) - 112) {
        fail(kExitFailed, path + ": input too large");
        msg.reset();
    }
    return msg;
}

int run_setup(const Options& o) {
    // The operation name itself is positional[0], so two file arguments make a count of three. The
    // other operations count in the same way.
    if (o.positional.size() != 3) return fail(kExitUsage, "usage: kx sm9 setup [-e] [-force] MASTER PUB");
    SecretBytes master(32, 0);
    // The two kinds of master public key lie in different groups: 64 bytes for a point of the
    // encryption kind, 128 for the signing kind. User keys are the other way round, as run_keygen
    // shows. The buffer must match the generator called below, which gets no length.
    Bytes pub(o.has("-e") ? 64 : 128);
    uint32_t rc = o.has("-e") ? KxSM9GenMasterEncKey(master.data(), pub.data())
                              : KxSM9GenMasterSignKey(master.data(), pub.data());
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    // The master key is written first, and && skips the public key if that fails. A refused
    // overwrite therefore does not replace PUB with a key that has no matching MASTER.
    return write_hex_key(o, o.positional[1], master) && write_hex(o.positional[2], pub) ? 0 : kExitFailed;
}

// Serves both keygen operations. It derives the user key from the master secret and the identity,
// so the same MASTER, ID and hid give the same key again.
int run_keygen(const Options& o) {
    // Any name other than this one is treated as encryption, so the text must stay equal to the
    // entry in kOps.
    const bool sign = o.positional[0] == "keygen-sign";
    if (o.positional.size() != 4)
        return fail(kExitUsage, "usage: kx sm9 " + o.positional[0] + " [-hid N] [-force] MASTER ID KEY");
    auto hid = hid_of(o, sign ? 1 : 3);
    if (!hid) return kExitUsage;
    auto master = read_hex(o.positional[1], 32, "master key");
    if (!master) return kExitFailed;
    SecretBytes key(sign ? 64 : 128);
    // The library receives the identity as a C string. The pointer belongs to o, which outlives
    // the calls below.
    const char* id = o.positional[2].c_str();
    uint32_t rc = sign ? KxSM9GenUserSignKey(*hid, master->data(), id, key.data())
                       : KxSM9GenUserEncKey(*hid, master->data(), id, key.data());
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    return write_hex_key(o, o.positional[3], key) ? 0 : kExitFailed;
}

int run_sign(const Options& o) {
    if (o.positional.size() != 4) return fail(kExitUsage, "usage: kx sm9 sign PUB KEY FILE");
    auto pub = read_hex(o.positional[1], 128, "signing master public key");
    // The second file is read only if the first was good, so one error is reported and the single
    // test of key below covers both. run_verify and run_decrypt chain their reads in the same way.
    auto key = pub ? read_hex(o.positional[2], 64, "signing key") : std::nullopt;
    if (!key) return kExitFailed;
    auto msg = read_message(o.positional[3]);
    if (!msg) return kExitFailed;
    // The signature is h in bytes 0 to 31 followed by the point S in bytes 32 to 95. The library
    // fills the two parts through separate pointers, and run_verify splits the file at the same
    // offset.
    Bytes sig(96);
    uint32_t rc = KxSM9Sign(pub->data(), key->data(), msg->data(), static_cast<int32_t>(msg->size()),
                            sig.data(), sig.data() + 32);
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    return write_hex(o.get("-out").value_or("-"), sig) ? 0 : kExitFailed;
}

int run_verify(const Options& o) {
    if (o.positional.size() != 5) return fail(kExitUsage, "usage: kx sm9 verify [-hid N] PUB ID SIG FILE");
    auto hid = hid_of(o, 1);
    if (!hid) return kExitUsage;
    auto pub = read_hex(o.positional[1], 128, "signing master public key");
    auto sig = pub ? read_hex(o.positional[3], 96, "signature h || S") : std::nullopt;
    if (!sig) return kExitFailed;
    auto msg = read_message(o.positional[4]);
    if (!msg) return kExitFailed;
    // No user public key is needed: the identity, the hid and the master public key take its
    // place. All three must be those used when the signing key was made.
    uint32_t rc = KxSM9Verify(*hid, pub->data(), o.positional[2].c_str(), msg->data(),
                              static_cast<int32_t>(msg->size()), sig->data(), sig->data() + 32);
    // An h out of range, a point off the curve and a plain mismatch all end here with the same
    // exit status; only the message differs.
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    std::printf("signature OK\n");
    return 0;
}

int run_encrypt(const Options& o) {
    if (o.positional.size() != 4)
        return fail(kExitUsage, "usage: kx sm9 encrypt [-hid N] [-c stream|ecb|cbc] [-iv HEX] PUB ID FILE");
    auto hid = hid_of(o, 3);
    // cipher_of is skipped when the hid was bad, so the one test below handles both usage errors
    // before any file is read.
    auto cipher = hid ? cipher_of(o) : std::nullopt;
    if (!cipher) return kExitUsage;
    auto pub = read_hex(o.positional[1], 64, "encryption master public key");
    if (!pub) return kExitFailed;
    auto msg = read_message(o.positional[3]);
    if (!msg) return kExitFailed;
    if (cipher->type != KX_SM9_CIPHER_STREAM) {  // PKCS#7 to whole blocks
        // Padding is added even to whole blocks, so that run_decrypt can always remove some: 20
        // bytes get 12 bytes of value 12, and 32 bytes get 16 of value 16. An empty message
        // becomes one full block.
        size_t pad = 16 - msg->size() % 16;
        msg->insert(msg->end(), pad, static_cast<uint8_t>(pad));
    }
    // The header takes 96 bytes: a 64-byte point and a 32-byte authentication value. It precedes
    // the encrypted message, whose length here equals that of the padded input.
    Bytes out(msg->size() + 96);
    int32_t len = 0;
    uint32_t rc =
        KxSM9Enc(*hid, pub->data(), o.positional[2].c_str(), msg->data(), static_cast<int32_t>(msg->size()),
                 cipher->type, cipher->cbc, cipher->iv.empty() ? nullptr : cipher->iv.data(), kK1Len, kK2Len,
                 out.data(), &len);
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    out.resize(static_cast<size_t>(len));
    return write_hex(o.get("-out").value_or("-"), out) ? 0 : kExitFailed;
}

// There is no -hid here because the user key was already derived with it. The identity is still
// needed, since it enters the derivation of the message keys.
int run_decrypt(const Options& o) {
    if (o.positional.size() != 4)
        return fail(kExitUsage, "usage: kx sm9 decrypt [-c stream|ecb|cbc] [-iv HEX] KEY ID FILE");
    auto cipher = cipher_of(o);
    if (!cipher) return kExitUsage;
    auto key = read_hex(o.positional[1], 128, "encryption key");
    auto in = key ? read_hex(o.positional[3], 0, "ciphertext") : std::nullopt;
    if (!in) return kExitFailed;
    // The lower bound keeps the subtraction below from wrapping around; exactly 96 bytes leaves an
    // empty message. The upper bound is needed for the int32_t cast, because read_hex was called
    // with size 0 and sets no limit.
    if (in->size() < 96 || in->size() > INT32_MAX) return fail(kExitFailed, "not an SM9 ciphertext");
    Bytes msg(in->size() - 96);
    int32_t len = 0;
    uint32_t rc = KxSM9Dec(key->data(), o.positional[2].c_str(), in->data(), static_cast<int32_t>(in->size()),
                           cipher->type, cipher->cbc, cipher->iv.empty() ? nullptr : cipher->iv.data(),
                           kK1Len, kK2Len, msg.data(), &len);
    if (rc != KX_SM9_OK) return fail(kExitFailed, result_text(rc));
    msg.resize(static_cast<size_t>(len));
    // The library leaves the padding in place for SM4, so it is removed here, after the library
    // has accepted the ciphertext.
    if (cipher->type != KX_SM9_CIPHER_STREAM) {
        // An empty message gives pad 0, which the range test refuses, so back() is never called on
        // an empty buffer.
        size_t pad = msg.empty() ? 0 : msg.back();
        bool ok = pad >= 1 && pad <= 16 && pad <= msg.size();
        // Each of the last pad bytes must equal pad. The range test before it keeps the index
        // inside msg: for 32 bytes ending in 12, bytes 31 down to 20 are compared.
        for (size_t i = 0; ok && i < pad; ++i) ok = msg[msg.size() - 1 - i] == pad;
        if (!ok) return fail(kExitFailed, "bad padding");
        msg.resize(msg.size() - pad);
    }
    // The plaintext goes out as raw bytes, unlike the hex that sign and encrypt write.
    return write_all(o.get("-out").value_or("-"), msg) ? 0 : kExitFailed;
}

// Both keygen entries share run_keygen, which tells them apart by the name typed, so renaming an
// entry here also means changing the comparison there.
const std::vector<SubCommand> kOps = {
    {"setup", "[-e] [-force] MASTER PUB", "new master key pair (signing; -e encryption)", run_setup},
    {"keygen-sign", "[-hid N] [-force] MASTER ID KEY", "signing key of ID (hid 1)", run_keygen},
    {"keygen-enc", "[-hid N] [-force] MASTER ID KEY", "encryption key of ID (hid 3)", run_keygen},
    {"sign", "[-out OUT] PUB KEY FILE", "signature h || S of FILE, in hex", run_sign},
    {"verify", "[-hid N] PUB ID SIG FILE", "check a signature of ID (exit 1 if it does not verify)",
     run_verify},
    {"encrypt", "[-hid N] [-c stream|ecb|cbc] [-iv HEX] [-out OUT] PUB ID FILE", "encrypt FILE to ID",
     run_encrypt},
    {"decrypt", "[-c stream|ecb|cbc] [-iv HEX] [-out OUT] KEY ID FILE", "decrypt FILE with the key of ID",
     run_decrypt},
};

// One option list serves the whole family, so an option's text has to say which operations it
// belongs to or what its default is for each kind of key.
const Help kSm9 = {"OPERATION [OPTIONS] ARGS",
                   "SM9 master and user keys, signatures and encryption (hex files)",
                   {{"-e", nullptr, "an encryption master key pair (setup; default: signing)"},
                    {"-hid", "N", "the key's hash identifier, 0 to 255 (default 1 signing, 3 encryption)"},
                    {"-c", "stream|ecb|cbc", "the cipher of the message (default stream)"},
                    {"-iv", "HEX", "the IV of cbc"},
                    {"-out", "OUT", "write the result to OUT (else to standard output)"},
                    kOptionForce},
                   &kOps,
                   kNotes};

int run_sm9(const Args& args) { return run_family("sm9", args); }

// ------------------------------------------------------------ self-tests
// The worked examples of GM/T 0044.5-2016 (Annexes A to D).

bool kat_sign() {
    // The fixed master secret makes the derived keys repeatable, so ds can be compared with a
    // known value. KxSM9Sign is not called: the test checks key derivation and the verification of
    // a given signature.
    Bytes ks = unhex("000130E78459D78545CB54C587E02CF480CE0B66340F319F348A1D5B1F2DC5F4"), pub(128), ds(64);
    Bytes sig = unhex(
        "823C4B21E4BD2DFE1ED92C606653E996668563152FC33F55D7BFBB9BD9705ADB"
        "73BF96923CE58B6AD0E13E9643A406D8EB98417C50EF1B29CEF9ADB48B6D598C"
        "856712F1C2E0968AB7769F42A99586AED139D5B8B3E15891827CC2ACED9BAA05");
    const char msg[] = "Chinese IBS standard";
    const auto len = static_cast<int32_t>(std::strlen(msg));
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    if (KxSM9GenMasterSignKey(ks.data(), pub.data()) != 0 ||
        KxSM9GenUserSignKey(1, ks.data(), "Alice", ds.data()) != 0)
        return false;
    if (to_hex(ds, true) !=
        "A5702F05CF1315305E2D6EB64B0DEB923DB1A0BCF0CAFF90523AC8754AA69820"
        "78559A844411F9825C109F5EE3F52D720DD01785392A727BB1556952B2B013D3")
        return false;
    if (KxSM9Verify(1, pub.data(), "Alice", m, len, sig.data(), sig.data() + 32) != 0) return false;
    // Byte 40 lies inside S, which starts at 32. Any failure status is accepted for the altered
    // signature, as the change may be caught by the curve check or by the comparison of h.
    sig[40] ^= 1;
    return KxSM9Verify(1, pub.data(), "Alice", m, len, sig.data(), sig.data() + 32) != 0;
}

// Plays both sides of the exchange in one chain of calls, with fixed ephemeral secrets rA and rB
// in place of random ones.
bool kat_exchange() {
    Bytes ke = unhex("0002E65B0762D042F51F0D23542B13ED8CFA2E9A0E7206361E013A283905E31F"), pub(64), deA(128),
          deB(128);
    Bytes rA = unhex("00005879DD1D51E175946F23B1B41E93BA31C584AE59A426EC1046A4D03B06C8");
    Bytes rB = unhex("00018B98C44BEF9F8537FB7D071B2C928B3BC65BD3D69E1EEE213564905634FE");
    Bytes RA(64), RB(64), SB(32), SA(32), g1(384), g2(384), g3(384), skA(16), skB(16);
    // The order is that of the protocol: A1 makes RA, B1 answers with RB and SB, A2 uses these to
    // make SA, and B2 checks SA. The values g1 to g3 are B's state, kept from B1 for B2.
    if (KxSM9GenMasterEncKey(ke.data(), pub.data()) != 0 ||
        KxSM9GenUserEncKey(2, ke.data(), "Alice", deA.data()) != 0 ||
        KxSM9GenUserEncKey(2, ke.data(), "Bob", deB.data()) != 0 ||
        KxSM9KeyExA1(2, pub.data(), "Bob", rA.data(), RA.data()) != 0 ||
        KxSM9KeyExB1(2, pub.data(), "Alice", RA.data(), "Bob", deB.data(), 16, rB.data(), RB.data(),
                     SB.data(), g1.data(), g2.data(), g3.data(), skB.data()) != 0 ||
        KxSM9KeyExA2(pub.data(), "Alice", deA.data(), rA.data(), RA.data(), "Bob", RB.data(), SB.data(), 16,
                     skA.data(), SA.data()) != 0 ||
        KxSM9KeyExB2("Alice", "Bob", g1.data(), g2.data(), g3.data(), RA.data(), RB.data(), SA.data()) != 0)
        return false;
    return to_hex(skA, true) == "C5C13A8F59A97CDEAE64F16A2272A9E7" && skB == skA &&
           to_hex(SB, true) == "3BB4BCEE8139C960B4D6566DB1E0D5F0B2767680E5E1BF934103E6C66E40FFEE" &&
           to_hex(SA, true) == "195D1B7256BA7E0E67C71202A25F8C94FF8241702C2F55D613AE1C6B98215172";
}

// The encryption examples' receiver Bob (hid 3).
bool bob_key(Bytes& de) {
    // The buffer must be sized before the library writes through data(); callers pass an empty
    // one.
    Bytes ke = unhex("0001EDEE3778F441F8DEA3D9FA0ACC4E07EE36C93F9A08618AF4AD85CEDE1C22");
    de.assign(128, 0);
    return KxSM9GenUserEncKey(3, ke.data(), "Bob", de.data()) == 0;
}

bool kat_encap() {
    Bytes de, k(32);
    Bytes c = unhex(
        "1EDEE2C3F465914491DE44CEFB2CB434AB02C308D9DC5E2067B4FED5AAAC8A0F"
        "1C9B4C435ECA35AB83BB734174C0F78FDE81A53374AFF3B3602BBC5E37BE9A4C");
    return bob_key(de) && KxSM9KeyDecap("Bob", de.data(), c.data(), 32, k.data()) == 0 &&
           to_hex(k, true) == "4FF5CF86D2AD40C8F4BAC98D76ABDBDE0C0E2F0A829D3F911EF5B2BCE0695480";
}

bool kat_encrypt() {
    // These 128 hex digits are the 64 bytes that both ciphertexts begin with. Each then adds its
    // own 32-byte authentication value and the encrypted message: 20 bytes for the stream cipher,
    // 32 for ecb.
    const char* c1c3 =
        "2445471164490618E1EE20528FF1D545B0F14C8BCAA44544F03DAB5DAC07D8FF"
        "42FFCA97D57CDDC05EA405F2E586FEB3A6930715532B8000759F13059ED59AC0";
    Bytes de, m(32);
    Bytes stream =
        unhex((std::string(c1c3) + "BA672387BCD6DE5016A158A52BB2E7FC429197BCAB70B25AFEE37A2B9DB9F367"
                                   "1B5F5B0E951489682F3E64E1378CDD5DA9513B1C")
                  .c_str());
    Bytes ecb = unhex((std::string(c1c3) + "FD3C98DD92C44C68332675A370CCEEDE31E0C5CD209C257601149D12B394A2BE"
                                           "E05B6FAC6F11B965268C994F00DBA7A8BB00FD60583546CBDF4649250863F10A")
                          .c_str());
    int32_t len = 0;
    if (!bob_key(de) ||
        KxSM9Dec(de.data(), "Bob", stream.data(), static_cast<int32_t>(stream.size()), KX_SM9_CIPHER_STREAM,
                 0, nullptr, kK1Len, kK2Len, m.data(), &len) != 0 ||
        std::string(m.begin(), m.begin() + len) != "Chinese IBE standard")
        return false;
    // The expected length is 32, not 20: the library returns the padded blocks, which is the
    // behaviour run_decrypt relies on when it strips the padding itself.
    if (KxSM9Dec(de.data(), "Bob", ecb.data(), static_cast<int32_t>(ecb.size()), KX_SM9_CIPHER_SM4, 0,
                 nullptr, kK1Len, kK2Len, m.data(), &len) != 0 ||
        len != 32)
        return false;
    // PKCS#7 padding of 12 bytes after the 20-byte message
    return std::string(m.begin(), m.begin() + 20) == "Chinese IBE standard" && m[20] == 12 && m[31] == 12;
}

}  // namespace

KX_COMMAND(sm9, kSm9, run_sm9);
// The tests share no state: each derives its keys from fixed master secrets of its own or through
// bob_key, so they can run in any order.
KX_SELFTEST(sm9_sign, 58, "SM9 signature", kat_sign);
KX_SELFTEST(sm9_exchange, 58, "SM9 key exchange", kat_exchange);
KX_SELFTEST(sm9_encap, 58, "SM9 key encapsulation", kat_encap);
KX_SELFTEST(sm9_encrypt, 58, "SM9 encryption", kat_encrypt);

}  // namespace kxtool
