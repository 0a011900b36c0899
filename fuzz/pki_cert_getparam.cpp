// KxCertGetParam, which takes no length, on untrusted certificates: each
// input whose own header fits it is passed in a buffer of exactly the bytes
// that header declares, so a read past the declared end is a finding. The
// times come out as 12 digits of a real date and time, the key kind as 1
// or 2, and a certificate KxCertParse accepts is always walked.
#include <kxcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The bytes the certificate's header declares (header included), or 0 when
// the header is not one the walk reads further than its first two bytes.
size_t declared(const uint8_t* p, size_t size) {
    if (size < 2 || p[0] != 0x30) return 0;
    if (p[1] < 0x80) return 2 + size_t{p[1]};
    const unsigned n = p[1] & 0x7F;
    if (n == 0 || n > 4 || size < 2 + n) return 0;
    size_t len = 0;
    for (unsigned i = 0; i < n; ++i) len = len << 8 | p[2 + i];
    return 2 + n + len;
}

int digits(const char* t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 14) return 0;
    const int32_t id = data[0] % 4;  // 3 is refused
    const uint8_t* in = data + 1;
    const size_t n = size - 1;
    const size_t total = declared(in, n);
    // A header that stops the walk at once may sit in the smallest buffer;
    // otherwise the declared bytes must all be there (the caller's promise).
    const size_t pass = total == 0 ? std::min<size_t>(n, 2) : total;
    if (pass > n) return 0;
    const std::vector<uint8_t> cert(in, in + pass);

    char out[13];
    uint32_t len = sizeof out;
    const uint32_t rc = KxCertGetParam(cert.data(), id, out, &len);
    if (id == 3) {
        check(rc == KX_ERR_INVALID_PARAMETER);
        return 0;
    }
    check(rc == KX_OK || rc == KX_ERR_INVALID_DATA);
    if (rc == KX_OK && id == KX_CERT_PARAM_KEY_ALG) {
        uint32_t kind = 0;
        std::memcpy(&kind, out, sizeof kind);
        check(len == 4 && (kind == 1 || kind == 2));
    } else if (rc == KX_OK) {
        check(len == 13 && out[12] == '\0');
        for (int i = 0; i < 12; ++i) check(out[i] >= '0' && out[i] <= '9');
        const int month = digits(out + 2), day = digits(out + 4);
        check(month >= 1 && month <= 12 && day >= 1 && day <= 31 && digits(out + 6) < 24 &&
              digits(out + 8) < 60 && digits(out + 10) < 60);
    }
    KX_CERT_INFO info{};
    if (total != 0 && KxCertParse(cert.data(), static_cast<uint32_t>(pass), nullptr, 0, &info) == KX_OK) {
        uint32_t kind = 0, kindLen = sizeof kind;
        check(KxCertGetParam(cert.data(), KX_CERT_PARAM_KEY_ALG, &kind, &kindLen) == KX_OK);
    }
    return 0;
}
