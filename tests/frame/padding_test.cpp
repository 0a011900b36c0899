// Paddings both ways, their refusals, and random bytes.
#include <kxcommon.h>

#include <array>
#include <cstring>
#include <vector>

#include "internal/random.h"
#include "testutil.h"

namespace {

using kxt::Bytes;

// Pads in two calls, first asking for the size and then writing into a buffer with 8 spare bytes
// of 0xEE behind it. A refusal shows in the first call: its code goes to rcOut and the result is
// empty. A failure of the second call does not reach rcOut but is recorded as a test failure.
Bytes pad(const Bytes& data, uint32_t type, uint32_t b, uint32_t* rcOut = nullptr) {
    uint32_t len = 0;
    uint32_t rc = KxPadding(data.data(), static_cast<uint32_t>(data.size()), type, b, nullptr, &len);
    if (rcOut) *rcOut = rc;
    if (rc != KX_OK) return {};
    Bytes out(len + 8, 0xEE);
    // Starts at 0 although a buffer is passed, and the call must still succeed. The value on entry
    // is not used as a capacity here, so the caller has to size the buffer from the query.
    uint32_t len2 = 0;
    rc = KxPadding(data.data(), static_cast<uint32_t>(data.size()), type, b, out.data(), &len2);
    EXPECT_EQ(KX_OK, rc);
    EXPECT_EQ(len, len2);
    EXPECT_EQ(0xEE, out[len]) << "written beyond the announced length";
    out.resize(len);
    return out;
}

// Removes padding in one call, since the result cannot be longer than the input. The extra byte
// keeps the output pointer usable for empty input. Unlike in pad, rcOut must not be null, and a
// refusal returns an empty result.
Bytes unpad(const Bytes& data, uint32_t type, uint32_t b, uint32_t* rcOut) {
    Bytes out(data.size() + 1, 0xEE);
    // Type 128 reads this as the capacity, so it has to be large enough for input that comes back
    // whole.
    uint32_t len = static_cast<uint32_t>(data.size());
    *rcOut = KxPaddingRemove(data.data(), static_cast<uint32_t>(data.size()), type, b, out.data(), &len);
    if (*rcOut != KX_OK) return {};
    out.resize(len);
    return out;
}

// One row for either direction. Data and result are hex text in which spaces only group the bytes.
struct PadCase {
    uint32_t type;
    uint32_t b;
    const char* data;
    uint32_t rc;
    const char* padded;  // the result: padded for KxPadding, unpadded for KxPaddingRemove
};

// Runs each case through pad or unpad and compares code and result.
template <size_t N>
void run_table(const PadCase (&cases)[N], Bytes (*op)(const Bytes&, uint32_t, uint32_t, uint32_t*)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " b " << c.b << " data " << c.data);
        uint32_t rc = 0;
        // Both pad and unpad fit this signature, so one loop serves both tables.
        const Bytes got = op(kxt::unhex(c.data), c.type, c.b, &rc);
        EXPECT_EQ(c.rc, rc);
        if (c.rc == KX_OK) {
            // Passing the expected text through unhex and hex removes the grouping spaces, so
            // "010203 0505050505" equals the compact output.
            EXPECT_EQ(kxt::hex(kxt::unhex(c.padded)), kxt::hex(got));
        }
    }
}

TEST(Padding, AddTable) {
    // PKCS5 always adds bytes: 3 bytes with b = 8 get five 05, and 8 bytes get eight more 08. ISO
    // 9797 adds nothing to aligned input unless it is empty. Zero padding goes in front, so 0102
    // becomes 00000102. The block types spend three bytes on 00, the type and the 00 separator, so
    // with b = 8 five data bytes still fit and six are refused.
    const PadCase cases[] = {
        {KX_PAD_PKCS5, 8, "010203", KX_OK, "010203 0505050505"},
        {KX_PAD_PKCS5, 8, "0102030405060708", KX_OK, "0102030405060708 0808080808080808"},
        {KX_PAD_PKCS5, 4, "", KX_OK, "04040404"},
        {KX_PAD_PKCS5, 1, "AA", KX_OK, "AA01"},
        {KX_PAD_PKCS5, 257, "AA", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_ISO9797_M2, 8, "0102030405060708", KX_OK, "0102030405060708"},
        {KX_PAD_ISO9797_M2, 8, "", KX_OK, "8000000000000000"},
        {KX_PAD_ISO9797_M2, 8, "0102030405", KX_OK, "0102030405 800000"},
        {KX_PAD_ISO9797_M2, 4, "01020304 05", KX_OK, "0102030405 800000"},
        {KX_PAD_ZERO, 4, "0102", KX_OK, "00000102"},
        {KX_PAD_ZERO, 4, "", KX_OK, "00000000"},
        {KX_PAD_ZERO, 4, "0102030405", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS1_TYPE1, 8, "AABB", KX_OK, "0001FFFFFF00AABB"},
        {KX_PAD_PKCS1_TYPE1, 8, "0102030405", KX_OK, "0001000102030405"},  // empty FF run
        {KX_PAD_PKCS1_TYPE1, 8, "010203040506", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS1_TYPE1, 8, "", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS1_TYPE1, 3, "", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_TYPE9, 6, "AB", KX_OK, "0009FFFF00AB"},
        {KX_PAD_TYPE9, 4, "AB", KX_OK, "000900AB"},
        {3, 8, "AB", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS5, 0, "AB", KX_ERR_INVALID_PARAMETER, ""},
    };
    run_table(cases, pad);
}

