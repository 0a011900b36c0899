// Certificate times: the Validity element as text (KxCertParseValidity) and
// the parameters read straight from a certificate without its length
// (KxCertGetParam: the times in UTC+8, the kind of public key).
#include <kxcommon/der.h>
#include <kxcommon/x509.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/der/reader.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;

// ---- KxCertParseValidity ------------------------------------------------------

// Content lengths of a time element that are converted.
constexpr size_t kMaxTimeContent = 31;
// Digits of the date and time with seconds (YYYYMMDDhhmmss), and of the
// fraction (milliseconds).
constexpr size_t kDateTimeDigits = 14;
constexpr size_t kFractionDigits = 3;

// "YYYYMMDDhhmmssfff" of a UTCTime or GeneralizedTime element: a century in
// front of a UTCTime year (19 from 50 on, else 20), the "Z" dropped,
// seconds 00 when there are none, and the first three characters of a
// fraction, filled up with zeros (000 without one). Other characters are
// carried over as they stand; both types are VisibleString text, so a
// control character (a zero byte that would cut the text) is refused.
bool time_text(const Element& e, std::string& s) {
    if ((e.tag != Tag::kUtcTime && e.tag != Tag::kGeneralizedTime) || e.content.empty() ||
        e.content.size() > kMaxTimeContent)
        return false;
    if (!std::ranges::all_of(e.content, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) return false;
    std::string_view t(reinterpret_cast<const char*>(e.content.data()), e.content.size());
    s.clear();
    if (e.tag == Tag::kUtcTime) s = t[0] >= '5' && t[0] <= '9' ? "19" : "20";
    if (t.back() == 'Z') t.remove_suffix(1);
    const size_t dot = t.find('.');
    const std::string_view fraction = dot == std::string_view::npos ? "" : t.substr(dot + 1);
    s += t.substr(0, dot);
    if (s.size() < kDateTimeDigits) s += "00";
    s += fraction.substr(0, kFractionDigits);
    s.append(kFractionDigits - std::min(fraction.size(), kFractionDigits), '0');
    return true;
}

// ---- KxCertGetParam ---------------------------------------------------------

// The largest certificate the walk accepts: a declared length above it is
// taken for a hostile or broken one.
constexpr uint32_t kMaxCertificate = 1u << 20;

// The AlgorithmIdentifier of an RSA key: rsaEncryption with a NULL parameter.
constexpr uint8_t kRsaKeyAlgId[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                    0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
constexpr uint32_t kRsaKey = 1;
constexpr uint32_t kOtherKey = 2;

// Two decimal digits at p, or -1.
int two_digits(const uint8_t* p) {
    auto d = [](uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -100; };
    const int v = d(p[0]) * 10 + d(p[1]);
    return v >= 0 ? v : -1;
}

// Days of a month of a two-digit year: February has 29 in the years that
// are multiples of 4 (1950-2049 has no century exception but 2000, which is
// a leap year).
int days_in(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
}

// "YYMMDDhhmmss" in UTC+8 of UTCTime content YYMMDDhhmmZ or YYMMDDhhmmssZ.
// Fields out of their range are refused; the result crosses day, month
// and year (99 to 00) boundaries as the calendar does.
bool utc8_text(Bytes t, char out[12]) {
    constexpr size_t kNoSeconds = 11, kWithSeconds = 13;
    if ((t.size() != kNoSeconds && t.size() != kWithSeconds) || t.back() != 'Z') return false;
    int year = two_digits(&t[0]), month = two_digits(&t[2]), day = two_digits(&t[4]);
    int hour = two_digits(&t[6]);
    const int minute = two_digits(&t[8]);
    const int second = t.size() == kWithSeconds ? two_digits(&t[10]) : 0;
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in(month, year) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    hour += 8;
    if (hour >= 24) {
        hour -= 24;
        if (++day > days_in(month, year)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                year = (year + 1) % 100;
            }
        }
    }
    const int fields[] = {year, month, day, hour, minute, second};
    for (size_t i = 0; i < std::size(fields); ++i) {
        out[2 * i] = static_cast<char>('0' + fields[i] / 10);
        out[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    return true;
}

// The whole certificate as its own header declares it, or empty when that
// header is not a SEQUENCE of at most kMaxCertificate bytes.
Bytes declared(const uint8_t* cert) {
    if (cert[0] != Tag::kSequence) return {};
    uint32_t lengthBytes = 0;
    const uint32_t total = KxDerGetElementLen(cert, &lengthBytes);
    if (total == 0 || total - 1 - lengthBytes > kMaxCertificate) return {};
    return {cert, total};
}

}  // namespace

KX_API uint32_t KxCertParseValidity(const uint8_t* validity, uint32_t len, char* notBefore,
                                    uint32_t* notBeforeLen, char* notAfter, uint32_t* notAfterLen) {
    if (validity == nullptr || len == 0) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        if (!kx::der::well_formed({validity, len})) return KX_ERR_INVALID_DATA;
        Reader in(validity, len, kx::der::kTreeLengthBytes);
        Reader seq;
        Element first, second;
        if (!in.sequence(seq) || !seq.next(first) || !seq.next(second) || !seq.end())
            return KX_ERR_INVALID_DATA;
        std::string before, after;
        if ((notBeforeLen != nullptr && !time_text(first, before)) ||
            (notAfterLen != nullptr && !time_text(second, after)))
            return KX_ERR_INVALID_DATA;
        uint32_t rc = KX_OK;
        if (notBeforeLen != nullptr)
            rc = kx::out::text(before.data(), before.size(), notBefore, notBeforeLen);
        if (notAfterLen != nullptr) {
            const uint32_t rcAfter = kx::out::text(after.data(), after.size(), notAfter, notAfterLen);
            if (rc == KX_OK) rc = rcAfter;
        }
        return rc;
    });
}

