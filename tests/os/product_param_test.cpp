// Product parameters: the 512-byte file in the temporary directory.
#include <kxcommon.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os_test.h"
#include "testutil.h"

namespace {

class ProductParam : public kxt::OsTest {
protected:
    uint32_t get(const char* name, int32_t which, uint32_t& value) {
        uint32_t len = 4;
        return KxOsGetProductParam(name, which, &value, &len);
    }
};

TEST_F(ProductParam, FileLayout) {
    const uint32_t five = 5, seven = 7;
    ASSERT_EQ(KX_OK, KxOsSetProductParam("ab", 1, &five, 4));
    ASSERT_EQ(KX_OK, KxOsSetProductParam("ab", 2, &seven, 4));
    const kxt::Bytes file = kxt::read_bytes(at("6162.bin"));  // the name in upper-case hex
    ASSERT_EQ(512u, file.size());
    EXPECT_EQ("0500000007000000", kxt::hex(file.data(), 8));
    EXPECT_EQ(0u, KxMemCmpValue(file.data() + 8, 0, 504));
    uint32_t v = 0;
    EXPECT_EQ(KX_OK, get("ab", 1, v));
    EXPECT_EQ(5u, v);
    EXPECT_EQ(KX_OK, get("ab", 2, v));
    EXPECT_EQ(7u, v);
    struct stat st {};
    ASSERT_EQ(0, stat(at("6162.bin").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Another parameter number changes nothing and gives no output.
    ASSERT_EQ(KX_OK, KxOsSetProductParam("ab", 3, &seven, 4));
    EXPECT_EQ(file, kxt::read_bytes(at("6162.bin")));
    v = 99;
    uint32_t len = 77;
    EXPECT_EQ(KX_OK, KxOsGetProductParam("ab", 0, &v, &len));
    EXPECT_EQ(99u, v);
    EXPECT_EQ(77u, len);
}

TEST_F(ProductParam, ShortAndLongFiles) {
    // "Z" is 5A: a 6-byte file reads padded with zeros; a longer one is cut back.
    kxt::write_bytes(at("5A.bin"), kxt::unhex("112233445566"));
    uint32_t v = 0;
    EXPECT_EQ(KX_OK, get("Z", 2, v));
    EXPECT_EQ(0x6655u, v);
    kxt::write_bytes(at("5A.bin"), kxt::Bytes(600, 0xEE));
    const uint32_t one = 1;
    ASSERT_EQ(KX_OK, KxOsSetProductParam("Z", 1, &one, 4));
    const kxt::Bytes file = kxt::read_bytes(at("5A.bin"));
    ASSERT_EQ(512u, file.size());
    EXPECT_EQ("01000000EEEEEEEE", kxt::hex(file.data(), 8));
}

TEST_F(ProductParam, OutputAndArguments) {
    uint32_t v = 0;
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), get("never-set", 1, v));
    const uint32_t x = 0xA1B2C3D4;
    ASSERT_EQ(KX_OK, KxOsSetProductParam("p", 1, &x, 4));
    uint8_t out[8];
    uint32_t len = 3;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxOsGetProductParam("p", 1, out, &len));
    EXPECT_EQ(4u, len);
    len = 8;
    EXPECT_EQ(KX_OK, KxOsGetProductParam("p", 1, out, &len));
    EXPECT_EQ(4u, len);
    EXPECT_EQ("D4C3B2A1", kxt::hex(out, 4));

    // Up to 129 bytes; the file name stops at the system's 255 characters.
    const std::string longest(129, 'n'), too_long(130, 'n');
    EXPECT_EQ(KX_OK, KxOsSetProductParam(longest.c_str(), 1, &x, 4));
    EXPECT_EQ(KX_OK, get(longest.c_str(), 1, v));
    EXPECT_EQ(x, v);
    std::string file;
    while (file.size() < 254) file += "6E";  // hex of 'n', cut to 255 characters
    EXPECT_EQ(512u, kxt::read_bytes(at(file + "6")).size());
    struct Case {
        const char* name;
        bool withValue;
        uint32_t valueLen;
    };
    const Case bad[] = {
        {nullptr, true, 4}, {"", true, 4}, {too_long.c_str(), true, 4}, {"p", false, 4}, {"p", true, 0}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  KxOsSetProductParam(c.name, 1, c.withValue ? &x : nullptr, c.valueLen));
    }
    len = 4;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetProductParam(nullptr, 1, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetProductParam("", 1, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetProductParam(too_long.c_str(), 1, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetProductParam("p", 1, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetProductParam("p", 1, out, nullptr));
}

TEST_F(ProductParam, PlantedLinkIsNotFollowed) {
    // Another user could plant a link in a shared /tmp: it is neither read
    // nor written through.
    kxt::write_bytes(at("victim"), kxt::bytes_of("keep"));
    ASSERT_EQ(0, symlink(at("victim").c_str(), at("6C.bin").c_str()));  // "l"
    const uint32_t x = 1;
    EXPECT_EQ(static_cast<uint32_t>(ELOOP), KxOsSetProductParam("l", 1, &x, 4));
    uint32_t v = 0;
    EXPECT_EQ(static_cast<uint32_t>(ELOOP), get("l", 1, v));
    EXPECT_EQ(kxt::bytes_of("keep"), kxt::read_bytes(at("victim")));
    // Nor is a directory or other non-regular file taken for the file.
    ASSERT_EQ(0, mkdir(at("64.bin").c_str(), 0700));  // "d"
    EXPECT_NE(KX_OK, KxOsSetProductParam("d", 1, &x, 4));
    EXPECT_NE(KX_OK, get("d", 1, v));
}

}  // namespace