TEST(Padding, Pkcs5WholeBlockOf256HasByteZero) {
    const Bytes data(256, 0x11);
    // Aligned input gets a whole extra block of 256 bytes. The count 256 does not fit in one byte
    // and wraps to 0, which is the value each padding byte takes.
    const Bytes got = pad(data, KX_PAD_PKCS5, 256);
    ASSERT_EQ(512u, got.size());
    EXPECT_EQ(0, KxMemCmpValue(got.data() + 256, 0, 256));
}

TEST(Padding, Type2UsesNonZeroRandomBytes) {
    const Bytes data = kxt::unhex("CAFE");
    const Bytes a = pad(data, KX_PAD_PKCS1_TYPE2, 64);
    const Bytes b = pad(data, KX_PAD_PKCS1_TYPE2, 64);
    ASSERT_EQ(64u, a.size());
    EXPECT_EQ(0x00, a[0]);
    EXPECT_EQ(0x02, a[1]);
    // Of 64 bytes, 3 are fixed and 2 are data, which leaves 59 random bytes at 2 to 60. None may
    // be zero, because removal takes the first zero as the separator and would start the data too
    // early.
    for (size_t i = 2; i < 61; ++i) EXPECT_NE(0, a[i]) << i;
    EXPECT_EQ(0x00, a[61]);
    EXPECT_EQ(data, Bytes(a.end() - 2, a.end()));
    // The same input padded twice must differ, or the fill would not be random.
    EXPECT_NE(a, b);
    uint32_t rc = 0;
    EXPECT_EQ(data, unpad(a, KX_PAD_PKCS1_TYPE2, 64, &rc));
    EXPECT_EQ(KX_OK, rc);
}

TEST(Padding, ArgumentRules) {
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPadding(nullptr, 1, KX_PAD_PKCS5, 8, nullptr, &len));
    // A null pointer is accepted when the length is 0, and the empty input still gets a full block
    // of 8.
    EXPECT_EQ(KX_OK, KxPadding(nullptr, 0, KX_PAD_PKCS5, 8, nullptr, &len));
    EXPECT_EQ(8u, len);
    EXPECT_EQ(KX_OK, KxPadding("ab", 2, KX_PAD_PKCS5, 8, nullptr, nullptr));  // nothing to do
    // A result beyond 32 bits cannot be described.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPadding("a", 0xFFFFFFFFu, KX_PAD_PKCS5, 16, nullptr, &len));
}

TEST(Padding, InPlace) {
    // Types 5 and 128 may pad the data buffer itself; types 0-9 too, since
    // the data is moved to the end first.
    uint8_t buf[16] = {1, 2, 3};
    uint32_t len = 0;
    ASSERT_EQ(KX_OK, KxPadding(buf, 3, KX_PAD_PKCS5, 8, buf, &len));
    EXPECT_EQ("0102030505050505", kxt::hex(buf, len));
    uint8_t buf2[16] = {1, 2, 3};
    // The data goes from bytes 0-2 to bytes 5-7 before 00 01 FF FF 00 is laid over its old place.
    // Writing the header first would destroy it.
    ASSERT_EQ(KX_OK, KxPadding(buf2, 3, KX_PAD_PKCS1_TYPE1, 8, buf2, &len));
    EXPECT_EQ("0001FFFF00010203", kxt::hex(buf2, len));
    // The length still holds 8 from the padding call, and the data moves back from byte 5 to byte
    // 0.
    ASSERT_EQ(KX_OK, KxPaddingRemove(buf2, 8, KX_PAD_PKCS1_TYPE1, 8, buf2, &len));
    EXPECT_EQ("010203", kxt::hex(buf2, len));
}

