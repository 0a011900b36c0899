// Character-set conversion (locale charset <-> UTF-16), KxChar2Char and the
// directory of the running program.
#include "frame/charset.h"

#include <kxcommon/str.h>

#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/guard.h"
#include "internal/output.h"

namespace kx::charset {

namespace {

constexpr const char* kUtf16 = "UTF-16LE";  // KX_WCHAR in native (little-endian) order

class Iconv {
public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::string locale_codeset() {
    const char* cs = nl_langinfo(CODESET);
    if (cs == nullptr || *cs == 0 || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0)
        return "UTF-8";
    return cs;
}

int convert(const char* from, const char* to, std::string_view in, Text<char>& out) {
    out.clear();
    Iconv cd(from, to);
    if (!cd.ok()) return errno != 0 ? errno : EINVAL;
    // Room for the common case; grown when iconv reports E2BIG.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    // iconv succeeds only once all input is converted; a last call without
    // input then writes any closing shift sequence.
    for (bool flushing = false;;) {
        char* dst = out.data() + done;
        size_t dstLeft = out.size() - done;
        const size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft)
                                   : iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        const int err = errno;
        done = out.size() - dstLeft;
        if (rc == static_cast<size_t>(-1)) {
            if (err == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            out.clear();
            return err == EINVAL ? EILSEQ : err;  // EINVAL: input ends inside a character
        }
        if (flushing) break;
        flushing = true;
    }
    out.resize(done);
    return 0;
}

int to_utf16(std::string_view text, Text<char16_t>& out) {
    Text<char> bytes;
    const int rc = convert(locale_codeset().c_str(), kUtf16, text, bytes);
    if (rc != 0) return rc;
    out.assign(bytes.size() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return 0;
}

int from_utf16(std::u16string_view text, Text<char>& out) {
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return convert(kUtf16, locale_codeset().c_str(), bytes, out);
}

}  // namespace kx::charset

namespace {

bool bad_count(const void* src, const void* dest, const int32_t* count) {
    return src == nullptr || count == nullptr || *count < 0 || (dest == nullptr && *count != 0);
}

}  // namespace

KX_API uint32_t KxChar2WChar(const char* src, KX_WCHAR* dest, int32_t* count) {
    if (bad_count(src, dest, count)) return EINVAL;
    return kx::guarded_value<uint32_t>(ENOMEM, [&]() -> uint32_t {
        kx::charset::Text<char16_t> wide;
        const int rc = kx::charset::to_utf16(std::string_view(src, std::strlen(src) + 1), wide);
        if (rc != 0) return static_cast<uint32_t>(rc);
        return kx::out::count_errno(wide.data(), wide.size(), sizeof(char16_t), dest, count);
    });
}

KX_API uint32_t KxWChar2Char(const KX_WCHAR* src, char* dest, int32_t* count) {
    if (bad_count(src, dest, count)) return EINVAL;
    return kx::guarded_value<uint32_t>(ENOMEM, [&]() -> uint32_t {
        size_t n = 0;
        while (src[n] != 0) ++n;
        kx::charset::Text<char> narrow;
        const int rc = kx::charset::from_utf16(std::u16string_view(src, n + 1), narrow);
        if (rc != 0) return static_cast<uint32_t>(rc);
        return kx::out::count_errno(narrow.data(), narrow.size(), 1, dest, count);
    });
}

KX_API uint32_t KxChar2Char(const char* src, char* dest, uint32_t* len) {
    if (src == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::out::text(src, std::strlen(src), dest, len);
}

KX_API uint32_t KxGetCurrentPath(char* out) {
    constexpr size_t kOutSize = 260;
    if (out == nullptr) return EINVAL;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n < 0) return static_cast<uint32_t>(errno);
    if (static_cast<size_t>(n) >= sizeof path) return ENAMETOOLONG;
    size_t dirLen = static_cast<size_t>(n);
    while (dirLen > 0 && path[dirLen - 1] != '/') --dirLen;
    if (dirLen == 0) return ENOENT;  // not an absolute path: no directory to give
    if (dirLen + 1 > kOutSize) return ENAMETOOLONG;
    std::memcpy(out, path, dirLen);
    out[dirLen] = 0;
    return 0;
}
