// Whole and ranged file access, creation chains and existence tests.
#include <kxcommon.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os_test.h"
#include "testutil.h"

namespace {

using kxt::Bytes;

class File : public kxt::OsTest {};

TEST_F(File, WriteReplacesOrAppends) {
    const std::string p = at("f.bin");
    ASSERT_EQ(0u, KxFileWriteA(p.c_str(), "abcdef", 6, 0));
    ASSERT_EQ(0u, KxFileWriteA(p.c_str(), "xy", 2, 0));  // replaces
    EXPECT_EQ(kxt::bytes_of("xy"), kxt::read_bytes(p));
    ASSERT_EQ(0u, KxFileWriteA(p.c_str(), "z", 1, 1));  // appends
    EXPECT_EQ(kxt::bytes_of("xyz"), kxt::read_bytes(p));
    ASSERT_EQ(0u, KxFileWriteA(p.c_str(), "Q", 1, 2));  // only 1 appends
    EXPECT_EQ(kxt::bytes_of("Q"), kxt::read_bytes(p));

    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileWriteA(p.c_str(), nullptr, 1, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileWriteA(p.c_str(), "a", 0, 0));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileWriteA(at("no/such/f").c_str(), "a", 1, 0));
    EXPECT_EQ(static_cast<uint32_t>(EISDIR), KxFileWriteA(dir_.path().c_str(), "a", 1, 0));
}

TEST_F(File, WholeFileRead) {
    const std::string p = at("data");
    const Bytes content = kxt::Rng().bytes(1000);
    kxt::write_bytes(p, content);
    uint8_t* data = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(0u, KxFileReadA(p.c_str(), &data, &len));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(content, Bytes(data, data + len));
    EXPECT_EQ(0, data[len]);  // terminated
    KxMemFree(reinterpret_cast<void**>(&data));

    // An empty file gives a one-byte zero block and length 0.
    kxt::write_bytes(at("empty"), {});
    len = 77;
    ASSERT_EQ(0u, KxFileReadA(at("empty").c_str(), &data, &len));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(0, data[0]);
    KxMemFree(reinterpret_cast<void**>(&data));

    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileReadA(at("missing").c_str(), &data, &len));
    EXPECT_EQ(static_cast<uint32_t>(EISDIR), KxFileReadA(dir_.path().c_str(), &data, &len));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxFileReadA(nullptr, &data, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileReadA(p.c_str(), nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileReadA(p.c_str(), &data, nullptr));
}

TEST_F(File, RangedRead) {
    const std::string p = at("five");
    kxt::write_bytes(p, kxt::bytes_of("01234"));
    struct Case {
        uint32_t offset;
        uint32_t length;
        uint32_t rc;
        const char* expect;
    };
    const Case cases[] = {
        {0, 5, KX_OK, "01234"},
        {3, 2, KX_OK, "34"},
        {3, 4, KX_ERR_INVALID_DATA, ""},  // runs past the end
        {5, 1, KX_ERR_INVALID_DATA, ""},  // starts at the end
        {0xFFFFFFFFu, 1, KX_ERR_INVALID_DATA, ""},
        {0, 0, KX_ERR_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        char out[8] = {};
        EXPECT_EQ(c.rc, KxFileReadPartA(p.c_str(), c.offset, out, c.length));
        EXPECT_STREQ(c.expect, out);  // nothing left behind on failure
    }
    char out[4];
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileReadPartA(p.c_str(), 0, nullptr, 1));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileReadPartA(at("missing").c_str(), 0, out, 1));
}