TEST(PaddingRemove, Table) {
    // For PKCS5 the last byte k must be between 1 and b, and the last k bytes must all equal k:
    // 41030302 fails because k = 2 but the byte before it is 03. ISO 9797 steps back over trailing
    // zeros to an 80 marker. The block types need at least one data byte after the separator, so
    // 0001FFFFFF00 fails. Zero padding drops leading zeros only, so zeros that belonged to the
    // data are lost as well.
    const PadCase cases[] = {
        {KX_PAD_ISO9797_M2, 4, "41800000", KX_OK, "41"},
        {KX_PAD_ISO9797_M2, 4, "41424344", KX_OK, "41424344"},  // no marker: returned whole
        {KX_PAD_ISO9797_M2, 4, "41424300", KX_OK, "41424300"},  // zeros without 0x80 too
        {KX_PAD_ISO9797_M2, 4, "80000000", KX_OK, ""},
        {KX_PAD_ISO9797_M2, 4, "00000000", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_ISO9797_M2, 2, "41800000 0000", KX_ERR_INVALID_DATA, ""},  // more than b zeros
        {KX_PAD_ISO9797_M2, 4, "418000", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS5, 4, "41030303", KX_OK, "41"},
        {KX_PAD_PKCS5, 4, "04040404", KX_OK, ""},
        {KX_PAD_PKCS5, 4, "41030302", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS5, 8, "4142434403030302", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS5, 4, "41424300", KX_ERR_INVALID_DATA, ""},  // k = 0
        {KX_PAD_PKCS5, 4, "41424305", KX_ERR_INVALID_DATA, ""},  // k > b
        {KX_PAD_PKCS5, 2, "05050505", KX_ERR_INVALID_DATA, ""},  // k > b though <= n
        {KX_PAD_PKCS5, 4, "414243", KX_ERR_INVALID_PARAMETER, ""},
        {KX_PAD_PKCS1_TYPE1, 6, "0001FFFF00AB", KX_OK, "AB"},
        {KX_PAD_PKCS1_TYPE1, 6, "000100000000", KX_OK, "000000"},  // empty FF run
        {KX_PAD_PKCS1_TYPE1, 6, "0002FFFF00AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE1, 6, "0101FFFF00AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE1, 6, "0001FFFFFF00", KX_ERR_INVALID_DATA, ""},  // separator too late
        {KX_PAD_PKCS1_TYPE1, 6, "0001FFFE00AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_TYPE9, 6, "0009FFFF00AB", KX_OK, "AB"},
        {KX_PAD_TYPE9, 6, "0001FFFF00AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE2, 6, "00021234 00AB", KX_OK, "AB"},
        {KX_PAD_PKCS1_TYPE2, 6, "0002 00 ABCDEF", KX_OK, "ABCDEF"},         // empty random run
        {KX_PAD_PKCS1_TYPE2, 6, "0002123456 00", KX_ERR_INVALID_DATA, ""},  // zero only at the end
        {KX_PAD_PKCS1_TYPE2, 6, "000212345678", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE2, 6, "0102123400AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE2, 6, "0001123400AB", KX_ERR_INVALID_DATA, ""},
        {KX_PAD_PKCS1_TYPE2, 8, "0002123400AB", KX_ERR_INVALID_PARAMETER, ""},  // n != b
        {KX_PAD_PKCS1_TYPE1, 3, "000100", KX_ERR_INVALID_PARAMETER, ""},        // b < 4
        {KX_PAD_ZERO, 4, "000000AB", KX_OK, "AB"},
        {KX_PAD_ZERO, 4, "00000000", KX_OK, ""},
        {KX_PAD_ZERO, 4, "01000000", KX_OK, "01000000"},
        {KX_PAD_ZERO, 4, "0000AB", KX_ERR_INVALID_PARAMETER, ""},
        {4, 4, "00000000", KX_ERR_INVALID_PARAMETER, ""},
    };
    run_table(cases, unpad);
}

TEST(PaddingRemove, OutputRules) {
    const Bytes block = kxt::unhex("41800000");
    uint32_t len = 0;
    // Type 128 follows the length query.
    EXPECT_EQ(KX_OK, KxPaddingRemove(block.data(), 4, KX_PAD_ISO9797_M2, 4, nullptr, &len));
    EXPECT_EQ(1u, len);
    uint8_t out[4] = {};
    // With a buffer present this is a capacity of 0, too short for the one byte 41.
    len = 0;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxPaddingRemove(block.data(), 4, KX_PAD_ISO9797_M2, 4, out, &len));
    EXPECT_EQ(1u, len);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPaddingRemove(block.data(), 4, KX_PAD_ISO9797_M2, 4, out, nullptr));
    // The other types only report the length when asked.
    const Bytes p5 = kxt::unhex("41030303");
    // A null buffer is fine for PKCS5, and the padding is still evaluated to report the length.
    EXPECT_EQ(KX_OK, KxPaddingRemove(p5.data(), 4, KX_PAD_PKCS5, 4, nullptr, &len));
    EXPECT_EQ(1u, len);
    EXPECT_EQ(KX_OK, KxPaddingRemove(p5.data(), 4, KX_PAD_PKCS5, 4, out, nullptr));
    // The data byte arrives although no length was passed.
    EXPECT_EQ(0x41, out[0]);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPaddingRemove(nullptr, 4, KX_PAD_PKCS5, 4, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPaddingRemove(p5.data(), 0, KX_PAD_PKCS5, 4, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPaddingRemove(p5.data(), 4, KX_PAD_PKCS5, 0, out, &len));
}

TEST(Padding, RoundTrips) {
    kxt::Rng rng;
    for (int round = 0; round < 500; ++round) {
        // 4 is the smallest value the block types accept, and it leaves them room for b - 3 = 1
        // data byte.
        const uint32_t b = rng.range(4, 40);
        const uint32_t types[] = {KX_PAD_PKCS5, KX_PAD_ISO9797_M2, KX_PAD_PKCS1_TYPE1, KX_PAD_PKCS1_TYPE2,
                                  KX_PAD_TYPE9};
        const uint32_t type = types[rng.below(5)];
        // These types produce exactly one block of b bytes, so their data has to be bounded by b.
        // The other two extend input of any length.
        const bool block = type != KX_PAD_PKCS5 && type != KX_PAD_ISO9797_M2;
        Bytes data = rng.bytes(block ? rng.range(1, b - 3) : rng.below(100));
        // ISO 9797 cannot tell an aligned input ending in 80 00.. from a padded one.
        if (type == KX_PAD_ISO9797_M2 && !data.empty()) data.back() = 0x41;
        const Bytes padded = pad(data, type, b);
        uint32_t rc = 0;
        // Stops at the first mismatch and prints the type and b needed to repeat it.
        ASSERT_EQ(data, unpad(padded, type, b, &rc)) << "type " << type << " b " << b;
        ASSERT_EQ(KX_OK, rc);
    }
}

TEST(Random, NeverZeroOrFfAndCoversTheRest) {
    // 65536 bytes over 254 possible values give about 258 of each, so a value missing by chance is
    // practically ruled out.
    std::vector<uint8_t> buf(1 << 16);
    KxGetRand(buf.data(), static_cast<uint32_t>(buf.size()));
    std::array<size_t, 256> seen{};
    for (uint8_t v : buf) ++seen[v];
    EXPECT_EQ(0u, seen[0x00]);
    EXPECT_EQ(0u, seen[0xFF]);
    for (int v = 1; v <= 254; ++v) EXPECT_GT(seen[v], 0u) << "value " << v << " never drawn";

    // Short draws fill exactly the asked bytes.
    uint8_t small[5] = {0, 0, 0, 0, 0xAB};
    KxGetRand(small, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NE(0, small[i]);
    // The fifth byte lies outside the four requested and must keep its marker.
    EXPECT_EQ(0xAB, small[4]);
    // A null buffer or a zero length must return without writing.
    KxGetRand(nullptr, 4);
    KxGetRand(small, 0);
}

// The kernel source behind every random value: exact length, and two large
// draws that differ.
TEST(Random, SystemSourceFillsExactly) {
    // b is one byte longer than the amount drawn, so its last byte shows a write past the
    // requested length.
    std::vector<uint8_t> a(70000, 0), b(70001, 0x5A);
    ASSERT_EQ(0, kx::system_random(a.data(), a.size()));
    ASSERT_EQ(0, kx::system_random(b.data(), a.size()));
    EXPECT_EQ(0x5A, b.back());
    // Vectors of different size always compare unequal; dropping the marker makes the comparison
    // below depend on the drawn bytes.
    b.pop_back();
    EXPECT_NE(a, b);
    EXPECT_EQ(0, kx::system_random(nullptr, 0));
}

}  // namespace
