// Bounded printf into narrow and wide buffers.
//
// The narrow variant is vsnprintf. The wide variant has a small formatter
// of its own: the format is UTF-16; %s/%ls and %c/%lc take KX_WCHAR text,
// %hs/%hc take char text in the locale's charset; every numeric conversion
// is rebuilt as an ASCII specification and rendered by snprintf. Both cut
// the result the same way: the first size - 1 characters, terminated.
#include <kxcommon/str.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "frame/charset.h"
#include "frame/text.h"
#include "internal/guard.h"

namespace {

constexpr size_t kMaxSize = 0x7FFFFFFF;

// x86-64 passes va_list as a pointer, so a NULL list can be refused.
bool null_list(va_list args) {
    if constexpr (std::is_pointer_v<va_list> || std::is_array_v<va_list>)
        return args == nullptr;
    else
        return false;
}

// Collects the formatted text, keeping at most `cap` units but counting
// all of them, so a huge width costs no more memory than the destination.
class Sink {
public:
    explicit Sink(size_t cap) : cap_(cap) {}
    size_t room() const { return cap_ - text_.size(); }
    void put(const KX_WCHAR* p, size_t n) {
        text_.append(p, n < room() ? n : room());
        total_ += n;
    }
    void put(KX_WCHAR c) { put(&c, 1); }
    void fill(KX_WCHAR c, size_t n) {
        text_.append(n < room() ? n : room(), c);
        total_ += n;
    }
    void put_ascii(const char* p, size_t n) {
        const size_t keep = n < room() ? n : room();
        text_.append(p, p + keep);
        total_ += n;
    }
    // Copies the text to dest cut to size - 1 units and terminated; 1 when
    // the whole text fitted.
    uint32_t deliver(KX_WCHAR* dest, size_t size) const {
        const size_t n = total_ < size ? total_ : size - 1;
        std::memcpy(dest, text_.data(), n * sizeof(KX_WCHAR));
        dest[n] = 0;
        return total_ < size ? 1 : 0;
    }

private:
    size_t cap_;
    size_t total_ = 0;
    std::u16string text_;
};

bool is_flag(KX_WCHAR c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// One conversion specification: %[flags][width][.precision][length]conv.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;  // "", "hh", "h", "l", "ll", "j", "z", "t", "L"
    char conv = 0;
};

class WideFormatter {
public:
    WideFormatter(const KX_WCHAR* format, va_list args) : f_(format) { va_copy(args_, args); }
    ~WideFormatter() { va_end(args_); }
    WideFormatter(const WideFormatter&) = delete;
    WideFormatter& operator=(const WideFormatter&) = delete;

    // Renders the whole format; false on a format error or an argument that
    // cannot be converted to UTF-16.
    bool run(Sink& out) {
        while (*f_ != 0) {
            if (*f_ != u'%') {
                out.put(*f_++);
                continue;
            }
            ++f_;
            Spec spec;
            if (!parse(spec) || !render(spec, out)) return false;
        }
        return true;
    }

private:
    // Reads a decimal number or '*' (an int argument); false on overflow.
    bool number(int& value, bool& fromArgument) {
        fromArgument = false;
        if (*f_ == u'*') {
            ++f_;
            fromArgument = true;
            value = va_arg(args_, int);
            return true;
        }
        long long v = -1;
        while (*f_ >= u'0' && *f_ <= u'9') {
            v = (v < 0 ? 0 : v) * 10 + (*f_++ - u'0');
            if (v > INT_MAX) return false;
        }
        value = static_cast<int>(v);
        return true;
    }

    bool parse(Spec& s) {
        for (; is_flag(*f_); ++f_) {  // repeated flags count once
            const char flag = static_cast<char>(*f_);
            if (s.flags.find(flag) == std::string::npos) s.flags.push_back(flag);
        }
        bool star = false;
        if (!number(s.width, star)) return false;
        if (star && s.width < 0) {  // a negative '*' width means '-' and its magnitude
            if (s.width == INT_MIN) return false;
            if (s.flags.find('-') == std::string::npos) s.flags.push_back('-');
            s.width = -s.width;
        }
        if (*f_ == u'.') {
            ++f_;
            if (!number(s.precision, star)) return false;
            if (!star && s.precision < 0) s.precision = 0;  // "." alone is precision 0
            if (star && s.precision < 0) s.precision = -1;  // negative '*': as if omitted
        }
        static const char* const kLengths[] = {"hh", "ll", "h", "l", "j", "z", "t", "L"};
        for (const char* m : kLengths) {
            const size_t n = std::strlen(m);
            if (f_[0] == static_cast<KX_WCHAR>(m[0]) && (n == 1 || f_[1] == static_cast<KX_WCHAR>(m[1]))) {
                s.length = m;
                f_ += n;
                break;
            }
        }
        if (*f_ == 0 || *f_ >= 0x80) return false;
        s.conv = static_cast<char>(*f_++);
        return true;
    }

    static void pad(Sink& out, const Spec& s, const KX_WCHAR* text, size_t n) {
        const size_t fill = s.width > 0 && static_cast<size_t>(s.width) > n ? s.width - n : 0;
        const bool left = s.flags.find('-') != std::string::npos;
        if (!left) out.fill(u' ', fill);
        out.put(text, n);
        if (left) out.fill(u' ', fill);
    }

