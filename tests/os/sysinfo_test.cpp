// System queries: version, language, architecture, UUIDs, file versions,
// clocks and identifiers.
#include <kxcommon.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "os/sysinfo.h"
#include "os/tick.h"
#include "os_test.h"

namespace {

TEST(OsInfo, VersionIsStable) {
    const uint32_t first = KxOsGetVersion();
    // The version number here is all ones rather than a real release number, and the next line
    // asks again so that a value varying between calls would fail.
    EXPECT_EQ(0xFFFFFFFFu, first);
    EXPECT_EQ(first, KxOsGetVersion());
}

TEST(OsInfo, LanguageOfLocaleNames) {
    struct Case {
        const char* locale;
        uint32_t number;
    };
    // For zh the territory decides between the two Chinese codes, and a missing or unlisted
    // territory gives KX_LANG_OTHER. For the other languages the territory, the charset after the
    // dot and the modifier after @ play no part. frr_DE must not match by its prefix fr, and _CN
    // has no language part at all. Both in and id stand for Indonesian.
    const Case cases[] = {
        {"zh_CN.UTF-8", KX_LANG_ZH_CN},
        {"zh_CN", KX_LANG_ZH_CN},
        {"zh_TW.UTF-8", KX_LANG_ZH_TW},
        {"zh_HK", KX_LANG_ZH_TW},
        {"zh_SG.GB2312", KX_LANG_ZH_TW},
        {"zh_MO", KX_LANG_ZH_TW},
        {"zh", KX_LANG_OTHER},
        {"zh_XX", KX_LANG_OTHER},
        {"fr_FR.UTF-8", KX_LANG_FR},
        {"fr", KX_LANG_FR},
        {"ru_RU.KOI8-R", KX_LANG_RU},
        {"ja_JP.eucJP", KX_LANG_JA},
        {"id_ID", KX_LANG_ID},
        {"in_ID", KX_LANG_ID},
        {"de_DE@euro", KX_LANG_DE},
        {"de_CH.UTF-8", KX_LANG_DE},
        {"ar_EG", KX_LANG_AR},
        {"ko_KR.EUC-KR", KX_LANG_KO},
        {"kk_KZ", KX_LANG_KK},
        {"en_US.UTF-8", KX_LANG_OTHER},
        {"C", KX_LANG_OTHER},
        {"POSIX", KX_LANG_OTHER},
        {"", KX_LANG_OTHER},
        {"C.UTF-8", KX_LANG_OTHER},
        {"frr_DE", KX_LANG_OTHER},
        {"_CN", KX_LANG_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(c.number, kx::os::language_from_locale(c.locale));
    }
}

// Each block sets all three variables, so the result does not depend on the environment the tests
// are started in. LC_ALL wins over LC_MESSAGES, which wins over LANG.
TEST(OsInfo, LanguageFollowsTheEnvironmentPrecedence) {
    uint32_t lang = 99;
    {
        kxt::ScopedEnv all("LC_ALL", "ja_JP.UTF-8"), msg("LC_MESSAGES", "de_DE"), lang_("LANG", "fr_FR");
        ASSERT_EQ(KX_OK, KxOsGetLanguage(&lang));
        EXPECT_EQ(KX_LANG_JA, lang);
    }
    {
        // An empty LC_ALL counts as not set, so the search moves on to LC_MESSAGES and finds
        // German.
        kxt::ScopedEnv all("LC_ALL", ""), msg("LC_MESSAGES", "de_DE"), lang_("LANG", "fr_FR");
        ASSERT_EQ(KX_OK, KxOsGetLanguage(&lang));
        EXPECT_EQ(KX_LANG_DE, lang);
    }
    {
        kxt::ScopedEnv all("LC_ALL", nullptr), msg("LC_MESSAGES", nullptr), lang_("LANG", "zh_CN.UTF-8");
        ASSERT_EQ(KX_OK, KxOsGetLanguage(&lang));
        EXPECT_EQ(KX_LANG_ZH_CN, lang);
    }
    {
        // With no variable to go by the call still succeeds and reports KX_LANG_OTHER, so callers
        // cannot take the return code as a sign that a language was found.
        kxt::ScopedEnv all("LC_ALL", nullptr), msg("LC_MESSAGES", nullptr), lang_("LANG", nullptr);
        ASSERT_EQ(KX_OK, KxOsGetLanguage(&lang));
        EXPECT_EQ(KX_LANG_OTHER, lang);
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetLanguage(nullptr));
}

TEST(OsInfo, ArchitectureAndRedirection) {
#if defined(__x86_64__)
    EXPECT_EQ(1u, KxOsIs64Bit());
#endif
    // Both directions of the switch return 0 on this platform.
    EXPECT_EQ(0u, KxOsDisOrRevRedirection(1));
    EXPECT_EQ(0u, KxOsDisOrRevRedirection(0));
}

// 8-4-4-4-12 lower-case hex digits, version 4, RFC 4122 variant.
bool is_v4_uuid(const std::string& s) {
    // The length check comes first because the reads of s[14] and s[19] below rely on it.
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : std::strchr("0123456789abcdef", s[i]) == nullptr) return false;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // variant fixes the top two bits to binary 10, leaving 8, 9, a or b.
    return s[14] == '4' && std::strchr("89ab", s[19]) != nullptr;
}

TEST(OsInfo, UuidFormatAndCapacity) {
    char buf[64];
    // The fill makes every write visible, both after a refused call and past the end of a
    // successful one.
    std::memset(buf, 'x', sizeof buf);
    // The text takes 36 characters plus a terminator, so 36 is the largest capacity that must be
    // refused, with the buffer left untouched. 37 is the smallest that works.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxGenUuid(buf, 36));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(KX_OK, KxGenUuid(nullptr, 0));
    ASSERT_EQ(KX_OK, KxGenUuid(buf, 37));
    EXPECT_EQ(36u, std::strlen(buf));
    EXPECT_TRUE(is_v4_uuid(buf)) << buf;
    // The terminator sits at index 36, so index 37 is the first byte the call must leave alone.
    EXPECT_EQ('x', buf[37]);
}

TEST(OsInfo, UuidsAreUnique) {
    std::set<std::string> seen;
    char buf[37];
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(KX_OK, KxGenUuid(buf, sizeof buf));
        ASSERT_TRUE(is_v4_uuid(buf)) << buf;
        // insert reports false in second when the set already holds the text, which is how a
        // repeat shows up.
        EXPECT_TRUE(seen.insert(buf).second) << buf;
    }
}

