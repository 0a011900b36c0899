// Fixtures of the operating-system tests: a fresh scratch directory per test
// (removed with everything in it afterwards) and scoped environment values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxt {

// A new directory under $TMPDIR (or /tmp), removed recursively on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Test fixture with a scratch directory that also serves as $TMPDIR.
class OsTest : public ::testing::Test {
protected:
    ScratchDir dir_;
    ScopedEnv tmpdir_{"TMPDIR", dir_.path().c_str()};
    std::string at(const std::string& relative) const { return dir_ / relative; }
};

// A child process running the test helper program with stdin and stdout on
// pipes. The destructor kills a child that is still running.
class Child {
public:
    explicit Child(const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The next line the child prints (without its newline); "" at its end.
    std::string line();
    // Closes the child's standard input (the helper's signal to go on).
    void close_input();
    void kill_now();
    // Waits for the child; its exit code, or 128 + signal.
    int wait();

private:
    int pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

// A child made by fork alone (no exec): it holds copies of every handle the
// parent had, as a forked process does. Parent and child hand each other
// turns over a pair of pipes.
class Forked {
public:
    // Forks; the child runs body(*this) and exits with its result (99 when
    // it throws), without running the parent's exit-time code.
    explicit Forked(const std::function<int(Forked&)>& body);
    // Kills and reaps a child still running.
    ~Forked();
    Forked(const Forked&) = delete;
    Forked& operator=(const Forked&) = delete;
    // Lets the other side's await() return.
    void tell();
    // Waits for the other side's tell(); false when it has gone.
    bool await();
    // Parent: waits for the child; its exit code, or 128 + signal.
    int wait();

private:
    int pid_ = -1;
    int to_other_ = -1;
    int from_other_ = -1;
};

// Fixture for named objects: names carry a tag unique to the test process,
// and no /dev/shm entry carrying it may be left when the test ends.
class NamedObjectTest : public ::testing::Test {
protected:
    NamedObjectTest();
    void TearDown() override;
    // A name unique to this test: tag + "-" + suffix.
    std::string name(const std::string& suffix) const { return tag_ + "-" + suffix; }
    // Entries of /dev/shm whose name contains the tag.
    std::vector<std::string> leftovers() const;

    std::string tag_;
};

// Whole contents of a file (empty when it cannot be read).
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& data);
bool is_dir(const std::string& path);
bool is_file(const std::string& path);

}  // namespace kxt