    bool render_string(const Spec& s, Sink& out) {
        static const KX_WCHAR kNull[] = u"(null)";
        const size_t limit = s.precision >= 0 ? static_cast<size_t>(s.precision) : SIZE_MAX;
        if (s.length == "h") {
            const char* arg = va_arg(args_, const char*);
            kx::charset::Text<char16_t> wide;
            if (arg == nullptr)
                wide.assign(kNull, kNull + 6);
            else if (kx::charset::to_utf16(arg, wide) != 0)
                return false;
            pad(out, s, wide.data(), wide.size() < limit ? wide.size() : limit);
            return true;
        }
        if (!s.length.empty() && s.length != "l") return false;
        const KX_WCHAR* arg = va_arg(args_, const KX_WCHAR*);
        if (arg == nullptr) arg = kNull;
        pad(out, s, arg, kx::text::length_within(arg, limit));
        return true;
    }

    bool render_char(const Spec& s, Sink& out) {
        const int arg = va_arg(args_, int);
        if (s.length == "h") {
            const char c[2] = {static_cast<char>(arg), 0};
            kx::charset::Text<char16_t> wide;
            // A NUL character is written as one unit, as printf does.
            if (c[0] == 0)
                wide.assign(1, u'\0');
            else if (kx::charset::to_utf16(std::string_view(c, 1), wide) != 0)
                return false;
            pad(out, s, wide.data(), wide.size());
            return true;
        }
        if (!s.length.empty() && s.length != "l") return false;
        const auto unit = static_cast<KX_WCHAR>(arg);
        pad(out, s, &unit, 1);
        return true;
    }

    template <class T>
    bool render_number(const Spec& s, T value, Sink& out) {
        std::string spec(1, '%');
        spec += s.flags;
        if (s.width >= 0) spec += std::to_string(s.width);
        if (s.precision >= 0) {
            spec += '.';
            spec += std::to_string(s.precision);
        }
        spec += s.length;
        spec += s.conv;
        char small[64];
        const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
        if (n < 0) return false;
        if (static_cast<size_t>(n) < sizeof small) {
            out.put_ascii(small, static_cast<size_t>(n));  // ASCII: one unit per byte
            return true;
        }
        // Long (wide) numbers: render only what the destination can keep.
        const size_t keep = static_cast<size_t>(n) < out.room() ? static_cast<size_t>(n) : out.room();
        std::string big(keep + 1, '\0');
        std::snprintf(big.data(), big.size(), spec.c_str(), value);
        out.put_ascii(big.data(), keep);
        out.fill(u' ', static_cast<size_t>(n) - keep);  // counted, beyond the cut
        return true;
    }

    bool render_signed(const Spec& s, Sink& out) {
        const std::string& m = s.length;
        if (m.empty() || m == "h" || m == "hh") return render_number(s, va_arg(args_, int), out);
        if (m == "l") return render_number(s, va_arg(args_, long), out);
        if (m == "ll") return render_number(s, va_arg(args_, long long), out);
        if (m == "j") return render_number(s, va_arg(args_, intmax_t), out);
        if (m == "z") return render_number(s, va_arg(args_, std::make_signed_t<size_t>), out);
        if (m == "t") return render_number(s, va_arg(args_, ptrdiff_t), out);
        return false;
    }

    bool render_unsigned(const Spec& s, Sink& out) {
        const std::string& m = s.length;
        if (m.empty() || m == "h" || m == "hh") return render_number(s, va_arg(args_, unsigned), out);
        if (m == "l") return render_number(s, va_arg(args_, unsigned long), out);
        if (m == "ll") return render_number(s, va_arg(args_, unsigned long long), out);
        if (m == "j") return render_number(s, va_arg(args_, uintmax_t), out);
        if (m == "z") return render_number(s, va_arg(args_, size_t), out);
        if (m == "t") return render_number(s, va_arg(args_, std::make_unsigned_t<ptrdiff_t>), out);
        return false;
    }

    bool render(const Spec& s, Sink& out) {
        switch (s.conv) {
            case '%':
                out.put(u'%');
                return true;
            case 's':
                return render_string(s, out);
            case 'c':
                return render_char(s, out);
            case 'd':
            case 'i':
                return render_signed(s, out);
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                return render_unsigned(s, out);
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (s.length == "L") return render_number(s, va_arg(args_, long double), out);
                if (s.length.empty() || s.length == "l") return render_number(s, va_arg(args_, double), out);
                return false;
            case 'p':
                if (!s.length.empty()) return false;
                return render_number(s, va_arg(args_, void*), out);
            default:  // %n and anything unknown
                return false;
        }
    }

    const KX_WCHAR* f_;
    va_list args_;
};

}  // namespace

KX_API uint32_t KxStrVPrintf(char* dest, size_t size, const char* format, va_list args) {
    if (dest == nullptr || format == nullptr || size == 0 || size > kMaxSize || null_list(args)) return 0;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(dest, size, format, copy);
    va_end(copy);
    if (n < 0) {
        dest[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < size ? 1 : 0;
}

KX_API uint32_t KxStrPrintf(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t rc = KxStrVPrintf(dest, size, format, args);
    va_end(args);
    return rc;
}

KX_API uint32_t KxWcsVPrintf(KX_WCHAR* dest, size_t size, const KX_WCHAR* format, va_list args) {
    if (dest == nullptr || format == nullptr || size == 0 || size > kMaxSize || null_list(args)) return 0;
    dest[0] = 0;  // what a format error or a failed allocation leaves
    return kx::guarded_value<uint32_t>(0, [&]() -> uint32_t {
        Sink text(size);
        WideFormatter formatter(format, args);
        if (!formatter.run(text)) return 0;
        return text.deliver(dest, size);
    });
}

KX_API uint32_t KxWcsPrintf(KX_WCHAR* dest, size_t size, const KX_WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t rc = KxWcsVPrintf(dest, size, format, args);
    va_end(args);
    return rc;
}