TEST_F(File, RangedWriteInPlace) {
    struct Case {
        const char* name;
        const char* before;
        uint32_t offset;
        const char* data;
        Bytes after;
    };
    const Case cases[] = {
        {"past the end leaves a zero gap", "01234", 10, "abcd", kxt::unhex("3031323334 0000000000 61626364")},
        {"inside keeps the size", "01234", 1, "ab", kxt::bytes_of("0ab34")},
        {"across the end extends", "01234", 3, "abcd", kxt::bytes_of("012abcd")},
        {"at the end appends", "01234", 5, "x", kxt::bytes_of("01234x")},
        {"empty file", "", 2, "z", kxt::unhex("00007A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = at("part");
        kxt::write_bytes(p, kxt::bytes_of(c.before));
        ASSERT_EQ(0u, KxFileWritePartA(p.c_str(), c.offset, c.data, std::strlen(c.data)));
        EXPECT_EQ(kxt::hex(c.after), kxt::hex(kxt::read_bytes(p)));
    }
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileWritePartA(at("missing").c_str(), 0, "a", 1));
    EXPECT_FALSE(kxt::is_file(at("missing")));  // never creates the file
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileWritePartA(at("part").c_str(), 0, nullptr, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileWritePartA(at("part").c_str(), 0, "a", 0));
}

TEST_F(File, RangedWriteThatFailsKeepsTheFile) {
    // A file that cannot be reopened for writing: the old bytes stay.
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    const std::string p = at("ro");
    kxt::write_bytes(p, kxt::bytes_of("keep"));
    chmod(p.c_str(), 0444);
    EXPECT_EQ(static_cast<uint32_t>(EACCES), KxFileWritePartA(p.c_str(), 1, "x", 1));
    EXPECT_EQ(kxt::bytes_of("keep"), kxt::read_bytes(p));
}

TEST_F(File, CreateChainsAndKinds) {
    const std::string chain = at("a/b/c");
    ASSERT_EQ(0u, KxFileCreateA(chain.c_str(), 0));
    EXPECT_TRUE(kxt::is_dir(at("a")));
    EXPECT_TRUE(kxt::is_dir(at("a/b")));
    EXPECT_TRUE(kxt::is_file(chain));
    EXPECT_EQ(0u, KxFileCreateA(chain.c_str(), 0));  // exists already
    EXPECT_EQ(0u, KxFileCreateA(chain.c_str(), 1));  // whatever it is

    ASSERT_EQ(0u, KxFileCreateA(at("d2").c_str(), 2));  // any non-zero kind: a directory
    EXPECT_TRUE(kxt::is_dir(at("d2")));
    ASSERT_EQ(0u, KxFileCreateA(at("x//y/").c_str(), 0));  // a trailing "/" names a directory
    EXPECT_TRUE(kxt::is_dir(at("x/y")));

    // A file in the middle of the chain stops it with the system error.
    EXPECT_EQ(static_cast<uint32_t>(ENOTDIR), KxFileCreateA(at("a/b/c/d").c_str(), 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileCreateA(nullptr, 0));
}

TEST_F(File, Existence) {
    kxt::write_bytes(at("f"), {1});
    EXPECT_EQ(1u, KxFileIsExistA(at("f").c_str()));
    EXPECT_EQ(1u, KxFileIsExistA(dir_.path().c_str()));
    EXPECT_EQ(0u, KxFileIsExistA(at("g").c_str()));
    EXPECT_EQ(0u, KxFileIsExistA(""));
    EXPECT_EQ(0u, KxFileIsExistA(nullptr));
}

TEST_F(File, Streams) {
    FILE* f = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileOpenA(&f, at("missing").c_str(), "rb"));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxFileOpenA(nullptr, at("x").c_str(), "wb"));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxFileOpenA(&f, nullptr, "wb"));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxFileOpenA(&f, at("x").c_str(), nullptr));
    ASSERT_EQ(0u, KxFileOpenA(&f, at("s").c_str(), "wb"));
    ASSERT_NE(nullptr, f);
    std::fputs("stream", f);
    EXPECT_EQ(0u, KxFileClose(&f));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(0u, KxFileClose(&f));
    EXPECT_EQ(0u, KxFileClose(nullptr));
    EXPECT_EQ(kxt::bytes_of("stream"), kxt::read_bytes(at("s")));
    if (geteuid() != 0) {
        chmod(at("s").c_str(), 0);
        EXPECT_EQ(static_cast<uint32_t>(EACCES), KxFileOpenA(&f, at("s").c_str(), "rb"));
    }
}

}  // namespace
