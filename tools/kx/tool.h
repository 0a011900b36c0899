// Shared plumbing of the kx tool: command and self-test registries, options
// and sub-command tables, error text, hex and Base64 text through the
// library's codec, and file input and output.
#pragma once

#include <kxcommon.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kxtool {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// Bytes of a key or other secret, wiped (KxMemSafeClear) when they go. Give
// them their final size up front: growing leaves unwiped copies behind.
struct SecretBytes : Bytes {
    SecretBytes() = default;
    using Bytes::Bytes;
    explicit SecretBytes(Bytes&& b) noexcept : Bytes(std::move(b)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&&) = default;
    ~SecretBytes();
};

// Exit codes: 0 success, 1 the operation failed, 2 bad usage.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Deepest nesting the tree printers (asn1parse, tlv) show.
constexpr unsigned kMaxDepth = 64;

// ---- the command table -------------------------------------------------------

struct Options;

// One option of a command, as its help, the manual page and the shell
// completion show it.
struct Option {
    const char* name;   // "-key"
    const char* value;  // what follows it ("FILE"; "der|pem" lists the choices), or nullptr: a flag
    const char* what;   // one line
};
using OptionTable = std::vector<Option>;

// The options that mean the same in every command, in the same words.
constexpr Option kOptionIn = {"-in", "FILE", "read FILE (else the FILE argument, else standard input)"};
constexpr Option kOptionOut = {"-out", "FILE", "write to FILE (else to standard output)"};
constexpr Option kOptionForce = {"-force", nullptr, "replace an existing key file"};

// One operation of a command family (`kx sm2 sign`, `kx sm9 setup`, ...).
struct SubCommand {
    const char* name;
    const char* usage;  // the arguments after "kx FAMILY NAME"
    const char* what;   // what it does, or ""
    int (*run)(const Options& o);
};

// What `kx help NAME`, `kx NAME --help`, the manual page and the completion
// say about a command.
struct Help {
    std::string usage;      // the arguments after "kx NAME"; '\n' between alternative forms
    std::string summary;    // one line: what the command does
    OptionTable options{};  // every option parse_options accepts (see below)
    const std::vector<SubCommand>* operations = nullptr;  // a family's operations
    std::string notes{};                                  // a closing paragraph, or empty
};

struct Command {
    std::string name;
    Help help;
    int (*run)(const Args& args);
};

struct SelfTest {
    int order;         // groups lines by area (frame 10, hash 30, symm 40, ...)
    const char* name;  // algorithm name as printed
    bool (*run)();
};

bool register_command(const char* name, Help help, int (*run)(const Args&));
bool register_selftest(const SelfTest& t);

// The commands, sorted by name; the one called `name`, or nullptr.
const std::vector<Command>& command_list();
const Command* find_command(std::string_view name);

// Each command file registers at static-initialisation time:
//   const Help kDgst = {"[-a ALG] FILE...", "print digests", {{"-a", "ALG", "the digest"}}};
//   KX_COMMAND(dgst, kDgst, run_dgst);
//   KX_SELFTEST(sha256, 30, "SHA-256", kat_sha256);
#define KX_COMMAND(id, help, fn) static const bool kx_command_##id = ::kxtool::register_command(#id, help, fn)
#define KX_SELFTEST(id, order, name, fn) \
    static const bool kx_selftest_##id = ::kxtool::register_selftest({order, name, fn})

// ---- help ----------------------------------------------------------------------

// The usage line(s), summary, operations, options and notes of `c`.
void print_help(FILE* to, const Command& c);
// The list of commands with their summaries, and the exit codes.
void print_overview(FILE* to);
// Whether `args` ask for help: -h or --help, not as the value of an option.
bool wants_help(const Command& c, const Args& args);
// Whether help has been printed (so a usage failure need not point to it).
bool help_printed();

// A key record, wiped when it goes.
struct KeyRecord {
    KX_ASYM_KEY key{};
    KeyRecord() = default;
    KeyRecord(const KeyRecord&) = delete;
    KeyRecord& operator=(const KeyRecord&) = delete;
    ~KeyRecord() { KxMemSafeClear(&key, sizeof key); }
};

