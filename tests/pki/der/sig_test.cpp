// ECC and SM2 signature conversions, against worked values and OpenSSL.
#include <kxcommon.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <cstring>

#include "../pki_testing.h"
#include "internal/ossl.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::unhex;

Bytes encode_sig(const Bytes& raw) {
    return kxt::produce([&raw](uint8_t* out, uint32_t* len) {
        return KxDerEncodeEccSignature(raw.data(), static_cast<uint32_t>(raw.size()), out, len);
    });
}

// r || s of a DER signature through KxDerDecodeEccSignature, or the code.
uint32_t decode_sig(const Bytes& der, Bytes& raw) {
    // The usual two calls: a null output asks for the length, then the buffer of that size is
    // filled. An error from the first call returns at once and leaves raw as it was.
    uint32_t len = 0;
    uint32_t rc = KxDerDecodeEccSignature(der.data(), static_cast<uint32_t>(der.size()), nullptr, &len);
    if (rc != KX_OK) return rc;
    // Filled with EE so that a byte the decoder fails to write does not pass for a zero of
    // padding.
    raw.assign(len, 0xEE);
    return KxDerDecodeEccSignature(der.data(), static_cast<uint32_t>(der.size()), raw.data(), &len);
}

TEST(DerSignature, WorkedValues) {
    // r starts with 0x80: its INTEGER gets a zero in front (33 content bytes).
    Bytes raw(64);
    for (int i = 0; i < 64; ++i) raw[i] = static_cast<uint8_t>(i + 1);
    raw[0] = 0x80;
    const Bytes der = encode_sig(raw);
    // The SEQUENCE holds 35 bytes for r (header 2, zero 1, value 32) and 34 for s, together 69 or
    // 0x45.
    EXPECT_EQ("304502210080", hex(der.data(), 6));
    // Skips the SEQUENCE header and the 35 bytes of r to reach s, which starts with 0x21 and so
    // needs no extra zero.
    EXPECT_EQ("0220", hex(der.data() + 2 + 35, 2));
    uint8_t back[64];
    uint32_t len = sizeof back;
    EXPECT_EQ(KX_OK, KxDerDecodeSm2Signature(der.data(), static_cast<uint32_t>(der.size()), back, &len));
    EXPECT_EQ(64u, len);
    EXPECT_EQ(hex(raw), hex(back, 64));

    // r of 31 bytes, s of 32: r comes back behind one zero byte.
    const Bytes shortR = unhex("3043021F" + std::string(62, '1') + "0220" + std::string(64, '2'));
    Bytes out;
    // This decoder is given no width and takes the longer of the two values for both halves, here
    // 32 bytes.
    ASSERT_EQ(KX_OK, decode_sig(shortR, out));
    EXPECT_EQ("00" + std::string(62, '1') + std::string(64, '2'), hex(out));

    // r of 33 significant bytes does not fit halves of 32.
    const Bytes longR = unhex("30450221" + std::string(66, '7') + "0220" + std::string(64, '2'));
    len = 64;
    // The Ex form has a fixed width of 32 and refuses a larger value rather than cutting it.
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxDerDecodeEccSignatureEx(longR.data(), static_cast<uint32_t>(longR.size()), 32, back, &len));
    EXPECT_EQ(KX_OK, decode_sig(longR, out));
    // Two halves of 33 bytes, the length of r.
    EXPECT_EQ(66u, out.size()) << "the plain decoder pads to the longer value";
}

TEST(DerSignature, EncoderRefusals) {
    // Only the first byte is set, so r is a full 32 bytes and s is zero. The length expected
    // further down depends on this.
    uint8_t sig[64] = {1};
    uint8_t out[80];
    uint32_t len = sizeof out;
    // The raw form is two equal halves, so an odd or zero length is bad data, as is a null input.
    // A null length pointer is reported as a bad parameter instead.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodeEccSignature(sig, 63, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodeEccSignature(sig, 0, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerEncodeEccSignature(nullptr, 64, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncodeEccSignature(sig, 64, out, nullptr));
    len = 5;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerEncodeSm2Signature(sig, 64, out, &len));
    // The needed length comes back even though the call fails: 2 for the SEQUENCE header, 34 for r
    // and 3 for s make 39, or 0x27.
    EXPECT_EQ(0x27u, len) << "30 25 02 20 01 00.. 02 01 00: s is zero";
    // Zero halves encode as 02 01 00.
    uint8_t zero[4] = {};
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxDerEncodeEccSignature(zero, 4, out, &len));
    EXPECT_EQ("3006020100020100", hex(out, len));
}

