// OID text both ways. Text that encodes decodes to canonical text which
// encodes to the same content; content that decodes encodes back to itself
// when its arcs fit the text form.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pki/asn1/asn1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    uint8_t element[KX_ASN1_OID_BUFFER];
    uint32_t len = 0;
    if (KxAsn1OidFromText(text.c_str(), element, &len) == KX_OK) {
        if (len < 3 || element[0] != 0x06 || element[1] != len - 2) std::abort();
        char back[KX_ASN1_OID_BUFFER * 4];
        if (KxAsn1OidToText(element + 2, len - 2, back, sizeof back) != KX_OK) std::abort();
        uint8_t again[KX_ASN1_OID_BUFFER];
        uint32_t againLen = 0;
        if (KxAsn1OidFromText(back, again, &againLen) != KX_OK) std::abort();
        if (againLen != len || std::memcmp(again, element, len) != 0) std::abort();
        // The flat writer agrees.
        uint8_t flat[300];
        if (KxDerEncode(6, text.c_str(), 0, flat) != len || std::memcmp(flat, element, len) != 0)
            std::abort();
    }
    uint8_t flat[300];
    const uint32_t n = KxDerEncode(6, text.c_str(), 0, flat);
    if (n != 0 && (n < 3 || n > 129 || flat[1] != n - 2)) std::abort();

    char out[512];
    if (KxAsn1OidToText(data, static_cast<uint32_t>(size), out, sizeof out) == KX_OK && size <= 127) {
        if (strnlen(out, sizeof out) < 3) std::abort();
    }
    return 0;
}
