// Options, sub-command tables, error text and wiped buffers of the kx tool.
#include <kxcommon.h>

#include <cerrno>
#include <cstring>

#include "tool.h"

namespace kxtool {
namespace {

// Older spellings and the names they now have.
const std::map<std::string, std::string>& aliases() {
    static const std::map<std::string, std::string> table = {
        {"-o", "-out"}, {"--hid", "-hid"}, {"--iv", "-iv"}, {"-ida", "-id"}, {"-idb", "-peerid"},
    };
    return table;
}

// Parses args: "-x VALUE" for names in `valued`, bare "-x" for names in
// `flags`, everything else positional.
std::optional<Options> parse_options(const Args& args, const std::set<std::string>& valued,
                                     const std::set<std::string>& flags) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" and an empty argument are positional; anything longer that starts with '-'
        // must be a known option.
        if (a.size() < 2 || a[0] != '-') {
            o.positional.push_back(a);
            continue;
        }
        // An older spelling is translated only when this command takes the current name with a
        // value. Otherwise it stays as typed, and the error message shows what the user wrote.
        if (auto it = aliases().find(a); it != aliases().end() && valued.count(it->second)) a = it->second;
        if (valued.count(a)) {
            if (i + 1 >= args.size()) {
                fail(kExitUsage, "option " + a + " needs a value");
                return std::nullopt;
            }
            // The next argument is taken as it is, even when it starts with '-'. A repeated option
            // keeps its last value.
            o.values[a] = args[++i];
        } else if (flags.count(a)) {
            o.flags.insert(a);
        } else {
            fail(kExitUsage, "unknown option " + a);
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

SecretBytes::~SecretBytes() {
    // This body runs before the vector base frees its storage, so the bytes are wiped while they
    // are still owned.
    if (!empty()) KxMemSafeClear(data(), static_cast<uint32_t>(size()));
}

std::optional<std::string> Options::get(const std::string& k) const {
    auto it = values.find(k);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<Options> parse_options(const Args& args, const OptionTable& table) {
    std::set<std::string> valued, flags;
    for (const Option& o : table) (o.value != nullptr ? valued : flags).insert(o.name);
    return parse_options(args, valued, flags);
}

int run_family(const char* family, const Args& args) {
    // `family` must be registered and its help must have an operations table, since both pointers
    // are followed directly.
    const Command* c = find_command(family);
    const auto o = parse_options(args, c->help.options);
    if (!o) return kExitUsage;
    // With no operation named, `op` is empty and the help is printed without an "unknown
    // operation" message. The handler gets the positionals unchanged, so its own arguments start
    // at index 1.
    const std::string op = o->positional.empty() ? "" : o->positional[0];
    for (const SubCommand& s : *c->help.operations)
        if (op == s.name) return s.run(*o);
    if (!op.empty()) fail(kExitUsage, "unknown operation '" + op + "'");
    print_help(stderr, *c);
    return kExitUsage;
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kx: %s\n", message.c_str());
    return code;
}

std::string code_text(uint32_t rc) {
    // "0x" and eight digits with the terminator take 11 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", rc);
    return text;
}

int fail_rc(const std::string& what, uint32_t rc) {
    return fail(kExitFailed, what + " failed (" + code_text(rc) + ")");
}

// Call it right after the failing call, before anything else can change errno.
int fail_errno(const std::string& path) { return fail(kExitFailed, path + ": " + std::strerror(errno)); }

bool refuse(const std::string& message) {
    fail(kExitFailed, message);
    return false;
}

bool refuse_errno(const std::string& path) {
    fail_errno(path);
    return false;
}

}  // namespace kxtool