TEST(DerSignature, DecoderRefusals) {
    struct Case {
        const char* name;
        const char* der;
        uint32_t rc;
    };
    // Some rows differ from a good signature in one length byte: 3005 ends one byte before s does,
    // and 3007 promises a byte beyond the data. When both values are zero nothing remains once the
    // zeros are dropped, so the width is 0 and the call still succeeds.
    const Case cases[] = {
        {"not a SEQUENCE", "3106020101020101", KX_ERR_INVALID_DATA},
        {"first not INTEGER", "3006040101020101", KX_ERR_INVALID_DATA},
        {"s missing", "3003020101", KX_ERR_INVALID_DATA},
        {"empty SEQUENCE", "3000", KX_ERR_INVALID_DATA},
        {"empty INTEGER", "30050200020101", KX_ERR_INVALID_DATA},
        {"s overruns the SEQUENCE", "3005020101020101", KX_ERR_INVALID_DATA},
        {"SEQUENCE overruns the data", "3007020101020101", KX_ERR_INVALID_DATA},
        {"indefinite length", "3080020101020101 0000", KX_ERR_INVALID_DATA},
        {"both values zero", "3006020100020100", KX_OK},  // decodes to nothing: length 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = unhex(c.der);
        Bytes raw;
        EXPECT_EQ(c.rc, decode_sig(der, raw));
    }
    // An INTEGER of 258 content bytes is beyond any curve.
    Bytes huge = unhex("3082010902820102");
    // The header already counts these bytes: 4 + 258 for r and 3 for s make 265, or 0x0109. With
    // the lengths all consistent, the size of r is the reason for the refusal.
    huge.resize(huge.size() + 258, 0x11);
    const Bytes tail = unhex("020101");
    huge.insert(huge.end(), tail.begin(), tail.end());
    Bytes raw;
    EXPECT_EQ(KX_ERR_INVALID_DATA, decode_sig(huge, raw));

    uint8_t out[64];
    uint32_t len = sizeof out;
    const Bytes ok = unhex("3006020101020102");
    // Errors in the arguments themselves, including a half width of 0, have their own code, apart
    // from bad signature bytes.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeEccSignature(nullptr, 8, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeEccSignature(ok.data(), 0, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeEccSignature(ok.data(), 8, out, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerDecodeEccSignatureEx(ok.data(), 8, 0, out, &len));
    // With a width given, zero values are refused, unlike in the plain decoder, which accepts the
    // same bytes.
    EXPECT_EQ(KX_ERR_INVALID_DATA,
              KxDerDecodeEccSignatureEx(unhex("3006020100020100").data(), 8, 32, out, &len));
}

TEST(DerSignature, LengthQueryAndRelaying) {
    const Bytes der = unhex("3007020200FF020101");  // r = FF (zero dropped), s = 01
    uint32_t len = 0;
    // The zero in front of FF is a sign byte and does not count, so both values are one byte wide
    // and the result is two bytes.
    EXPECT_EQ(KX_OK, KxDerDecodeEccSignature(der.data(), 9, nullptr, &len));
    EXPECT_EQ(2u, len);
    uint8_t out[66];
    len = 1;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerDecodeEccSignature(der.data(), 9, out, &len));
    // len was 1 going in; the failed call replaces it with the size needed, so a caller can
    // allocate and try again.
    EXPECT_EQ(2u, len);
    len = 0;
    EXPECT_EQ(KX_OK, KxDerDecodeEccSignatureEx(der.data(), 9, 33, nullptr, &len));
    EXPECT_EQ(66u, len);
    len = 65;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerDecodeEccSignatureEx(der.data(), 9, 33, out, &len));
    EXPECT_EQ(66u, len);
    // Cleared to EE so that the 32 zeros in front of each value must come from the decoder.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(KX_OK, KxDerDecodeEccSignatureEx(der.data(), 9, 33, out, &len));
    EXPECT_EQ(std::string(64, '0') + "FF" + std::string(64, '0') + "01", hex(out, 66));
    // Bytes after the SEQUENCE are ignored (callers pass fixed-size buffers).
    Bytes padded = der;
    // The 63 added zeros are passed as part of the input length, yet the result is the same as for
    // the bare signature.
    padded.resize(72, 0);
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxDerDecodeEccSignature(padded.data(), 72, out, &len));
    EXPECT_EQ("FF01", hex(out, len));
}

