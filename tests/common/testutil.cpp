/*
 * Turns hex, return-code names and vector files into values that tests compare, and supplies
 * seeded random data. A VectorFile parses its whole file in the constructor, so a malformed line
 * throws before a test sees any record. Key lookups in a Record go through raw() or has(), which
 * note each key found in used_; the VectorFile destructor compares that set with the stored keys.
 * Names given as an expected result are resolved in a table built once from the types header.
 */
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef KX_TEST_SOURCE_DIR
#error "KX_TEST_SOURCE_DIR must name the tests/ directory"
#endif
#ifndef KX_TYPES_HEADER
#error "KX_TYPES_HEADER must name kxcommon/types.h"
#endif

namespace kxt {

namespace {

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string trim(std::string_view s) {
    // Counting '\r' as blank lets files with CRLF line ends parse like the others; text of blanks
    // only gives an empty string.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// The return codes of types.h, read from the header itself so that the
// table cannot fall behind it: every "#define KX_OK/KX_ERR_... 0x...u".
const std::map<std::string, uint32_t, std::less<>>& codes() {
    // Built on the first call and shared afterwards; if the lambda throws, the next call tries
    // again.
    static const std::map<std::string, uint32_t, std::less<>> table = [] {
        std::map<std::string, uint32_t, std::less<>> t;
        std::ifstream in(KX_TYPES_HEADER);
        if (!in) throw std::runtime_error("cannot read " + std::string(KX_TYPES_HEADER));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string define, name, value;
            if (!(words >> define >> name >> value) || define != "#define") continue;
            if (name != "KX_OK" && name.rfind("KX_ERR_", 0) != 0) continue;
            // Base 0 honours the 0x prefix and stoul stops at the u suffix, so "0x16u" gives 22.
            t.emplace(name, static_cast<uint32_t>(std::stoul(value, nullptr, 0)));
        }
        if (t.size() < 2) throw std::runtime_error("no return codes in " + std::string(KX_TYPES_HEADER));
        return t;
    }();
    return table;
}

uint64_t initial_seed() {
    // Base 0 takes decimal or 0x forms, so the seed printed by a failure can be passed back as it
    // stands.
    if (const char* env = std::getenv("KX_TEST_SEED")) return std::strtoull(env, nullptr, 0);
    return 0x4B78436F6D6D6F6Eull;
}

}  // namespace

Bytes unhex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs: for "1F" it becomes 1, then 1 << 4 |
    // 15 stores 31.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int v = nibble(c);
        if (v < 0) throw std::invalid_argument("not a hex digit in: " + std::string(text));
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits: " + std::string(text));
    return out;
}

