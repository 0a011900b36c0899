// kx — command-line front end of KxCommon.
#include <exception>
#include <new>

#include "tool.h"

namespace kxtool {
namespace {

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        print_overview(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--version") {
        std::printf("kx (KxCommon) %s\n", KX_TOOL_VERSION);
        return 0;
    }
    if (name == "-h" || name == "--help") {
        print_overview(stdout);
        return 0;
    }
    const Command* c = find_command(name);
    if (c == nullptr) {
        fail(kExitUsage, "unknown command '" + name + "'");
        print_overview(stderr);
        return kExitUsage;
    }
    const Args args(argv + 2, argv + argc);
    if (wants_help(*c, args)) {
        print_help(stdout, *c);
        return 0;
    }
    const int status = c->run(args);
    if (status == kExitUsage && !help_printed())
        std::fprintf(stderr, "kx: 'kx help %s' shows its usage\n", c->name.c_str());
    return status;
}

}  // namespace
}  // namespace kxtool

// The exit status is always one of the three the tool documents: 0 success,
// 1 the operation failed (a standard output that could not be written too),
// 2 usage error.
int main(int argc, char** argv) {
    using namespace kxtool;
    int status = kExitFailed;
    try {
        status = dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        fail(kExitFailed, "out of memory");
    } catch (const std::exception& e) {
        fail(kExitFailed, std::string("internal error: ") + e.what());
    } catch (...) {
        fail(kExitFailed, "internal error");
    }
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status != kExitFailed)
        status = fail(kExitFailed, "standard output: write failed");
    return status == 0 || status == kExitUsage ? status : kExitFailed;
}
