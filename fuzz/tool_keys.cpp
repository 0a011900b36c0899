// The kx tool's key reader over a key file's bytes: PEM blocks (labels,
// headers, Base64), DER told apart by its shape, the key record and SM2 hex
// fields. No password is given, so an encrypted key is refused before any
// key derivation. A key read is written again as DER (private or public, as
// it was read) and that DER is read back.
#include <cstdlib>

#include "tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    const kxtool::Bytes in(data, data + size);
    const kxtool::SecretText noPassword;
    kxtool::Key key;
    if (!kxtool::parse_key(in, noPassword, key).empty()) return 0;
    const auto der = kxtool::encode_key(key.rec.key, !key.hasPrivate, kxtool::KeyFormat::kDer);
    if (!der) return 0;  // a key record that holds no usable key
    kxtool::Key again;
    if (!kxtool::parse_key(*der, noPassword, again).empty() || again.hasPrivate != key.hasPrivate)
        std::abort();
    return 0;
}