// ---- keys, passwords, digests, signatures (keys.cpp) --------------------------

// The digests a command signs or hashes with, by name.
struct Digest {
    const char* name;
    uint32_t id;
};
constexpr const char* kDigestNames = "md5, sha1, sha256, sha384, sha512, sm3";
const Digest* find_digest(std::string_view name);
const char* digest_name(uint32_t id);  // nullptr for another id

// Text that holds a secret, wiped when it goes.
struct SecretText {
    std::string text;
    bool given = false;  // the option was there (the password may be empty)
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(text); }
    static void wipe(std::string& s);
};

// The password of `option` as OpenSSL takes it: pass:TEXT, env:VARIABLE or
// file:PATH (its first line). Without the option the password stays empty
// and not given. False after reporting why.
bool read_password(const Options& o, const char* option, SecretText& password);

constexpr Option kOptionPass = {"-pass", "SOURCE",
                                "password of an encrypted key: pass:TEXT, env:VARIABLE or file:PATH"};
constexpr Option kOptionPassOut = {
    "-passout", "SOURCE", "encrypt the private key written (PBES2, AES-256-CBC) under this password"};
constexpr Option kOptionKeyForm = {"-outform", "pem|der|record",
                                   "the key written: PKCS#8 PEM (default), DER, or the 2828-byte key record"};

// A key read from a file, with whether it has its private part.
struct Key {
    KeyRecord rec;
    bool hasPrivate = false;
};
enum class KeyUse { kPublic, kPrivate };

// The key in `in`, its form told by its content: PEM by its label ("PRIVATE
// KEY", "ENCRYPTED PRIVATE KEY", "PUBLIC KEY", "RSA PRIVATE KEY", "RSA
// PUBLIC KEY", "EC PRIVATE KEY" after any "EC PARAMETERS", "CERTIFICATE"),
// else DER by its shape, else the 2828-byte key record, else SM2 hex fields
// "x:", "y:", "d:". Empty on success, else why not (the record cleared).
std::string parse_key(const Bytes& in, const SecretText& password, Key& k);
// The public key of the certificate p[0, n) (KxCertParse, unchecked); its
// return code, `key` set only on KX_OK.
uint32_t certificate_key(const uint8_t* p, uint32_t n, KX_ASYM_KEY& key);
// The key of the file named by `option` (-key), decrypted with -pass when
// it is encrypted. 0, or the exit status after printing why.
int load_key(const Options& o, const char* option, KeyUse use, Key& k);
// The same for the key file at `path`.
int load_key_file(const Options& o, const std::string& path, KeyUse use, Key& k);

enum class KeyFormat { kPem, kDer, kRecord };
// The form of -outform (default PEM); nullopt after a usage message.
std::optional<KeyFormat> key_format(const Options& o);
// PKCS#8 PrivateKeyInfo (with a password: EncryptedPrivateKeyInfo, PBES2
// with PBKDF2-HMAC-SHA256 and AES-256-CBC), or with publicOnly the
// SubjectPublicKeyInfo, in PEM or DER; or the key record (its private part
// cleared for publicOnly). nullopt after reporting why.
std::optional<SecretBytes> encode_key(const KX_ASYM_KEY& key, bool publicOnly, KeyFormat format,
                                      const SecretText* password = nullptr);
// The private key in the form of -outform, encrypted under -passout when it
// is given, to a key file (write_key_file, -force to replace one).
bool write_private_key(const Options& o, const std::string& path, const KX_ASYM_KEY& key);

// An ECDSA or SM2 signature r || s as DER SEQUENCE { INTEGER r, INTEGER s }
// (as `openssl dgst -sign` writes it), and back with halves of halfLen
// bytes (nullopt when it is not such DER, or a value is longer).
std::optional<Bytes> signature_to_der(const Bytes& raw);
std::optional<Bytes> signature_from_der(const Bytes& der, uint32_t halfLen);

// ---- options ---------------------------------------------------------------

