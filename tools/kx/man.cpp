// kx_man: writes the manual page kx.1 from the command table that `kx help`
// prints. Run by the build; not installed.
#include <cstring>

#include "tool.h"

namespace kxtool {
namespace {

// Text as roff: backslashes and hyphens escaped, a line that would start
// with a control character made literal. Line breaks stay.
std::string roff(std::string_view text) {
    // Escapes text for both filled prose and single words. The start of `text` counts as a line
    // start because the function cannot know where the caller puts it. In mid-line the added \&
    // prints nothing, so that assumption does no harm.
    std::string out;
    bool lineStart = true;
    for (char ch : text) {
        // roff reads a line beginning with a dot or an apostrophe as a request and would drop it
        // from the page. The zero-width \& in front makes ".5 MB" come out as text.
        if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
        if (ch == '\\')
            out += "\\e";
        else if (ch == '-')
            out += "\\-";
        else
            out += ch;
        // Set after the character is written, so the mark applies to the one that follows: in
        // "a\n.b" the dot is guarded, in "a.b" it is not.
        lineStart = ch == '\n';
    }
    return out;
}

// A paragraph of free text: its own line breaks are filled.
std::string paragraph(std::string_view text) {
    // Trailing line breaks go first, otherwise the loop below would turn them into trailing
    // spaces.
    std::string joined(text);
    while (!joined.empty() && joined.back() == '\n') joined.pop_back();
    for (char& ch : joined)
        if (ch == '\n') ch = ' ';
    // Escaping comes after joining: with the breaks gone, only the very first character can still
    // stand at a line start.
    return roff(joined);
}

// Writes one subsection in a fixed order: a synopsis line per usage form, the summary, the
// operations, the options and the notes. Parts the command lacks leave no empty paragraph.
void write_command(FILE* f, const Command& c) {
    std::fprintf(f, ".SS %s\n", c.name.c_str());
    std::string_view usage = c.help.usage;
    // The body runs at least once, so a command with an empty usage still gets its "kx NAME" line.
    // A usage of "A\nB" gives two synopsis lines, one per form.
    do {
        const std::string_view line = next_line(usage);
        std::fprintf(f, ".B kx %s\n", roff(c.name).c_str());
        // The arguments go on an input line of their own because .B makes only its own line bold.
        // Filling puts them back beside the command name.
        if (!line.empty()) std::fprintf(f, "%s\n", roff(line).c_str());
        std::fprintf(f, ".br\n");
    } while (!usage.empty());
    if (!c.help.summary.empty()) std::fprintf(f, ".PP\n%s\n", paragraph(c.help.summary).c_str());
    // A tag line (.TP) in one line: the synopsis of an operation, an option
    // and its value; the body says what it does.
    if (c.help.operations != nullptr)
        for (const SubCommand& s : *c.help.operations)
            std::fprintf(f, ".TP\n\\fBkx %s %s\\fR%s%s\n%s\n", roff(c.name).c_str(), roff(s.name).c_str(),
                         *s.usage != 0 ? " " : "", roff(s.usage).c_str(),
                         *s.what != 0 ? paragraph(s.what).c_str() : "\\&");
    // A null value marks a flag, which is shown as a bold name alone. Otherwise the value follows
    // in italics, and the font changes are written only together with it.
    for (const Option& o : c.help.options)
        std::fprintf(f, ".TP\n\\fB%s\\fR%s%s%s\n%s\n", roff(o.name).c_str(),
                     o.value != nullptr ? " \\fI" : "", o.value != nullptr ? roff(o.value).c_str() : "",
                     o.value != nullptr ? "\\fR" : "", paragraph(o.what).c_str());
    if (!c.help.notes.empty()) std::fprintf(f, ".PP\n%s\n", paragraph(c.help.notes).c_str());
}

void write_page(FILE* f) {
    // This literal text does not pass through roff(), so its hyphens and leading dots are written
    // as roff by hand. It is also a printf format whose one conversion takes the version, so a
    // literal percent sign would have to be doubled.
    std::fprintf(f,
                 ".TH KX 1 \"\" \"KxCommon %s\" \"KxCommon\"\n"
                 ".nh\n.ad l\n"
                 ".SH NAME\n"
                 "kx \\- command\\-line front end of the KxCommon library\n"
                 ".SH SYNOPSIS\n"
                 ".B kx\n.I command\n.RI [ options ]\n.RI [ arguments ]\n.br\n"
                 ".B kx help\n.RI [ command ]\n.br\n"
                 ".B kx \\-\\-version\n"
                 ".SH DESCRIPTION\n"
                 ".B kx\n"
                 "exposes the KxCommon library on files and standard input: digests, HMAC, ciphers,\n"
                 "text encodings, public keys and signatures, SM2 and SM9, ASN.1, PKCS#10, TLV and XML.\n"
                 "Options are spelt alike in every command:\n"
                 ".B \\-in\n.I FILE\n"
                 "(or a FILE argument; standard input when neither is given),\n"
                 ".B \\-out\n.I FILE\n"
                 "(standard output without it),\n"
                 ".B \\-key\n.IR FILE ,\n"
                 ".B \\-id\n.IR IDENTITY .\n"
                 "A failed command leaves no partial output file behind. Private and master keys are\n"
                 "written to new files of mode 0600, never through a symbolic link, and an existing\n"
                 "file is replaced only with\n.BR \\-force .\n"
                 ".PP\n"
                 ".B kx help\n.I command\n"
                 "and\n.B kx\n.I command\n.B \\-\\-help\n"
                 "(or\n.BR \\-h )\n"
                 "print what this page says of one command.\n"
                 ".SH COMMANDS\n",
                 KX_TOOL_VERSION);
    // The registry is kept sorted, so the subsections come out in name order. Registration runs
    // during static initialisation, so a command appears only when its file is linked into this
    // program.
    for (const Command& c : command_list()) write_command(f, c);
    std::fprintf(f,
                 ".SH EXIT STATUS\n"
                 ".TP\n.B 0\nsuccess (for verify: the signature verifies)\n"
                 ".TP\n.B 1\nthe operation failed: a file could not be read or written, the input is\n"
                 "malformed, a signature does not verify, a self\\-test failed\n"
                 ".TP\n.B 2\nusage error: an unknown command, operation or option, a missing or\n"
                 "malformed argument\n"
                 ".SH ENVIRONMENT\n"
                 ".TP\n.B KX_CPU_PORTABLE\n"
                 "turns the library's processor\\-specific code paths off: 1 (or all) every one, or a\n"
                 "comma\\-separated list of aesni, sha, adx.\n"
                 ".SH SEE ALSO\n"
                 ".BR openssl (1)\n");
}

}  // namespace
}  // namespace kxtool

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kx_man OUTPUT\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    kxtool::write_page(f);
    const bool ok = std::ferror(f) == 0;
    // The error flag is read first because the stream is gone after fclose. fclose stands on the
    // left of the || so that it runs in both cases, and it flushes buffered text, so it can fail
    // when no earlier write did.
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