class FileVersion : public kxt::OsTest {};

TEST_F(FileVersion, NoVersionResourceOnThisPlatform) {
    // The path is taken literally, never as a format.
    const std::string path = at("lib%s%d%n.so");
    // The stream is a temporary, so the file is closed and on disk before the queries below. It
    // has to exist, or the first query would report ENOENT instead of ENODATA.
    std::ofstream(path) << "x";
    char out[64];
    uint32_t len = sizeof out;
    // Operating system errors come back as plain errno values: a file that exists but carries no
    // version gives ENODATA, a missing one ENOENT.
    EXPECT_EQ(static_cast<uint32_t>(ENODATA), KxOsGetFileVersion(path.c_str(), out, &len));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxOsGetFileVersion(at("missing").c_str(), out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetFileVersion(nullptr, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxOsGetFileVersion(path.c_str(), out, nullptr));
}

TEST(OsInfo, CounterArithmeticCannotOverflow) {
    struct Case {
        uint64_t counter;
        uint64_t frequency;
    };
    // Multiplying by 1000 in 64 bits overflows once the counter passes about 1.8e16, which the
    // UINT64_MAX rows do. A simple row: 1500000000 ticks at 1000000000 per second are 1500 ms.
    const Case cases[] = {
        {0, 1000000000u},
        {1500000000u, 1000000000u},
        {UINT64_MAX, 1000000000u},
        {UINT64_MAX, 3},
        {UINT64_MAX - 1, 10000000u},
        {999, 1000},
        {12345678901234ull, 3579545u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        // The reference is computed in 128 bits and then cut to 64. For UINT64_MAX at frequency 3
        // the true quotient does not fit, so the expected value is its low 64 bits,
        // 6148914691236516872.
        const auto exact =
            static_cast<uint64_t>(static_cast<unsigned __int128>(c.counter) * 1000u / c.frequency);
        EXPECT_EQ(exact, kx::os::counter_to_ms(c.counter, c.frequency));
    }
}

// The value needs more than 32 bits, so a result cut to 32 bits on its way through the cached
// routine would be noticed.
uint64_t fixed_ticks() noexcept { return 0x123456789ull; }

TEST(OsInfo, TickCounts) {
    // The counter path and the 32-bit count read the same clock.
    const uint64_t before = KxOsGetTickCount64();
    const uint32_t mid = KxOsGetTickCount();
    const uint64_t after = KxOsGetTickCount64();
    EXPECT_LE(before, after);
    // The differences are taken modulo 2^32, so the check holds even if the 32-bit count wraps
    // between the reads: from 0xFFFFFFFE to 1 is 3. A count from another clock would give an
    // unrelated distance.
    EXPECT_LE(static_cast<uint32_t>(mid - static_cast<uint32_t>(before)),
              static_cast<uint32_t>(after - before));

    // A cached fast routine takes precedence.
    ASSERT_EQ(nullptr, kx::os::tick64_routine());
    kx::os::set_tick64_routine(fixed_ticks);
    EXPECT_EQ(0x123456789ull, KxOsGetTickCount64());
    // The routine is global state. Clearing it brings back the real clock for the next line and
    // for later tests, and keeps the assertion above true if this test is repeated.
    kx::os::set_tick64_routine(nullptr);
    EXPECT_NE(0x123456789ull, KxOsGetTickCount64());
}

TEST(OsInfo, Identifiers) {
    EXPECT_EQ(static_cast<uint32_t>(getpid()), KxOsGetCurrentPid());
    const uint32_t main_tid = KxOsGetCurrentTid();
    EXPECT_EQ(static_cast<uint32_t>(gettid()), main_tid);
    uint32_t other_tid = 0;
    uint32_t other_pid = 0;
    // The join at the end of this statement makes the thread's writes to the captured locals
    // visible before they are read.
    std::thread([&] {
        other_tid = KxOsGetCurrentTid();
        other_pid = KxOsGetCurrentPid();
    }).join();
    // The main thread is alive throughout, so its id cannot be reused for the other one.
    EXPECT_NE(main_tid, other_tid);
    EXPECT_EQ(KxOsGetCurrentPid(), other_pid);

    errno = EACCES;
    EXPECT_EQ(static_cast<uint32_t>(EACCES), KxOsGetLastError());
}

}  // namespace
