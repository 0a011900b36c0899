// Lookup tables and the USB identifiers of device names.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace {

const KX_NAME_ENTRY kNames[] = {
    {1, "sha1"},          {2, "sha256"}, {2, "duplicate id"},
    {-1, "minus one"},    {7, ""},  // end marker: its identifier is never compared
    {7, "after the end"},
};

const KX_VALUE_ENTRY kValues[] = {
    {10, 100}, {11, 110}, {12, 100}, {-1, 5}, {5, -1}, {-1, -1}, {13, 130},
};

TEST(Lookup, NameTable) {
    EXPECT_STREQ("sha1", KxFindNameViaId(1, kNames));
    EXPECT_STREQ("sha256", KxFindNameViaId(2, kNames));  // the first record wins
    EXPECT_STREQ("minus one", KxFindNameViaId(-1, kNames));
    EXPECT_EQ(nullptr, KxFindNameViaId(7, kNames));
    EXPECT_EQ(nullptr, KxFindNameViaId(1, nullptr));

    EXPECT_EQ(2u, KxFindIdViaName("sha256", kNames));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("SHA256", kNames));  // case-sensitive
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("sha", kNames));     // whole names only
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("sha2566", kNames));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("after the end", kNames));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("", kNames));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName(nullptr, kNames));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName("sha1", nullptr));
}

TEST(Lookup, NameFillingAllBytes) {
    // A name of 32 characters without a terminator is compared within its record.
    KX_NAME_ENTRY t[2] = {};
    t[0].id = 9;
    std::memset(t[0].name, 'n', sizeof t[0].name);
    const std::string full(32, 'n');
    EXPECT_EQ(9u, KxFindIdViaName(full.c_str(), t));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaName((full + "n").c_str(), t));
}

TEST(Lookup, ValueTable) {
    EXPECT_EQ(110u, KxFindValueViaId(11, kValues));
    EXPECT_EQ(5u, KxFindValueViaId(-1, kValues));           // -1 alone is no end marker
    EXPECT_EQ(0xFFFFFFFFu, KxFindValueViaId(5, kValues));   // value -1
    EXPECT_EQ(0xFFFFFFFFu, KxFindValueViaId(13, kValues));  // after the end
    EXPECT_EQ(10u, KxFindIdViaValue(100, kValues));
    EXPECT_EQ(5u, KxFindIdViaValue(-1, kValues));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaValue(130, kValues));
    EXPECT_EQ(0xFFFFFFFFu, KxFindIdViaValue(100, nullptr));
}

TEST(VidPid, Table) {
    struct Case {
        const char* name;
        uint32_t rc;
        uint32_t vidPid;  // what *vidPid holds afterwards (starts at 0xDEADBEEF)
    };
    const Case cases[] = {
        {"\\\\?\\hid#VID_1A2B&PID_3C4D#7&1234", 1, 0x1A2B3C4D},
        {"usb\\vid_1a2b&pid_3c4d", 1, 0x1A2B3C4D},
        {"USB\\Vid_096e&Pid_0702\\5&", 1, 0x096E0702},
        {"vid_1a2b", 0, 0x1A2B},               // vendor part only
        {"vid_1a2b&pid_3c", 0, 0x1A2B},        // product part too short
        {"vid_1a2", 0, 0xDEADBEEF},            // vendor part too short: nothing stored
        {"pid_3c4d&vid_1a2b", 0, 0x1A2B},      // product part must come after
        {"vid_pid_1234", 0, 0x00D0},           // "pid_" as vendor digits: p, i, _ read as 0, d as D
        {"vid_zz12&pid_12zz", 1, 0x00121200},  // non-digits count as 0
        {"no identifiers", 0, 0xDEADBEEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(c.rc, KxGetVidPidFromName(c.name, &v));
        EXPECT_EQ(c.vidPid, v);
    }
    uint32_t v = 0;
    EXPECT_EQ(0u, KxGetVidPidFromName(nullptr, &v));
    EXPECT_EQ(0u, KxGetVidPidFromName("vid_1234&pid_5678", nullptr));
}

TEST(VidPid, LongNamesAreCutAt259Characters) {
    std::string name(250, 'x');
    name += "vid_1234&pid_5678";  // the product part lies beyond the cut
    uint32_t v = 0;
    EXPECT_EQ(0u, KxGetVidPidFromName(name.c_str(), &v));
    EXPECT_EQ(0x1234u, v);
    name = std::string(240, 'x') + "vid_1234&pid_5678";
    EXPECT_EQ(1u, KxGetVidPidFromName(name.c_str(), &v));
    EXPECT_EQ(0x12345678u, v);
}

}  // namespace
