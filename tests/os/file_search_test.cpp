// Directory search, and the UTF-16 (W) file functions with non-ASCII names.
#include <kxcommon.h>

#include <cerrno>
#include <set>
#include <string>

#include "os_test.h"
#include "testutil.h"

namespace {

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::set<std::string> all_a(KX_FILE_SEARCH* s) {
    std::set<std::string> found;
    for (const char* r = KxFileSearchFirstA(s); r != nullptr; r = KxFileSearchNextA(s)) {
        EXPECT_TRUE(found.insert(r).second) << "returned twice: " << r;
    }
    return found;
}

class FileSearch : public kxt::OsTest {
protected:
    void SetUp() override {
        for (const char* f : {"a.cer", "b.cer", "c.txt", ".hidden.cer", "README", "sub/x.cer"})
            ASSERT_EQ(0u, KxFileCreateA(at(f).c_str(), 0));
    }
};

TEST_F(FileSearch, MatchesAndOrder) {
    const std::string d = dir_.path() + "/";
    struct Case {
        const char* directory_suffix;  // appended to the scratch directory
        const char* pattern;
        std::set<std::string> expect;  // names below the scratch directory
    };
    const Case cases[] = {
        {"", "*.cer", {"a.cer", "b.cer", ".hidden.cer"}},
        {"/", "?.cer", {"a.cer", "b.cer"}},
        {"", "[ab].*", {"a.cer", "b.cer"}},
        {"", "*", {".", "..", "a.cer", "b.cer", "c.txt", ".hidden.cer", "README", "sub"}},
        // "*.*" is every name; a trailing ".*" also matches no extension.
        {"", "*.*", {".", "..", "a.cer", "b.cer", "c.txt", ".hidden.cer", "README", "sub"}},
        {"", "README.*", {"README"}},
        {"", "R*.*", {"README"}},
        {"", "c.*", {"c.txt"}},
        {"", "*.c*", {"a.cer", "b.cer", ".hidden.cer"}},
        {"", "s*", {"sub"}},  // directories count as entries
        {"", "*.xyz", {}},
        {"/sub", "*", {"sub/.", "sub/..", "sub/x.cer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory_suffix) + " " + c.pattern);
        KX_FILE_SEARCH* s = nullptr;
        ASSERT_EQ(0u, KxFileSearchInitA((dir_.path() + c.directory_suffix).c_str(), c.pattern, &s));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(nullptr, s->handle);
        std::set<std::string> expect;
        for (const auto& e : c.expect) expect.insert(d + e);
        EXPECT_EQ(expect, all_a(s));
        if (c.expect.empty()) {
            EXPECT_EQ(KX_FILE_SEARCH_INVALID, s->handle);
            EXPECT_EQ(nullptr, KxFileSearchNextA(s));
        }
        EXPECT_EQ(nullptr, KxFileSearchNextA(s));  // stays at the end
        EXPECT_EQ(0u, KxFileSearchReleaseA(&s));
        EXPECT_EQ(nullptr, s);
    }
}

TEST_F(FileSearch, RecordAndEdges) {
    KX_FILE_SEARCH* s = nullptr;
    ASSERT_EQ(0u, KxFileSearchInitA(dir_.path().c_str(), "a.cer", &s));
    EXPECT_EQ(dir_.path() + "/", s->directory);  // "/" appended once
    EXPECT_STREQ("a.cer", s->pattern);
    EXPECT_EQ(nullptr, KxFileSearchNextA(s));  // no search begun yet
    const std::string expect = at("a.cer");
    ASSERT_NE(nullptr, KxFileSearchFirstA(s));
    EXPECT_EQ(expect, s->result);
    ASSERT_NE(nullptr, KxFileSearchFirstA(s));  // First again starts over
    EXPECT_EQ(nullptr, KxFileSearchNextA(s));
    KxFileSearchReleaseA(&s);

    ASSERT_EQ(0u, KxFileSearchInitA(at("missing").c_str(), "*", &s));
    EXPECT_EQ(nullptr, KxFileSearchFirstA(s));
    EXPECT_EQ(KX_FILE_SEARCH_INVALID, s->handle);
    EXPECT_EQ(nullptr, KxFileSearchNextA(s));
    KxFileSearchReleaseA(&s);

    // NULL arguments leave *out alone and still return 0.
    KX_FILE_SEARCH* untouched = reinterpret_cast<KX_FILE_SEARCH*>(8);
    EXPECT_EQ(0u, KxFileSearchInitA(nullptr, "*", &untouched));
    EXPECT_EQ(0u, KxFileSearchInitA(dir_.path().c_str(), nullptr, &untouched));
    EXPECT_EQ(reinterpret_cast<KX_FILE_SEARCH*>(8), untouched);
    EXPECT_EQ(0u, KxFileSearchInitA(dir_.path().c_str(), "*", nullptr));
    EXPECT_EQ(nullptr, KxFileSearchFirstA(nullptr));
    EXPECT_EQ(nullptr, KxFileSearchNextA(nullptr));
    EXPECT_EQ(0u, KxFileSearchReleaseA(nullptr));
    s = nullptr;
    EXPECT_EQ(0u, KxFileSearchReleaseA(&s));
}

TEST_F(FileSearch, ResultsAreCutTo259Characters) {
    // A directory path long enough that directory + name passes 259 characters.
    std::string deep = dir_.path();
    while (deep.size() < 250) deep += "/" + std::string(40, 'd');
    deep.resize(250);
    ASSERT_EQ(0u, KxFileCreateA((deep + "/long-file-name.cer").c_str(), 0));
    KX_FILE_SEARCH* s = nullptr;
    ASSERT_EQ(0u, KxFileSearchInitA(deep.c_str(), "*.cer", &s));
    const char* r = KxFileSearchFirstA(s);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ((deep + "/long-file-name.cer").substr(0, 259), r);
    KxFileSearchReleaseA(&s);
}

TEST_F(FileSearch, WideSearchWithNonAsciiNames) {
    const std::u16string d = u16(dir_.path());
    const std::u16string names[] = {u"证书.cer", u"Zertifikat-ä.cer", u"ключ.cer"};
    for (const auto& n : names) ASSERT_EQ(0u, KxFileCreateW((d + u"/" + n).c_str(), 0));
    KX_FILE_SEARCHW* s = nullptr;
    ASSERT_EQ(0u, KxFileSearchInitW(d.c_str(), u"*[^a-z].cer", &s));
    EXPECT_EQ(d + u"/", s->directory);
    std::set<std::u16string> found;
    for (const KX_WCHAR* r = KxFileSearchFirstW(s); r != nullptr; r = KxFileSearchNextW(s)) found.insert(r);
    std::set<std::u16string> expect;
    for (const auto& n : names) expect.insert(d + u"/" + n);
    EXPECT_EQ(expect, found);
    EXPECT_EQ(0u, KxFileSearchReleaseW(&s));
    EXPECT_EQ(nullptr, s);

    ASSERT_EQ(0u, KxFileSearchInitW(d.c_str(), u"*.none", &s));
    EXPECT_EQ(nullptr, KxFileSearchFirstW(s));
    EXPECT_EQ(KX_FILE_SEARCH_INVALID, s->handle);
    EXPECT_EQ(nullptr, KxFileSearchNextW(s));
    KxFileSearchReleaseW(&s);
}

TEST_F(FileSearch, EitherReleaseFreesEitherRecord) {
    // The two release functions are one operation; AddressSanitizer checks
    // that each frees the other's record as it was allocated.
    const std::u16string d = u16(dir_.path());
    for (const bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "after a search" : "before any search");
        KX_FILE_SEARCHW* w = nullptr;
        ASSERT_EQ(0u, KxFileSearchInitW(d.c_str(), u"*", &w));
        if (begun) {
            ASSERT_NE(nullptr, KxFileSearchFirstW(w));
        }
        KX_FILE_SEARCH* as_a = reinterpret_cast<KX_FILE_SEARCH*>(w);
        EXPECT_EQ(0u, KxFileSearchReleaseA(&as_a));
        EXPECT_EQ(nullptr, as_a);

        KX_FILE_SEARCH* a = nullptr;
        ASSERT_EQ(0u, KxFileSearchInitA(dir_.path().c_str(), "*", &a));
        if (begun) {
            ASSERT_NE(nullptr, KxFileSearchFirstA(a));
        }
        KX_FILE_SEARCHW* as_w = reinterpret_cast<KX_FILE_SEARCHW*>(a);
        EXPECT_EQ(0u, KxFileSearchReleaseW(&as_w));
        EXPECT_EQ(nullptr, as_w);
    }
}

class WideFile : public kxt::OsTest {};

TEST_F(WideFile, FunctionsTakeUtf16Paths) {
    const std::u16string d = u16(dir_.path());
    const std::u16string file = d + u"/данные-数据.bin";
    ASSERT_EQ(0u, KxFileWriteW(file.c_str(), "01234", 5, 0));
    EXPECT_EQ(1u, KxFileIsExistW(file.c_str()));
    EXPECT_EQ(kxt::bytes_of("01234"), kxt::read_bytes(dir_.path() + "/данные-数据.bin"));
    ASSERT_EQ(0u, KxFileWriteW(file.c_str(), "5", 1, 1));
    ASSERT_EQ(0u, KxFileWritePartW(file.c_str(), 8, "x", 1));
    uint8_t* data = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(0u, KxFileReadW(file.c_str(), &data, &len));
    EXPECT_EQ(kxt::unhex("303132333435 0000 78"), kxt::Bytes(data, data + len));
    KxMemFree(reinterpret_cast<void**>(&data));
    char part[3] = {};
    EXPECT_EQ(0u, KxFileReadPartW(file.c_str(), 3, part, 2));
    EXPECT_STREQ("34", part);
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxFileReadPartW(file.c_str(), 8, part, 2));
    FILE* f = nullptr;
    ASSERT_EQ(0u, KxFileOpenW(&f, file.c_str(), u"rb"));
    EXPECT_EQ('0', std::fgetc(f));
    KxFileClose(&f);
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxFileOpenW(&f, (d + u"/无").c_str(), u"rb"));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxFileOpenW(&f, file.c_str(), nullptr));
    EXPECT_EQ(0u, KxFileIsExistW((d + u"/无").c_str()));
    EXPECT_EQ(0u, KxFileIsExistW(nullptr));

    // A lone surrogate has no form in the locale's charset.
    const KX_WCHAR bad[] = {u'/', 0xD800, 0};
    EXPECT_EQ(static_cast<uint32_t>(EILSEQ), KxFileWriteW(bad, "a", 1, 0));
    EXPECT_EQ(0u, KxFileIsExistW(bad));
}

TEST_F(WideFile, CreateKindsDifferFromNarrow) {
    // W makes a directory only for kind 1; A for any non-zero kind.
    const std::u16string d = u16(dir_.path());
    ASSERT_EQ(0u, KxFileCreateW((d + u"/目录/子/文件").c_str(), 0));
    EXPECT_TRUE(kxt::is_dir(at("目录/子")));
    EXPECT_TRUE(kxt::is_file(at("目录/子/文件")));
    ASSERT_EQ(0u, KxFileCreateW((d + u"/w1").c_str(), 1));
    EXPECT_TRUE(kxt::is_dir(at("w1")));
    ASSERT_EQ(0u, KxFileCreateW((d + u"/w2").c_str(), 2));
    EXPECT_TRUE(kxt::is_file(at("w2")));
    ASSERT_EQ(0u, KxFileCreateA(at("a2").c_str(), 2));
    EXPECT_TRUE(kxt::is_dir(at("a2")));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxFileCreateW(nullptr, 0));
}

}  // namespace
