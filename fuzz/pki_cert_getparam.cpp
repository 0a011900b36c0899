// KxCertGetParam, which takes no length, on untrusted certificates: each
// input is passed in a buffer of exactly the bytes the walk may read (the
// length its header declares, or the header alone when that is refused),
// so a read past them is a finding. The times come out as 12 digits of a
// real date and time, the key kind as 1 or 2, and a certificate that
// KxCertParse accepts with a UTCTime notBefore is always walked.
#include <kxcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// How many bytes of the input to pass: the walk reads the first byte, then
// (for a SEQUENCE) the length byte, then (for the forms 81-84) the length
// bytes, and goes on only with a declared length of at most 1 MiB, which
// it then may read. 0 when the input cannot hold what may be read (the
// caller promises a whole certificate).
size_t passed(const uint8_t* p, size_t size) {
    if (p[0] != 0x30) return 1;
    if (size < 2) return 0;
    if (p[1] == 0x80 || p[1] > 0x84) return 2;
    const size_t header = 2 + (p[1] < 0x80 ? 0 : p[1] & 0x7Fu);
    if (size < header) return 0;
    size_t len = p[1];
    if (p[1] >= 0x80) {
        len = 0;
        for (size_t i = 2; i < header; ++i) len = len << 8 | p[i];
    }
    if (len > 1u << 20) return header;
    return header + len <= size ? header + len : 0;
}

int digits(const char* t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 14) return 0;
    const int32_t id = data[0] % 4;  // 3 is refused
    const uint8_t* in = data + 1;
    const size_t n = size - 1;
    const size_t pass = passed(in, n);
    if (pass == 0) return 0;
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
    if (KxCertParse(cert.data(), static_cast<uint32_t>(pass), nullptr, 0, &info) == KX_OK &&
        info.validity[1] < 0x80 && info.validity[2] == 0x17) {
        uint32_t kind = 0, kindLen = sizeof kind;
        check(KxCertGetParam(cert.data(), KX_CERT_PARAM_KEY_ALG, &kind, &kindLen) == KX_OK);
    }
    return 0;
}
