// Shared helpers of the test suites: hex, deterministic randomness, paths,
// the length-query check, return-code names and the known-answer vector
// files.
#pragma once

#include <gtest/gtest.h>
#include <kxcommon/types.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kxt {

using Bytes = std::vector<uint8_t>;

// Hex text (upper or lower case, blanks ignored) to bytes; throws on bad text.
Bytes unhex(std::string_view text);
// Bytes to upper-case hex.
std::string hex(std::span<const uint8_t> data);
inline std::string hex(const void* p, size_t n) {
    return hex(std::span<const uint8_t>(static_cast<const uint8_t*>(p), n));
}
inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Absolute path of a file below tests/ in the source tree.
std::string test_path(std::string_view relative);

// The value of a return-code name of kxcommon/types.h ("KX_OK",
// "KX_ERR_INVALID_DATA"); throws for a name it does not define.
uint32_t code_value(std::string_view name);
// The name of a return code ("KX_ERR_INVALID_DATA"), or its hex value.
std::string code_name(uint32_t rc);

namespace detail {
// Beyond any result a test asks for: a length above it is a fault, not an allocation.
constexpr uint32_t kMaxProduced = 1u << 28;

template <class T, class F>
std::vector<T> produce(F& f) {
    constexpr T kUnwritten = static_cast<T>(0xEE);
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, f(nullptr, &len)) << "length query";
    const uint32_t need = len;
    if (need > kMaxProduced) {
        ADD_FAILURE() << "length query stored " << need;
        return {};
    }
    if (need > 0) {
        // Exactly the stated capacity, so a sanitizer build sees any write beyond it.
        std::vector<T> small(std::max<uint32_t>(need - 1, 1), kUnwritten);
        len = need - 1;
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, f(small.data(), &len))
            << "capacity " << need - 1 << " of " << need;
    }
    std::vector<T> out(need + 1, kUnwritten);
    len = need;
    EXPECT_EQ(KX_OK, f(out.data(), &len));
    EXPECT_EQ(need, len) << "length stored with the result";
    EXPECT_EQ(kUnwritten, out[need]) << "written beyond the stated length";
    out.resize(std::min(len, need));
    return out;
}
}  // namespace detail

// Runs a producer f(out, &len) through the length query and returns what it
// wrote, checking the convention on the way: a null buffer stores the length
// with KX_OK; a capacity one below it gives KX_ERR_BUFFER_TOO_SMALL; the exact
// capacity is filled to the stored length and not beyond. f is called three
// times, so it must give the same result each time (no random output).
template <class F>
Bytes produce(F f) {
    return detail::produce<uint8_t>(f);
}
// The same for a producer of text f(char* out, &len): the length counts the
// terminating zero, which must be there and is not returned.
template <class F>
std::string produce_text(F f) {
    std::vector<char> t = detail::produce<char>(f);
    EXPECT_TRUE(!t.empty() && t.back() == '\0') << "text without its terminating zero";
    if (!t.empty() && t.back() == '\0') t.pop_back();
    return std::string(t.begin(), t.end());
}

// Deterministic pseudo-random source for differential tests. The seed is
// fixed unless KX_TEST_SEED is set, and is printed when a test fails.
class Rng {
public:
    Rng();
    uint64_t next() { return gen_(); }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(gen_() % n); }
    // Uniform in [lo, hi].
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    Bytes bytes(size_t n);
    // Splits n into random chunk lengths (each >= 1) that sum to n.
    std::vector<size_t> chunks(size_t n, size_t maxChunk = 0);
    uint64_t seed() const { return seed_; }

private:
    uint64_t seed_;
    std::mt19937_64 gen_;
    ::testing::ScopedTrace trace_;
};

// One record of a vector file: "key = value" lines up to a blank line.
// A value is hex, or "quoted text". Every key of every record must be read
// by the test; VectorFile reports the ones that were not.
//
// The key `result` states the outcome the record expects of the call it
// describes, for files that mix accepted and refused inputs:
//   result = valid                 KX_OK (the same as no result key)
//   result = invalid               any code but KX_OK
//   result = KX_ERR_INVALID_DATA   exactly that code (a name of types.h, or a
//                                  number such as 0xE0600003)
// A test checks the code with EXPECT_TRUE(r.outcome(rc)) and compares the
// output only when r.valid().
class Record {
public:
    bool has(std::string_view key) const;
    Bytes bytes(std::string_view key) const;       // hex or quoted text
    std::string text(std::string_view key) const;  // the raw value (quotes removed)
    uint64_t number(std::string_view key) const;   // decimal or 0x-prefixed
    // Whether the record expects KX_OK.
    bool valid() const;
    // Whether rc is the outcome the record expects; the failure names both.
    ::testing::AssertionResult outcome(uint32_t rc) const;
    std::string where() const { return file_ + ":" + std::to_string(line_); }

private:
    friend class VectorFile;
    const std::string& raw(std::string_view key) const;
    // The code of the result key; nullopt for "invalid" (any failure).
    std::optional<uint32_t> expected_code() const;
    std::string file_;
    int line_ = 0;
    std::map<std::string, std::string, std::less<>> values_;
    mutable std::set<std::string, std::less<>> used_;
};

// A file of records below tests/ (for example "hash/vectors/sha256.txt").
// Lines starting with '#' are comments. On destruction every key that some
// record holds but the test never read is reported as a failure, so a
// misspelt or forgotten key cannot pass silently.
class VectorFile {
public:
    explicit VectorFile(std::string_view relative);
    ~VectorFile();
    VectorFile(const VectorFile&) = delete;
    VectorFile& operator=(const VectorFile&) = delete;
    const std::vector<Record>& records() const { return records_; }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }

private:
    std::string path_;
    std::vector<Record> records_;
};

}  // namespace kxt
