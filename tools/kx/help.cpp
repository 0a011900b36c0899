// The help of the kx tool: `kx help`, `kx help NAME`, `kx NAME --help`, all
// printed from the command table.
#include <algorithm>

#include "tool.h"

namespace kxtool {
namespace {

// Set by print_help and print_overview before they write, and not cleared again in this namespace.
// help_printed() reports it.
bool g_printed = false;

// Rows of two columns, the second one aligned (rows without one are not
// counted in the width).
void print_columns(FILE* to, const std::vector<std::pair<std::string, std::string>>& rows) {
    // With left cells "-in FILE" (8 characters) and "-force" (6), the width is 8, so "-force" is
    // padded by two blanks before the two that separate the columns.
    size_t width = 0;
    for (const auto& [left, right] : rows)
        if (!right.empty()) width = std::max(width, left.size());
    for (const auto& [left, right] : rows) {
        if (right.empty())
            std::fprintf(to, "  %s\n", left.c_str());
        else
            std::fprintf(to, "  %-*s  %s\n", static_cast<int>(width), left.c_str(), right.c_str());
    }
}

// Text with its lines broken at blanks to fit 80 columns.
void print_wrapped(FILE* to, std::string_view text) {
    // A blank at index 79 still leaves 79 characters before it, so the longest wrapped line stays
    // one short of the 80th column.
    constexpr size_t kWidth = 79;
    while (!text.empty()) {
        std::string_view line = next_line(text);
        while (line.size() > kWidth) {
            size_t cut = line.rfind(' ', kWidth);
            // With no usable blank in reach, the line is cut at the first blank further on, so a
            // word of 100 characters is printed whole and overruns the width. A blank at index 0
            // is passed over because cutting there would print an empty line.
            if (cut == std::string_view::npos || cut == 0) cut = line.find(' ', kWidth);
            if (cut == std::string_view::npos) break;
            std::fprintf(to, "%.*s\n", static_cast<int>(cut), line.data());
            // The blank at the cut is dropped with the printed part. A line of 85 characters cut
            // at index 75 leaves 9 for the next round.
            line.remove_prefix(cut + 1);
        }
        std::fprintf(to, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

int run_help(const Args& args) {
    // Bare `kx help` is a success and goes to standard output, whereas an unknown name or a second
    // argument is a usage error.
    if (args.empty()) {
        print_overview(stdout);
        return 0;
    }
    if (args.size() > 1) return fail(kExitUsage, "help takes one command name");
    const Command* c = find_command(args[0]);
    if (c == nullptr) return fail(kExitUsage, "unknown command '" + args[0] + "'");
    print_help(stdout, *c);
    return 0;
}

const Help kHelp = {"[COMMAND]", "list the commands, or describe one", {}};

}  // namespace

void print_help(FILE* to, const Command& c) {
    g_printed = true;
    std::string_view usage = c.help.usage;
    const char* lead = "usage:";
    // The body runs at least once, so a command with an empty usage still gets its "usage: kx
    // NAME" line. Further lines of the usage start with six blanks, as wide as "usage:", which
    // keeps the "kx" of each line aligned.
    do {
        const std::string_view line = next_line(usage);
        std::fprintf(to, "%s kx %s%s%.*s\n", lead, c.name.c_str(), line.empty() ? "" : " ",
                     static_cast<int>(line.size()), line.data());
        lead = "      ";
    } while (!usage.empty());
    if (!c.help.summary.empty()) std::fprintf(to, "\n%s\n", c.help.summary.c_str());
    if (c.help.operations != nullptr) {
        // Each on its own line, what it does indented below: the usage of
        // an operation is too long for a column beside it.
        std::fprintf(to, "\noperations:\n");
        // The usage and what strings of an operation are dereferenced here, so they may be empty
        // but not null. An option's value below, by contrast, is null when it takes none.
        for (const SubCommand& s : *c.help.operations) {
            std::fprintf(to, "  kx %s %s%s%s\n", c.name.c_str(), s.name, *s.usage != 0 ? " " : "", s.usage);
            if (*s.what != 0) std::fprintf(to, "      %s\n", s.what);
        }
    }
    if (!c.help.options.empty()) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Option& o : c.help.options)
            rows.emplace_back(std::string(o.name) + (o.value != nullptr ? std::string(" ") + o.value : ""),
                              o.what);
        std::fprintf(to, "\noptions:\n");
        print_columns(to, rows);
    }
    if (!c.help.notes.empty()) {
        std::fputc('\n', to);
        print_wrapped(to, c.help.notes);
    }
}

void print_overview(FILE* to) {
    g_printed = true;
    std::fprintf(to,
                 "usage: kx COMMAND [OPTIONS] [ARGS]\n"
                 "       kx help [COMMAND]\n"
                 "       kx --version\n\ncommands:\n");
    std::vector<std::pair<std::string, std::string>> rows;
    // Commands appear in the order command_list() gives them. One with an empty summary is printed
    // by name alone and does not widen the column.
    for (const Command& c : command_list()) rows.emplace_back(c.name, c.help.summary);
    print_columns(to, rows);
    std::fprintf(to,
                 "\n'kx help COMMAND' or 'kx COMMAND --help' describes a command and its options.\n"
                 "Exit status: 0 success, 1 the operation failed, 2 usage error.\n");
}

bool wants_help(const Command& c, const Args& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") return true;
        for (const Option& o : c.help.options)
            if (o.value != nullptr && args[i] == o.name) ++i;  // its value
    }
    return false;
}

bool help_printed() { return g_printed; }

KX_COMMAND(help, kHelp, run_help);

}  // namespace kxtool
