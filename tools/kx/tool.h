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

struct Command {
    const char* name;
    const char* usage;  // one line, without the leading "kx "
    int (*run)(const Args& args);
};

struct SelfTest {
    int order;         // groups lines by area (frame 10, hash 30, symm 40, ...)
    const char* name;  // algorithm name as printed
    bool (*run)();
};

bool register_command(const Command& c);
bool register_selftest(const SelfTest& t);

// Each command file registers at static-initialisation time:
//   KX_COMMAND(dgst, "dgst [-a ALG] FILE...", run_dgst);
//   KX_SELFTEST(sha256, 30, "SHA-256", kat_sha256);
#define KX_COMMAND(id, usage, fn) \
    static const bool kx_command_##id = ::kxtool::register_command({#id, usage, fn})
#define KX_SELFTEST(id, order, name, fn) \
    static const bool kx_selftest_##id = ::kxtool::register_selftest({order, name, fn})

// A key record, wiped when it goes.
struct KeyRecord {
    KX_ASYM_KEY key{};
    KeyRecord() = default;
    KeyRecord(const KeyRecord&) = delete;
    KeyRecord& operator=(const KeyRecord&) = delete;
    ~KeyRecord() { KxMemSafeClear(&key, sizeof key); }
};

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
// Parses args; on an unknown option prints a message and returns nullopt.
std::optional<Options> parse_options(const Args& args, const std::set<std::string>& valued,
                                     const std::set<std::string>& flags);

// One operation of a command family (`kx sm2 sign`, `kx sm9 setup`, ...).
struct SubCommand {
    const char* name;
    const char* usage;  // the arguments after "kx FAMILY NAME"
    const char* what;   // what it does, or ""
    int (*run)(const Options& o);
};
// Runs the operation named by the first positional argument; without one, or
// with an unknown one, prints the table (and `notes`) and returns kExitUsage.
int run_subcommand(const char* family, const std::vector<SubCommand>& table, const char* notes,
                   const Options& o);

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