std::string hex(std::span<const uint8_t> data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(data.size() * 2);
    for (uint8_t b : data) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::string test_path(std::string_view relative) {
    return std::string(KX_TEST_SOURCE_DIR) + "/" + std::string(relative);
}

uint32_t code_value(std::string_view name) {
    auto it = codes().find(name);
    if (it == codes().end())
        throw std::invalid_argument("not a return code of types.h: " + std::string(name));
    return it->second;
}

std::string code_name(uint32_t rc) {
    // The map is sorted by name, so if two names share a value the alphabetically first is
    // returned.
    for (const auto& [name, value] : codes())
        if (value == rc) return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", rc);
    return buf;
}

// seed_ is declared first because the other two are initialised from it; trace_ adds the seed to
// failures for as long as the Rng lives.
Rng::Rng()
    : seed_(initial_seed()),
      gen_(seed_),
      trace_(__FILE__, __LINE__, "random seed (KX_TEST_SEED) " + std::to_string(seed_)) {}

Bytes Rng::bytes(size_t n) {
    Bytes b(n);
    // One draw per byte, so changing a length shifts all later values of the sequence.
    for (auto& x : b) x = static_cast<uint8_t>(gen_());
    return b;
}

std::vector<size_t> Rng::chunks(size_t n, size_t maxChunk) {
    std::vector<size_t> parts;
    if (maxChunk == 0) maxChunk = n;
    while (n > 0) {
        // With 2 left and maxChunk 4 the chunk is 1 or 2, so n cannot wrap below zero. When n
        // starts at 0 the loop, and with it the modulo, is skipped.
        size_t c = 1 + static_cast<size_t>(gen_() % (maxChunk < n ? maxChunk : n));
        parts.push_back(c);
        n -= c;
    }
    return parts;
}

bool Record::has(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    // Asking for a key that is present already counts as reading it.
    used_.insert(std::string(key));
    return true;
}

const std::string& Record::raw(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        throw std::out_of_range(where() + ": record has no key '" + std::string(key) + "'");
    used_.insert(std::string(key));
    return it->second;
}

Bytes Record::bytes(std::string_view key) const {
    const std::string& v = raw(key);
    // "abc" in quotes gives the bytes 61 62 63, and an empty pair of quotes gives no bytes. The
    // size test keeps a lone quote from matching as both ends.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return Bytes(v.begin() + 1, v.end() - 1);
    return unhex(v);
}

std::string Record::text(std::string_view key) const {
    const std::string& v = raw(key);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

uint64_t Record::number(std::string_view key) const {
    const std::string& v = raw(key);
    size_t pos = 0;
    uint64_t n = std::stoull(v, &pos, 0);
    // stoull stops quietly at the first bad character, so "12x" would otherwise pass as 12.
    if (pos != v.size()) throw std::invalid_argument(where() + ": not a number: " + v);
    return n;
}

std::optional<uint32_t> Record::expected_code() const {
    if (!has("result")) return KX_OK;
    const std::string v = text("result");
    if (v == "valid") return KX_OK;
    if (v == "invalid") return std::nullopt;
    if (v.rfind("KX_", 0) == 0) return code_value(v);
    const uint64_t n = number("result");
    if (n > UINT32_MAX) throw std::invalid_argument(where() + ": result beyond 32 bits: " + v);
    return static_cast<uint32_t>(n);
}

// An empty optional never equals KX_OK, so "invalid" gives false here.
bool Record::valid() const { return expected_code() == KX_OK; }

::testing::AssertionResult Record::outcome(uint32_t rc) const {
    const std::optional<uint32_t> want = expected_code();
    if (want ? rc == *want : rc != KX_OK) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << where() << ": expected " << (want ? code_name(*want) : "a failure") << ", got "
           << code_name(rc);
}

VectorFile::VectorFile(std::string_view relative) : path_(test_path(relative)) {
    std::ifstream in(path_);
    if (!in) throw std::runtime_error("cannot open vector file " + path_);
    std::string line;
    int lineNo = 0;
    Record current;
    auto flush = [&] {
        // Skipping empty records lets several blank lines stand between two records.
        if (!current.values_.empty()) records_.push_back(std::move(current));
        current = Record{};
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        // A comment line does not end the record around it; only a blank line does.
        if (t[0] == '#') continue;
        // Splits at the first '=', so the value may contain more of them.
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path_ + ":" + std::to_string(lineNo) + ": expected key = value");
        std::string key = trim(std::string_view(t).substr(0, eq));
        std::string value = trim(std::string_view(t).substr(eq + 1));
        if (current.values_.empty()) {
            current.file_ = path_;
            current.line_ = lineNo;
        }
        if (!current.values_.emplace(key, value).second)
            throw std::runtime_error(path_ + ":" + std::to_string(lineNo) + ": duplicate key " + key);
    }
    // The last record may end at the end of the file without a blank line.
    flush();
    if (records_.empty()) throw std::runtime_error("vector file " + path_ + " holds no records");
}

VectorFile::~VectorFile() {
    // By reference, since used_ belongs to each Record object: keys read through a copy are not
    // marked here.
    for (const Record& r : records_)
        for (const auto& [key, value] : r.values_)
            if (!r.used_.count(key))
                ADD_FAILURE() << r.where() << ": key '" << key << "' was never used by the test";
}

}  // namespace kxt
