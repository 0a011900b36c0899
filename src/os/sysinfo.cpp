// Queries about the running system: version, language, architecture,
// UUIDs, file versions and identifiers.
#include "os/sysinfo.h"

#include <kxcommon/os.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/guard.h"
#include "internal/output.h"
#include "internal/random.h"

namespace kx::os {

uint32_t language_from_locale(std::string_view locale) noexcept {
    // language[_territory][.codeset][@modifier]
    const size_t end = locale.find_first_of(".@");
    if (end != std::string_view::npos) locale = locale.substr(0, end);
    const size_t sep = locale.find('_');
    const std::string_view lang = locale.substr(0, sep);
    const std::string_view territory =
        sep == std::string_view::npos ? std::string_view{} : locale.substr(sep + 1);

    if (lang == "zh") {
        if (territory == "CN") return KX_LANG_ZH_CN;
        if (territory == "TW" || territory == "HK" || territory == "SG" || territory == "MO")
            return KX_LANG_ZH_TW;
        return KX_LANG_OTHER;
    }
    struct Entry {
        const char* lang;
        uint32_t number;
    };
    static constexpr Entry kTable[] = {
        {"fr", KX_LANG_FR}, {"ru", KX_LANG_RU}, {"ja", KX_LANG_JA}, {"id", KX_LANG_ID},
        {"in", KX_LANG_ID},  // the withdrawn code of Indonesian, still in old locales
        {"de", KX_LANG_DE}, {"ar", KX_LANG_AR}, {"ko", KX_LANG_KO}, {"kk", KX_LANG_KK},
    };
    for (const Entry& e : kTable)
        if (lang == e.lang) return e.number;
    return KX_LANG_OTHER;
}

std::string temp_dir() {
    const char* dir = secure_getenv("TMPDIR");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (path.back() != '/') path.push_back('/');
    return path;
}

}  // namespace kx::os

KX_API uint32_t KxOsGetVersion(void) { return 0xFFFFFFFFu; }

KX_API uint32_t KxOsGetLanguage(uint32_t* language) {
    if (language == nullptr) return KX_ERR_INVALID_PARAMETER;
    // The messages locale of the user's environment, by POSIX precedence.
    const char* locale = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            locale = v;
            break;
        }
    }
    *language = kx::os::language_from_locale(locale != nullptr ? locale : "");
    return KX_OK;
}

KX_API uint32_t KxOsIs64Bit(void) {
    utsname u{};
    if (uname(&u) != 0) return 0;
    return std::strcmp(u.machine, "x86_64") == 0 || std::strcmp(u.machine, "ia64") == 0 ? 1 : 0;
}

KX_API uint32_t KxOsDisOrRevRedirection(int32_t) { return 0; }

KX_API uint32_t KxGenUuid(char* out, uint32_t capacity) {
    uint8_t b[16];
    if (const int rc = kx::system_random(b, sizeof b)) return static_cast<uint32_t>(rc);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    if (out == nullptr) return KX_OK;
    uint32_t len = capacity;  // passed by value: the length is not reported back
    return kx::out::text(text, 36, out, &len);
}

KX_API uint32_t KxOsGetFileVersion(const char* path, char* out, uint32_t* outLen) {
    if (path == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    struct stat st {};
    if (stat(path, &st) != 0) return static_cast<uint32_t>(errno);
    return ENODATA;  // no file format of this platform carries a version resource
}

KX_API uint32_t KxOsGetCurrentPid(void) { return static_cast<uint32_t>(getpid()); }

KX_API uint32_t KxOsGetCurrentTid(void) { return static_cast<uint32_t>(gettid()); }

KX_API uint32_t KxOsGetLastError(void) { return static_cast<uint32_t>(errno); }
