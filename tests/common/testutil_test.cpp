// The shared helpers that decide whether other tests pass: the length-query
// check and the expected outcome of vector records.
#include <gtest/gtest-spi.h>

#include <cstring>
#include <map>
#include <string>

#include "testutil.h"

namespace {

using kxt::Bytes;

TEST(TestUtil, CodeNamesComeFromTheHeader) {
    EXPECT_EQ(KX_OK, kxt::code_value("KX_OK"));
    EXPECT_EQ(KX_ERR_INVALID_DATA, kxt::code_value("KX_ERR_INVALID_DATA"));
    EXPECT_EQ(KX_ERR_OPERATION_FAILED, kxt::code_value("KX_ERR_OPERATION_FAILED"));
    EXPECT_EQ("KX_ERR_BUFFER_TOO_SMALL", kxt::code_name(KX_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ("0x00000016", kxt::code_name(22));  // an errno value has no name
    EXPECT_THROW(kxt::code_value("KX_ERR_NO_SUCH_CODE"), std::invalid_argument);
}

// Each record's name selects its row in want, and at() throws for a name that has no row.
TEST(TestUtil, RecordOutcome) {
    const uint32_t kData = KX_ERR_INVALID_DATA, kParam = KX_ERR_INVALID_PARAMETER;
    struct Want {
        bool valid;
        // Codes to pass to outcome(), each with whether the record must accept it.
        std::map<uint32_t, bool> accepts;
    };
    const std::map<std::string, Want> want = {
        {"absent", {true, {{KX_OK, true}, {kData, false}}}},
        {"valid", {true, {{KX_OK, true}, {kData, false}}}},
        {"invalid", {false, {{KX_OK, false}, {kData, true}, {kParam, true}}}},
        {"by name", {false, {{KX_OK, false}, {kData, true}, {kParam, false}}}},
        {"by number", {false, {{KX_OK, false}, {kData, false}, {kParam, true}}}},
        {"ok by name", {true, {{KX_OK, true}, {kData, false}}}},
    };
    size_t seen = 0;
    // The temporary VectorFile lives until the loop ends; its destructor then also checks that
    // name and result were read.
    for (const kxt::Record& r : kxt::VectorFile("common/vectors/outcome.txt")) {
        const Want& w = want.at(r.text("name"));
        ++seen;
        EXPECT_EQ(w.valid, r.valid()) << r.where();
        for (const auto& [rc, accepted] : w.accepts)
            EXPECT_EQ(accepted, static_cast<bool>(r.outcome(rc))) << r.where() << " " << kxt::code_name(rc);
    }
    // Without this count, a record missing from the file would leave its row untested.
    EXPECT_EQ(want.size(), seen);
}

// A producer of "abc" under the length query, with one of the faults the
// check must catch.
enum class Fault { None, WritesBeyond, IgnoresCapacity, WrongLength, NoTerminator, HugeLength };

// Follows the three calls of produce(): the null query, a capacity one too small, then the exact
// capacity.
uint32_t producer(Fault fault, uint8_t* out, uint32_t* len) {
    const uint32_t need = fault == Fault::NoTerminator ? 3 : 4;
    if (out == nullptr) {
        *len = fault == Fault::HugeLength ? UINT32_MAX : need;
        return KX_OK;
    }
    if (*len < need && fault != Fault::IgnoresCapacity) return KX_ERR_BUFFER_TOO_SMALL;
    // With IgnoresCapacity the short call returns KX_OK but copies nothing, so the fault shows in
    // the return code without overrunning the 3-byte buffer.
    if (fault != Fault::IgnoresCapacity || *len >= need) {
        std::memcpy(out, "abc", need);  // with its zero, unless NoTerminator
        // produce() allocates need + 1 elements, so this write lands on its 0xEE guard and stays
        // inside the vector.
        if (fault == Fault::WritesBeyond) out[need] = 0;
    }
    *len = fault == Fault::WrongLength ? need - 1 : need;
    return KX_OK;
}

// EXPECT_NONFATAL_FAILURE demands exactly one failure containing the given text, so each fault
// must trip a single check in the helper.
TEST(TestUtil, ProduceCatchesBrokenProducers) {
    auto with = [](Fault f) { return [f](uint8_t* out, uint32_t* len) { return producer(f, out, len); }; };
    auto text = [](Fault f) {
        return [f](char* out, uint32_t* len) { return producer(f, reinterpret_cast<uint8_t*>(out), len); };
    };
    EXPECT_EQ(Bytes({'a', 'b', 'c', 0}), kxt::produce(with(Fault::None)));
    EXPECT_EQ("abc", kxt::produce_text(text(Fault::None)));
    EXPECT_NONFATAL_FAILURE(kxt::produce(with(Fault::WritesBeyond)), "written beyond");
    EXPECT_NONFATAL_FAILURE(kxt::produce(with(Fault::IgnoresCapacity)), "capacity 3 of 4");
    EXPECT_NONFATAL_FAILURE(kxt::produce(with(Fault::WrongLength)), "length stored");
    // UINT32_MAX exceeds kMaxProduced, so produce() returns before it allocates or computes need +
    // 1, which would wrap to 0.
    EXPECT_NONFATAL_FAILURE(kxt::produce(with(Fault::HugeLength)), "length query stored 4294967295");
    // The three letters pass every length check; only the test of the last character in
    // produce_text() fails.
    EXPECT_NONFATAL_FAILURE(kxt::produce_text(text(Fault::NoTerminator)), "terminating zero");
}

}  // namespace
