/*
 * Supplies the process, environment and file plumbing that the operating-system tests share. Both
 * process helpers build two O_CLOEXEC pipes, start a child, close the ends that belong to the
 * other side and keep one end per direction. Waiting goes through reap, which clears the stored
 * pid, so a second wait or the destructor finds nothing left to do. The directory and environment
 * guards act in the constructor and undo it in the destructor. The named-object fixture tags its
 * names by process and test, and fails a test that leaves a tagged entry in /dev/shm.
 */
#include "os_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kxt {
namespace {

// Waits for the process pid (cleared); its exit code, or 128 + signal.
int reap(int& pid) {
    // A cleared pid must not reach waitpid: there -1 means any child, so a second wait could reap
    // a stranger.
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);
}

}  // namespace

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, hence the mutable
    // string.
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxos-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

Child::Child(const std::vector<std::string>& args) {
#ifndef KX_OS_HELPER
    throw std::runtime_error("the helper program is not configured");
#else
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made on descriptors 0 and 1 lose the close-on-exec flag, so the helper keeps just
    // these two and none of the parent's ends.
    posix_spawn_file_actions_adddup2(&fa, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], STDOUT_FILENO);
    std::vector<std::string> all{KX_OS_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, KX_OS_HELPER, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent still held the write end of from_child, line() would never see the end of
    // the helper's output.
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) {
        close(to_child[1]);
        close(from_child[0]);
        throw std::runtime_error("posix_spawn failed");
    }
    pid_ = pid;
    in_ = to_child[1];
    out_ = fdopen(from_child[0], "r");
#endif
}

Child::~Child() {
    // Killing comes first, because a helper that still waits for input would block the wait
    // forever.
    if (pid_ > 0) {
        kill_now();
        wait();
    }
    close_input();
    if (out_ != nullptr) fclose(out_);
}

std::string Child::line() {
    char buf[256];
    // A line over 255 characters arrives in pieces over several calls, and an empty line looks the
    // same as the end.
    if (out_ == nullptr || fgets(buf, sizeof buf, out_) == nullptr) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

void Child::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void Child::kill_now() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

int Child::wait() { return reap(pid_); }

Forked::Forked(const std::function<int(Forked&)>& body) {
    int down[2], up[2];  // parent to child, child to parent
    if (pipe2(down, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    const bool child = pid == 0;
    // Each side drops the ends it does not use; otherwise its own copy of the write end would keep
    // await() from noticing that the other side has gone.
    close(child ? down[1] : down[0]);
    close(child ? up[0] : up[1]);
    to_other_ = child ? up[1] : down[1];
    from_other_ = child ? down[0] : up[0];
    if (child) {
        int rc = 99;
        try {
            rc = body(*this);
        } catch (...) {
        }
        // The child never returns from this constructor, so it cannot go on to run the rest of the
        // test.
        _exit(rc);
    }
    pid_ = pid;
}

Forked::~Forked() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
    close(to_other_);
    close(from_other_);
}

void Forked::tell() {
    // The pipe stores the byte, so a tell() made before the other side's await() is not lost.
    const char c = 1;
    while (write(to_other_, &c, 1) < 0 && errno == EINTR) {
    }
}

bool Forked::await() {
    char c;
    ssize_t n;
    while ((n = read(from_other_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

int Forked::wait() { return reap(pid_); }

NamedObjectTest::NamedObjectTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tag_ = "kxt" + std::to_string(getpid()) + "-" + info->name();
}

std::vector<std::string> NamedObjectTest::leftovers() const {
    std::vector<std::string> found;
    if (DIR* d = opendir("/dev/shm")) {
        // The tag is searched for anywhere in the entry, since the library puts its own prefix
        // before the name.
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(tag_) != std::string::npos) found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

void NamedObjectTest::TearDown() {
    for (const std::string& f : leftovers()) ADD_FAILURE() << "left behind in /dev/shm: " << f;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kxt