TEST(DerSignature, InPlace) {
    // Larger than the 64 raw bytes because the DER form grows in the same buffer. Here r starts
    // with F0 and s with D0, so both take an extra zero and the encoding is 2 + 35 + 35 = 72
    // bytes.
    Bytes buf(80);
    for (int i = 0; i < 64; ++i) buf[i] = static_cast<uint8_t>(0xF0 - i);
    // Saved before the encoder overwrites its own input; both comparisons below need the original
    // bytes.
    const Bytes raw(buf.begin(), buf.begin() + 64);
    uint32_t len = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(KX_OK, KxDerEncodeEccSignature(buf.data(), 64, buf.data(), &len));
    EXPECT_EQ(hex(encode_sig(raw)), hex(buf.data(), len));
    const uint32_t derLen = len;
    len = static_cast<uint32_t>(buf.size());
    // The way back also shares one buffer, with the output starting where the DER is still being
    // read.
    ASSERT_EQ(KX_OK, KxDerDecodeSm2Signature(buf.data(), derLen, buf.data(), &len));
    EXPECT_EQ(hex(raw), hex(buf.data(), 64));
}

// Byte-for-byte agreement with OpenSSL's ECDSA_SIG both ways, for values with
// leading zero bytes, top bits set and the widths of every curve.
TEST(DerSignature, MatchesOpenSsl) {
    kxt::Rng rng;
    // For the last width the SEQUENCE content passes 127 bytes when both values are near full
    // length, so the longer length form is exercised too.
    for (uint32_t half : {24u, 28u, 32u, 48u, 66u}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(half);
            Bytes raw = rng.bytes(2 * half);
            // Ten rounds of each shape: r with its top bit set, leading zeros in both halves, s
            // with its top bit set, and an r that has just its last byte left.
            switch (round % 4) {
                case 0:
                    raw[0] |= 0x80;
                    break;
                case 1:
                    raw[0] = 0;
                    raw[half] = 0;
                    raw[half + 1] = 0;
                    break;
                case 2:
                    raw[half] |= 0x80;
                    break;
                default:
                    std::memset(raw.data(), 0, half - 1);
                    break;
            }
            kx::ossl::EcdsaSig sig(ECDSA_SIG_new());
            BIGNUM* r = BN_bin2bn(raw.data(), static_cast<int>(half), nullptr);
            BIGNUM* s = BN_bin2bn(raw.data() + half, static_cast<int>(half), nullptr);
            // On success the signature object takes over r and s, so they are not freed
            // separately.
            ASSERT_EQ(1, ECDSA_SIG_set0(sig.get(), r, s));
            unsigned char* ref = nullptr;
            // With ref null, OpenSSL allocates the output itself. The bytes are copied into
            // expected and the allocation is then released with OPENSSL_free.
            const int refLen = i2d_ECDSA_SIG(sig.get(), &ref);
            ASSERT_GT(refLen, 0);
            const Bytes expected(ref, ref + refLen);
            OPENSSL_free(ref);

            const Bytes ours = encode_sig(raw);
            EXPECT_EQ(hex(expected), hex(ours));

            // Room for the widest case, two halves of 66 bytes.
            uint8_t back[132];
            uint32_t len = sizeof back;
            ASSERT_EQ(KX_OK, KxDerDecodeEccSignatureEx(
                                 expected.data(), static_cast<uint32_t>(expected.size()), half, back, &len));
            EXPECT_EQ(hex(raw), hex(back, len));

            // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one.
            const unsigned char* p = ours.data();
            kx::ossl::EcdsaSig parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(ours.size())));
            ASSERT_NE(nullptr, parsed);
            uint8_t rs[132];
            // Padded to the half width, because a BIGNUM does not keep the leading zeros that raw
            // may have.
            BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), rs, static_cast<int>(half));
            BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), rs + half, static_cast<int>(half));
            EXPECT_EQ(hex(raw), hex(rs, 2 * half));
        }
    }
}

}  // namespace