// Options: "-x VALUE" for names in `valued`, bare "-x" for names in `flags`;
// everything else is positional ("-" alone is positional: standard input).
// The same thing has the same name in every command: -in FILE, -out FILE,
// -key FILE, -id IDENTITY, -force. A few older spellings (-o, --hid, --iv,
// -ida, -idb) are read as their current names.
struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    Args positional;
    bool has(const std::string& f) const { return flags.count(f) != 0; }
    std::optional<std::string> get(const std::string& k) const;
};
// Parses args with the options of a command's help: those with a value are
// `valued`, the others flags. On an unknown option prints a message and
// returns nullopt.
std::optional<Options> parse_options(const Args& args, const OptionTable& table);

// Runs the registered command family `family`: parses `args` with the
// options of its help, then runs the operation named by the first positional
// argument; without one, or with an unknown one, prints the family's help and
// returns kExitUsage.
int run_family(const char* family, const Args& args);

// ---- errors ----------------------------------------------------------------

// Prints "kx: message" to standard error and returns `code`.
int fail(int code, const std::string& message);
// A library return code as text: "0x%08X".
std::string code_text(uint32_t rc);
// "WHAT failed (0x...)" as a kExitFailed failure.
int fail_rc(const std::string& what, uint32_t rc);
// "PATH: strerror(errno)" as a kExitFailed failure.
int fail_errno(const std::string& path);
// The same for steps that answer true or false: report, then false.
bool refuse(const std::string& message);
bool refuse_errno(const std::string& path);

// ---- hex and Base64 text -----------------------------------------------------

// Hex text of the bytes (KxHex2Asc; lower case unless `upper`).
std::string to_hex(const uint8_t* p, size_t n, bool upper = false);
inline std::string to_hex(const Bytes& b, bool upper = false) { return to_hex(b.data(), b.size(), upper); }
// Strict hex text, blanks and line breaks ignored (KxAscToHexA); nullopt when
// malformed.
std::optional<Bytes> from_hex(std::string_view text);
// The bytes of a known-answer test's hex text (empty when malformed).
inline Bytes unhex(std::string_view text) { return from_hex(text).value_or(Bytes()); }

