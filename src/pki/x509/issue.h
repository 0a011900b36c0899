// Issuing certificates: the construction KxCertConstruct and
// KxCertConstructEx share, with the moment of issue as a parameter.
#pragma once

#include <kxcommon/asym.h>

#include <cstdint>
#include <ctime>

#include "pki/der/codec.h"

namespace kx::x509 {

// A certificate for subjectKey with the Name DER subject, issued by the
// Name DER issuer and signed with ca, valid from `now` (seconds since 1970,
// UTC) for five years; the layout and length query of KxCertConstruct.
// Throws kx::Failure (and std::bad_alloc): run it inside kx::guarded.
uint32_t issue(const KX_ASYM_KEY& ca, der::Bytes issuer, const KX_ASYM_KEY& subjectKey, der::Bytes subject,
               uint32_t usage, std::time_t now, uint8_t* out, uint32_t* outLen);

}  // namespace kx::x509
