// kx — command-line front end of KxCommon.
#include <algorithm>
#include <cstring>

#include "tool.h"

namespace kxtool {
namespace {

std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

std::vector<SelfTest>& selftests() {
    static std::vector<SelfTest> list;
    return list;
}

int usage(FILE* to) {
    std::fprintf(to, "usage: kx COMMAND [ARGS]\n\ncommands:\n");
    auto list = commands();
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : list) std::fprintf(to, "  kx %s\n", c.usage);
    return to == stderr ? kExitUsage : 0;
}

int run_selftest(const Args& args) {
    if (!args.empty()) return fail(kExitUsage, "selftest takes no arguments");
    auto list = selftests();
    std::stable_sort(list.begin(), list.end(),
                     [](const SelfTest& a, const SelfTest& b) { return a.order < b.order; });
    int failed = 0;
    for (const SelfTest& t : list) {
        bool ok = false;
        try {
            ok = t.run();
        } catch (...) {
            ok = false;
        }
        std::printf("%-24s %s\n", t.name, ok ? "PASS" : "FAIL");
        if (!ok) ++failed;
    }
    std::printf("%zu algorithms, %d failed\n", list.size(), failed);
    return failed == 0 ? 0 : kExitFailed;
}

}  // namespace

bool register_command(const Command& c) {
    commands().push_back(c);
    return true;
}

bool register_selftest(const SelfTest& t) {
    selftests().push_back(t);
    return true;
}

KX_COMMAND(selftest, "selftest", run_selftest);

}  // namespace kxtool

int main(int argc, char** argv) {
    using namespace kxtool;
    if (argc < 2) return usage(stderr);
    std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") return usage(stdout);
    Args args(argv + 2, argv + argc);
    for (const Command& c : commands())
        if (name == c.name) return c.run(args);
    fail(kExitUsage, "unknown command '" + name + "'");
    return usage(stderr);
}