// Bytes as the text they hold.
inline std::string_view text_of(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Cuts the first line off `text` and returns it, without its line break.
std::string_view next_line(std::string_view& text);

using Sink = std::function<bool(const uint8_t*, size_t)>;

// Re-cuts a stream into pieces of whole units; the remainder waits for the
// next feed and is left in rest() at the end.
class Blocks {
public:
    explicit Blocks(size_t unit) : unit_(unit) {}
    // Hands `sink` the whole units of what is held plus p[0, n); false when
    // the sink refuses a piece.
    bool feed(const uint8_t* p, size_t n, const Sink& sink);
    const Bytes& rest() const { return held_; }

private:
    size_t unit_;
    Bytes held_;
};

// Hex text to bytes, piece by piece; blanks and line breaks are skipped.
class HexDecoder {
public:
    // Decodes what `text` completes; false on a character that is not a digit.
    bool feed(std::string_view text, Bytes& out);
    // False when an odd digit is left over (nothing more to decode).
    bool finish(Bytes&) const { return pairs_.rest().empty(); }

private:
    Blocks pairs_{2};
};

// Base64 text to bytes, piece by piece: blanks and line breaks are skipped,
// '=' may only complete the last group, and a last group of two or three
// characters may go without it.
class Base64Decoder {
public:
    // Decodes the groups `text` completes; false on a character outside the
    // alphabet or on text after the padding.
    bool feed(std::string_view text, Bytes& out);
    // Decodes the last, unpadded group; false when it cannot end the text.
    bool finish(Bytes& out);

private:
    std::string group_;  // fewer than four characters
    bool done_ = false;  // a padded group has been read
};

// ---- DER as text -------------------------------------------------------------

// The display name of OID content (the library's OID registry, OpenSSL's
// names), its dotted text for an OID the registry lacks, or "BAD OBJECT".
std::string oid_display(const uint8_t* p, uint32_t n);

// The text of a DER Name (KxCertParseDn), or nullopt when it does not parse.
std::optional<std::string> dn_text(const uint8_t* p, uint32_t n);

// The DER inside PEM text: the Base64 lines of the first BEGIN ... END block
// (its labels the same; text before it is ignored) or, without a BEGIN line,
// all lines. Header lines ("Name: value") are skipped. Prints why and gives
// nullopt when the text does not decode.
std::optional<Bytes> pem_to_der(const Bytes& in);
// PEM text of DER under "-----BEGIN label-----", 64 characters a line.
std::string to_pem(std::string_view label, const Bytes& der);

// One BEGIN ... END block of PEM text.
struct PemBlock {
    std::string label;     // "PRIVATE KEY"
    SecretBytes der;       // what its Base64 lines decode to
    bool headers = false;  // it has header lines ("Proc-Type: 4,ENCRYPTED")
};
// Every block of PEM text in order (text between them ignored; none when
// there is no BEGIN line). nullopt after printing why when one does not
// decode.
std::optional<std::vector<PemBlock>> pem_blocks(const Bytes& in);

// ---- reading DER with the public element reader -------------------------------

// One element of a DER span, read with KxDerGetTagAndLen.
struct Element {
    uint16_t tag = 0;
    const uint8_t* content = nullptr;
    uint32_t len = 0;
    const uint8_t* raw = nullptr;  // header and content
    uint32_t rawLen = 0;
};

// Walks the elements of p[0, n).
class Walk {
public:
    Walk(const uint8_t* p, uint32_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    // The next element when it is well-formed (and carries tag, unless 0).
    bool next(Element& e, uint16_t tag = 0) {
        uint32_t content = 0, header = 0;
        if (n_ == 0 || KxDerGetTagAndLen(p_, n_, &e.tag, &content, &header) != KX_OK ||
            (tag != 0 && e.tag != tag))
            return false;
        e.raw = p_;
        e.rawLen = header + content;
        e.content = p_ + header;
        e.len = content;
        p_ += e.rawLen;
        n_ -= e.rawLen;
        return true;
    }

private:
    const uint8_t* p_;
    uint32_t n_;
};

inline Walk inside(const Element& e) { return Walk(e.content, e.len); }

// ---- files -------------------------------------------------------------------

// The one input of a command: -in FILE, else the positional argument at
// `index`, else "-" (standard input). nullopt, after a usage message, when
// both are given or more positionals follow.
std::optional<std::string> input_path(const Options& o, size_t index = 0);

// Streams a file ("-" is standard input) to `sink` in chunks. False when
// the file cannot be opened or read (reported as "PATH: reason") or when the
// sink refuses a chunk (the sink reports why).
bool stream_input(const std::string& path, const Sink& sink);
// A whole file ("-" is standard input); nullopt after reporting the failure.
std::optional<Bytes> read_all(const std::string& path);
// A DER file, or the DER inside PEM text (when it does not start with a
// SEQUENCE); nullopt after reporting why.
std::optional<Bytes> read_der_or_pem(const std::string& path);
// The same for a small file that holds a key.
std::optional<SecretBytes> read_secret(const std::string& path);

// An output file ("-" or empty is standard output). A file it opened and
// that is not committed by close() is removed when the Output goes, so a
// failed command leaves no partial result behind.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
    // False, after reporting why, when the file cannot be opened.
    bool open(const std::string& path);
    // False, after reporting, when the write fails.
    bool write(const uint8_t* p, size_t n);
    bool write(std::string_view text) {
        return write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Flushes and closes; false, after reporting, on an error.
    bool close();

private:
    void discard();
    std::string path_;
    FILE* f_ = nullptr;
};

// Writes bytes or text to a file ("-" or empty is standard output); false
// after reporting a failure.
bool write_all(const std::string& path, const uint8_t* p, size_t n);
inline bool write_all(const std::string& path, const Bytes& data) {
    return write_all(path, data.data(), data.size());
}
inline bool write_all(const std::string& path, std::string_view text) {
    return write_all(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Writes a private or master key to a new file of mode 0600. A symbolic
// link is never followed, and an existing file is replaced only when
// `replace` is set (-force). False after reporting why.
bool write_key_file(const std::string& path, const uint8_t* p, size_t n, bool replace);

}  // namespace kxtool