KX_API uint32_t KxCertGetParam(const uint8_t* cert, int32_t id, void* out, uint32_t* outLen) {
    if (cert == nullptr || outLen == nullptr ||
        (id != KX_CERT_PARAM_NOT_BEFORE && id != KX_CERT_PARAM_NOT_AFTER && id != KX_CERT_PARAM_KEY_ALG))
        return KX_ERR_INVALID_PARAMETER;
    const Bytes whole = declared(cert);
    if (whole.empty()) return KX_ERR_INVALID_DATA;
    // Every read below checks its element against what remains of the one
    // that encloses it, so nothing past the declared end is touched.
    Reader in(whole);
    Reader c, tbs, version, validity;
    Bytes time;
    if (!in.sequence(c) || !c.sequence(tbs) || !tbs.enter(Tag::context(0), version) ||
        !tbs.skip(Tag::kInteger) || !tbs.skip(Tag::kSequence) || !tbs.skip(Tag::kSequence) ||
        !tbs.sequence(validity) || !validity.read(Tag::kUtcTime, time))
        return KX_ERR_INVALID_DATA;
    if (id == KX_CERT_PARAM_KEY_ALG) {
        Reader spki;
        Element algId;
        if (!tbs.skip(Tag::kSequence) || !tbs.sequence(spki) || !spki.read(Tag::kSequence, algId))
            return KX_ERR_INVALID_DATA;
        const uint32_t kind = std::ranges::equal(algId.raw, kRsaKeyAlgId) ? kRsaKey : kOtherKey;
        return kx::out::bytes(&kind, sizeof kind, out, outLen);
    }
    if (id == KX_CERT_PARAM_NOT_AFTER && !validity.read(Tag::kUtcTime, time)) return KX_ERR_INVALID_DATA;
    char text[12];
    if (!utc8_text(time, text)) return KX_ERR_INVALID_DATA;
    return kx::out::text(text, 12, static_cast<char*>(out), outLen);
}
