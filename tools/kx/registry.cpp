// The command and self-test registries of the kx tool, and `kx selftest`.
#include <algorithm>
#include <string_view>

#include "tool.h"

namespace kxtool {
namespace {

// Kept sorted by name.
std::vector<Command>& commands() {
    // Created on the first call, so registrations from the static initialisers of other files find
    // a live list whatever order those files are initialised in.
    static std::vector<Command> list;
    return list;
}

std::vector<SelfTest>& selftests() {
    static std::vector<SelfTest> list;
    return list;
}

int run_selftest(const Args& args) {
    if (!args.empty()) return fail(kExitUsage, "selftest takes no arguments");
    auto list = selftests();
    // Sorts a copy and leaves the registry as it was. Tests with equal order keep their
    // registration order.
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

const Help kSelftest = {"", "run the known-answer test of every algorithm (exit 1 if one fails)", {}};

}  // namespace

bool register_command(const char* name, Help help, int (*run)(const Args&)) {
    auto& list = commands();
    // Inserting at the lower bound keeps the list sorted. A repeated name would land before the
    // earlier entry, and find_command would then return the newer one.
    const auto at = std::lower_bound(list.begin(), list.end(), std::string_view(name),
                                     [](const Command& c, std::string_view n) { return c.name < n; });
    list.insert(at, Command{name, std::move(help), run});
    return true;
}

bool register_selftest(const SelfTest& t) {
    selftests().push_back(t);
    return true;
}

const std::vector<Command>& command_list() { return commands(); }

// The pointer leads into the registry vector, so a later registration may invalidate it.
const Command* find_command(std::string_view name) {
    for (const Command& c : commands())
        if (c.name == name) return &c;
    return nullptr;
}

KX_COMMAND(selftest, kSelftest, run_selftest);

}  // namespace kxtool
