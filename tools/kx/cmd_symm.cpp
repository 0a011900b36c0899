// Block and stream ciphers: `kx enc`, `kx mac`, and their self-tests.
#include <kxcommon.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

// One row ties a command-line name to the library's cipher id and mode. run_enc takes the key and
// block sizes from KxSymmGetInfo by that id, so the table does not repeat them.
struct CipherName {
    const char* name;  // as OpenSSL spells it
    uint32_t id;
    uint32_t mode;  // KX_SYMM_MODE_ECB or KX_SYMM_MODE_CBC
};

// Names with and without "-ecb" can share an id and mode, as des-ede and des-ede-ecb do. RC4 has
// no blocks, but its row says ECB so that run_enc does not demand an IV for it.
constexpr CipherName kCiphers[] = {
    {"des-ecb", KX_SYMM_DES, KX_SYMM_MODE_ECB},
    {"des-cbc", KX_SYMM_DES, KX_SYMM_MODE_CBC},
    {"des-ede", KX_SYMM_3DES_2KEY, KX_SYMM_MODE_ECB},
    {"des-ede-ecb", KX_SYMM_3DES_2KEY, KX_SYMM_MODE_ECB},
    {"des-ede-cbc", KX_SYMM_3DES_2KEY, KX_SYMM_MODE_CBC},
    {"des-ede3", KX_SYMM_3DES_3KEY, KX_SYMM_MODE_ECB},
    {"des-ede3-ecb", KX_SYMM_3DES_3KEY, KX_SYMM_MODE_ECB},
    {"des-ede3-cbc", KX_SYMM_3DES_3KEY, KX_SYMM_MODE_CBC},
    {"aes-128-ecb", KX_SYMM_AES128, KX_SYMM_MODE_ECB},
    {"aes-128-cbc", KX_SYMM_AES128, KX_SYMM_MODE_CBC},
    {"aes-192-ecb", KX_SYMM_AES192, KX_SYMM_MODE_ECB},
    {"aes-192-cbc", KX_SYMM_AES192, KX_SYMM_MODE_CBC},
    {"aes-256-ecb", KX_SYMM_AES256, KX_SYMM_MODE_ECB},
    {"aes-256-cbc", KX_SYMM_AES256, KX_SYMM_MODE_CBC},
    {"sm4-ecb", KX_SYMM_SM4, KX_SYMM_MODE_ECB},
    {"sm4-cbc", KX_SYMM_SM4, KX_SYMM_MODE_CBC},
    {"rc2-ecb", KX_SYMM_RC2_128, KX_SYMM_MODE_ECB},
    {"rc2-cbc", KX_SYMM_RC2_128, KX_SYMM_MODE_CBC},
    {"rc2-64-cbc", KX_SYMM_RC2_64, KX_SYMM_MODE_CBC},
    {"rc2-40-cbc", KX_SYMM_RC2_40, KX_SYMM_MODE_CBC},
    {"rc4", KX_SYMM_RC4, KX_SYMM_MODE_ECB},
};

// The MAC takes the cipher without a mode.
struct MacName {
    // The field has to be called name, as in CipherName, because find_named reads it from either
    // table.
    const char* name;
    uint32_t id;
};

constexpr MacName kMacCiphers[] = {
    {"des", KX_SYMM_DES},        {"des-ede", KX_SYMM_3DES_2KEY}, {"des-ede3", KX_SYMM_3DES_3KEY},
    {"aes-128", KX_SYMM_AES128}, {"aes-192", KX_SYMM_AES192},    {"aes-256", KX_SYMM_AES256},
    {"sm4", KX_SYMM_SM4},        {"rc2", KX_SYMM_RC2_128},       {"rc2-64", KX_SYMM_RC2_64},
    {"rc2-40", KX_SYMM_RC2_40},
};

// The array length N is deduced from the table, so rows can be added without touching a count. The
// result points into the table, which lives as long as the program, or is null when no row
// matches; the comparison is case-sensitive.
template <class T, size_t N>
const T* find_named(const T (&table)[N], const std::string& name) {
    for (const T& x : table)
        if (name == x.name) return &x;
    return nullptr;
}

// A hex option of exactly `size` bytes.
std::optional<SecretBytes> hex_option(const Options& o, const char* opt, uint32_t size, const char* what) {
    auto text = o.get(opt);
    if (!text) {
        fail(kExitUsage, std::string(what) + " missing (" + opt + " HEX)");
        return std::nullopt;
    }
    auto bytes = from_hex(*text);
    // The length must be exact, with no padding or cutting of short or long keys: aes-128 takes 16
    // bytes, so 32 hex digits.
    if (!bytes || bytes->size() != size) {
        fail(kExitUsage, std::string(what) + " must be " + std::to_string(size) + " bytes of hex");
        return std::nullopt;
    }
    return SecretBytes(std::move(*bytes));
}

using CipherCtx = kx::Holder<KX_SYMM_CTX, KxSymmCipherRelease>;

// RC4 restarts its keystream at every call, so it runs over the whole input
// in one call.
int enc_rc4(const Bytes& key, const std::string& inPath, Output& out) {
    // Encryption and decryption both come here and -d makes no difference, because XOR with the
    // same keystream undoes itself.
    auto data = read_all(inPath);
    if (!data) return kExitFailed;
    // The library takes a 32-bit length. The input cannot be split to get round this limit, since
    // a second call would reuse the start of the keystream.
    if (data->size() > UINT32_MAX) return fail(kExitFailed, "input too large for rc4");
    // With no input the cipher call is skipped, and an empty output is still written and closed.
    // Otherwise the data is encrypted in place.
    if (!data->empty()) {
        uint32_t len = static_cast<uint32_t>(data->size());
        const uint32_t rc = KxSymmEncEcb(KX_SYMM_RC4, key.data(), data->data(), len, data->data(), &len);
        if (rc != KX_OK) return fail_rc("rc4", rc);
    }
    return out.write(data->data(), data->size()) && out.close() ? 0 : kExitFailed;
}

// Every argument is checked before the output is opened, so a usage error does not touch an
// existing file. After that, chunks run through one library context, and the final call deals with
// the last block.
int run_enc(const Args& args) {
    auto o = parse_options(args, {"-c", "-k", "-iv", "-in", "-out"}, {"-d", "-nopad"});
    if (!o) return kExitUsage;
    const std::string name = o->get("-c").value_or("");
    const CipherName* c = find_named(kCiphers, name);
    if (c == nullptr) return fail(kExitUsage, "unknown cipher '" + name + "' (-c)");
    uint32_t block = 0, keySize = 0;
    KxSymmGetInfo(c->id, &block, &keySize);
    auto key = hex_option(*o, "-k", keySize, "key");
    if (!key) return kExitUsage;
    Bytes iv;
    // An IV is read only for CBC. Otherwise iv stays empty, and the set-up call below receives a
    // null pointer and length 0.
    if (c->mode == KX_SYMM_MODE_CBC) {
        auto v = hex_option(*o, "-iv", block, "iv");
        if (!v) return kExitUsage;
        iv = *v;
    }
    const auto inPath = input_path(*o);
    if (!inPath) return kExitUsage;
    const bool encrypt = !o->has("-d");

    // Whatever fails below leaves no output file: with padding, the library
    // holds the last block back until the final call has checked it.
    Output out;
    if (!out.open(o->get("-out").value_or("-"))) return kExitFailed;
    // RC4 leaves here, before any context is made, since it cannot be fed in chunks.
    if (c->id == KX_SYMM_RC4) return enc_rc4(*key, *inPath, out);

    CipherCtx ctx;
    uint32_t rc =
        KxSymmCipherInit(0, c->id, block, key->data(), keySize, iv.empty() ? nullptr : iv.data(),
                         static_cast<uint32_t>(iv.size()), c->mode, o->has("-nopad") ? 0 : 1, ctx.out());
    if (rc != KX_OK) return fail_rc("cipher set-up", rc);
    Bytes buf;
    // The lambda assigns the outer rc, and buf is reused between chunks. Returning false stops the
    // reading, and the message has been given by then, so the caller only returns the exit status.
    const bool streamed = stream_input(*inPath, [&](const uint8_t* p, size_t n) {
        uint32_t len = 0;
        // The output length is asked for at each chunk because it differs from n: the context may
        // hold bytes over from the last chunk, or keep some back. With 16-byte blocks, a first
        // chunk of 5 bytes completes no block.
        rc = encrypt ? KxSymCipherEncryptGetOutLen(ctx.get(), &len, static_cast<uint32_t>(n), 0)
                     : KxSymCipherDecryptGetOutLen(ctx.get(), &len, static_cast<uint32_t>(n), 0);
        if (rc == KX_OK) {
            buf.resize(len);
            // On entry len is the room in buf, and on return the bytes produced. Only that many
            // are written below.
            rc = KxSymmCipherUpdate(ctx.get(), encrypt, buf.data(), &len, p, static_cast<uint32_t>(n));
        }
        if (rc != KX_OK) return refuse("cipher failed (" + code_text(rc) + ")");
        return out.write(buf.data(), len);
    });
    if (!streamed) return kExitFailed;

    // One block is enough room for the end of the data: when encrypting with padding, input that
    // ends on a block edge gains a whole block, and shorter tails are filled up to one.
    buf.assign(block, 0);
    uint32_t len = block;
    rc = KxSymmCipherFinal(ctx.get(), encrypt, buf.data(), &len);
    // The same library status has two meanings here. When encrypting or without padding it means
    // that the input length does not fit; when decrypting with padding it can also come from a
    // wrong key, hence the vaguer message.
    if (rc == KX_ERR_INVALID_LENGTH)
        return fail(kExitFailed,
                    encrypt || o->has("-nopad") ? "data not a multiple of the block size" : "bad decrypt");
    if (rc != KX_OK) return fail_rc("cipher", rc);
    // The close is part of the success condition, so an error that shows up only then still gives
    // a failing exit status.
    return out.write(buf.data(), len) && out.close() ? 0 : kExitFailed;
}

// KxSymmMac over a stream. The whole units chain by CBC under the chaining
// cipher (single DES for DES and two-key triple DES, which makes the retail
// MAC; the cipher itself otherwise); the last unit, padded with 0x80 and
// zeros, then goes through the cipher itself.
class StreamMac {
public:
    // The key is borrowed and must outlive the object, while the IV is copied into chain_ as the
    // first chaining value. For two-key triple DES, single DES uses the first 8 of the 16 key
    // bytes.
    StreamMac(uint32_t id, const uint8_t* key, const uint8_t* iv)
        : id_(id),
          chainId_(id == KX_SYMM_3DES_2KEY ? KX_SYMM_DES : id),
          unit_(block_of(id)),
          key_(key),
          chain_(iv, iv + unit_),
          units_(unit_) {}
    // Takes pieces of any size. When a piece completes no unit, the callback does not run and rc
    // stays KX_OK.
    uint32_t update(const uint8_t* p, size_t n) {
        total_ += n;
        uint32_t rc = KX_OK;
        units_.feed(p, n, [&](const uint8_t* q, size_t m) {
            scratch_.resize(m);
            uint32_t len = static_cast<uint32_t>(m);
            // The chaining value serves as the IV of this call, so splitting the data between
            // calls gives the same result as one long CBC run.
            rc = KxSymmEncCbc(chainId_, key_, chain_.data(), q, len, scratch_.data(), &len);
            // CBC needs just the last ciphertext block to go on, so the rest of scratch_ is
            // dropped. This requires m to be a non-zero multiple of unit_.
            chain_.assign(scratch_.end() - unit_, scratch_.end());
            return rc == KX_OK;
        });
        return rc;
    }
    // The 4-byte MAC; KX_ERR_INVALID_PARAMETER when no data came.
    uint32_t final(uint8_t* mac) {
        if (total_ == 0) return KX_ERR_INVALID_PARAMETER;
        const Bytes& tail = units_.rest();
        // XOR with the chaining value is the CBC step for the last unit, done by hand so that the
        // block call below can use another cipher. The zeros of the padding need no code, as XOR
        // with zero changes nothing.
        for (size_t i = 0; i < tail.size(); ++i) chain_[i] ^= tail[i];
        // The tail must be shorter than a unit for this index to exist. With 8-byte units, 31
        // bytes leave a tail of 7 and the mark goes to chain_[7]; 24 bytes leave none and it goes
        // to chain_[0], which adds a unit of padding alone.
        chain_[tail.size()] ^= 0x80;
        uint32_t len = unit_;
        // The block is encrypted in place, so chain_ no longer holds the chaining value
        // afterwards. Call final once, and make a new object for the next MAC.
        const uint32_t rc = KxSymmEncEcb(id_, key_, chain_.data(), unit_, chain_.data(), &len);
        if (rc == KX_OK) std::memcpy(mac, chain_.data(), 4);
        return rc;
    }

private:
    // Static because the constructor calls it while the members are still being set up.
    static uint32_t block_of(uint32_t id) {
        uint32_t block = 0;
        KxSymmGetInfo(id, &block, nullptr);
        return block;
    }
    // Members are initialized in the order of declaration, and chain_ and units_ are built from
    // unit_. These constants must therefore stay above them.
    const uint32_t id_, chainId_, unit_;
    const uint8_t* key_;
    Bytes chain_, scratch_;
    Blocks units_;
    // Counts bytes because an empty tail alone cannot tell no data at all from data that ended on
    // a unit edge.
    uint64_t total_ = 0;
};

// Unlike run_enc, this requires an IV for each cipher, as the MAC always chains. The result goes
// to standard output in hex, with no option for a file.
int run_mac(const Args& args) {
    auto o = parse_options(args, {"-c", "-k", "-iv", "-in"}, {});
    if (!o) return kExitUsage;
    const std::string name = o->get("-c").value_or("");
    const MacName* m = find_named(kMacCiphers, name);
    if (m == nullptr) return fail(kExitUsage, "unknown MAC cipher '" + name + "' (-c)");
    uint32_t block = 0, keySize = 0;
    KxSymmGetInfo(m->id, &block, &keySize);
    auto key = hex_option(*o, "-k", keySize, "key");
    if (!key) return kExitUsage;
    auto iv = hex_option(*o, "-iv", block, "iv");
    if (!iv) return kExitUsage;
    const auto inPath = input_path(*o);
    if (!inPath) return kExitUsage;
    // The object keeps pointing into key, which lives until the function returns.
    StreamMac mac(m->id, key->data(), iv->data());
    if (!stream_input(*inPath, [&](const uint8_t* p, size_t n) {
            const uint32_t rc = mac.update(p, n);
            return rc == KX_OK || refuse("MAC failed (" + code_text(rc) + ")");
        }))
        return kExitFailed;
    uint8_t value[4];
    const uint32_t rc = mac.final(value);
    // Empty input gets a message of its own, because the bare library code would not tell the user
    // what was wrong.
    if (rc == KX_ERR_INVALID_PARAMETER) return fail(kExitFailed, "the MAC needs at least 1 byte of data");
    if (rc != KX_OK) return fail_rc("MAC", rc);
    return write_all("-", to_hex(value, sizeof value) + "\n") ? 0 : kExitFailed;
}

// ---- self-tests ------------------------------------------------------------

// One-shot encryption of one known answer, and back.
bool kat(uint32_t id, bool cbc, const char* key, const char* iv, const char* pt, const char* ct) {
    const auto k = from_hex(key), p = from_hex(pt), c = from_hex(ct);
    const auto v = from_hex(iv);
    if (!k || !p || !c || !v) return false;
    // An IV that decodes to no bytes is passed as a null pointer.
    const void* ivp = v->empty() ? nullptr : v->data();
    // No padding is involved: the ciphertext must be as long as the plaintext, so vectors for
    // block ciphers have to be whole blocks.
    Bytes out(p->size());
    uint32_t len = static_cast<uint32_t>(out.size());
    const auto n = static_cast<uint32_t>(p->size());
    uint32_t rc = cbc ? KxSymmEncCbc(id, k->data(), ivp, p->data(), n, out.data(), &len)
                      : KxSymmEncEcb(id, k->data(), p->data(), n, out.data(), &len);
    if (rc != KX_OK || out != *c) return false;
    // Decrypts out into itself, so this also checks that the library can work in place. The len
    // from the encryption serves as the room available.
    rc = cbc ? KxSymmDecCbc(id, k->data(), ivp, out.data(), n, out.data(), &len)
             : KxSymmDecEcb(id, k->data(), out.data(), n, out.data(), &len);
    return rc == KX_OK && out == *p;
}

bool kat_des() {  // FIPS 81
    // Three blocks, so the second and third also check that chaining carries on from the block
    // before.
    return kat(KX_SYMM_DES, true, "0123456789abcdef", "1234567890abcdef",
               "4e6f77206973207468652074696d6520666f7220616c6c20",
               "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
}
bool kat_3des() {  // NIST SP 800-67
    return kat(KX_SYMM_3DES_3KEY, false, "0123456789abcdef23456789abcdef01456789abcdef0123", "",
               "5468652071756663", "a826fd8ce53b855f");
}
bool kat_aes128() {  // NIST SP 800-38A F.2.1
    // A single block checks the XOR with the IV but not the chaining after it; kat_context covers
    // two blocks.
    return kat(KX_SYMM_AES128, true, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
               "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d");
}
bool kat_aes192() {  // NIST SP 800-38A F.1.3
    return kat(KX_SYMM_AES192, false, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "",
               "6bc1bee22e409f96e93d7e117393172a", "bd334f1d6e45f25ff712a214571fa5cc");
}
bool kat_aes256() {  // NIST SP 800-38A F.2.5
    return kat(KX_SYMM_AES256, true, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
               "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
               "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
}
bool kat_sm4() {  // GB/T 32907 example 1
    return kat(KX_SYMM_SM4, false, "0123456789abcdeffedcba9876543210", "", "0123456789abcdeffedcba9876543210",
               "681edf34d206965e86b3e94f536e4246");
}
bool kat_rc2() {  // RFC 2268 (64 and 128 effective bits)
    return kat(KX_SYMM_RC2_64, false, "3000000000000000", "", "1000000000000001", "30649edf9be7d2c2") &&
           kat(KX_SYMM_RC2_128, false, "88bca90e90875a7f0f79c384627bafb2", "", "0000000000000000",
               "2269552ab0f85ca6");
}
bool kat_rc4() {  // RFC 6229
    // With a plaintext of zeros, the expected ciphertext is the keystream itself.
    return kat(KX_SYMM_RC4, false, "0102030405060708090a0b0c0d0e0f10", "", "00000000000000000000000000000000",
               "9ac7cc9a609d1ef7b2932899cde41b97");
}
bool kat_mac() {  // retail MAC (ISO/IEC 9797-1 algorithm 3, padding method 2)
    const auto key = from_hex("0123456789abcdeffedcba9876543210");
    const uint8_t iv[8] = {};
    const char* data = "Now is the time for all ";
    uint8_t mac[4];
    uint32_t len = sizeof mac;
    // The 24 bytes are exactly three DES units, so the padding forms a fourth one.
    return key && KxSymmMac(KX_SYMM_3DES_2KEY, key->data(), iv, data, 24, mac, &len) == KX_OK &&
           to_hex(mac, len) == "e9086230";
}
// The streamed MAC of `kx mac`, fed in uneven pieces, equals the one-shot one
// (data lengths ending inside a unit and on its edge).
bool kat_stream_mac() {
    uint8_t key[16], iv[16], data[80];
    // The cast keeps the low 8 bits: i = 79 gives 554, stored as 42. The key and IV are cut from
    // the same bytes, and DES uses just the first 8 of each.
    for (uint8_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(key, data + 3, sizeof key);
    std::memcpy(iv, data + 40, sizeof iv);
    for (uint32_t id : {KX_SYMM_3DES_2KEY, KX_SYMM_DES, KX_SYMM_AES128})
        for (uint32_t n : {1u, 24u, 31u, 80u}) {
            uint8_t one[4], streamed[4];
            uint32_t len = sizeof one;
            StreamMac mac(id, key, iv);
            // The pieces are 1, 4, 7, 10 bytes and so on, cut off at the end: 31 bytes go in as 1,
            // 4, 7, 10 and 9. They cross unit edges at changing offsets, which exercises the
            // carry-over between calls.
            for (uint32_t at = 0, step = 1; at < n; at += step, step += 3)
                if (mac.update(data + at, std::min(step, n - at)) != KX_OK) return false;
            if (KxSymmMac(id, key, iv, data, n, one, &len) != KX_OK || mac.final(streamed) != KX_OK ||
                std::memcmp(one, streamed, 4) != 0)
                return false;
        }
    return true;
}
bool kat_context() {  // SP 800-38A F.2.1 in pieces of 5, 20 and 7 bytes
    const auto key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const auto pt = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const auto ct = from_hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    CipherCtx ctx;
    if (!key || !iv || !pt || !ct ||
        KxSymmCipherInit(0, KX_SYMM_AES128, 16, key->data(), 16, iv->data(), 16, KX_SYMM_MODE_CBC, 0,
                         ctx.out()) != KX_OK)
        return false;
    Bytes all;
    size_t off = 0;
    for (uint32_t n : {5u, 20u, 7u}) {
        // A piece has at most 20 bytes and fewer than 16 can be waiting from before, so 32 bytes
        // hold the whole blocks any update returns.
        uint8_t out[32];
        uint32_t len = sizeof out;
        if (KxSymmCipherUpdate(ctx.get(), 1, out, &len, pt->data() + off, n) != KX_OK) return false;
        all.insert(all.end(), out, out + len);
        off += n;
    }
    uint32_t len = 0;
    // Padding is off and 5 + 20 + 7 makes two whole blocks, so the updates must have returned all
    // the output. The final call gets no buffer and must report length 0.
    return KxSymmCipherFinal(ctx.get(), 1, nullptr, &len) == KX_OK && len == 0 && all == *ct;
}

}  // namespace

KX_COMMAND(enc,
           "enc -c CIPHER -k HEXKEY [-iv HEXIV] [-d] [-nopad] [-in FILE | FILE] [-out FILE]   "
           "encrypt (-d: decrypt), PKCS#7-padded unless -nopad",
           run_enc);
KX_COMMAND(mac, "mac -c CIPHER -k HEXKEY -iv HEXIV [-in FILE | FILE]   4-byte CBC-MAC (des-ede: retail MAC)",
           run_mac);

// These tests read no files or options. symm_stream_mac runs the class behind the mac command, and
// symm_ctx follows the init, update and final sequence of run_enc for encryption without padding.
KX_SELFTEST(des, 40, "DES", kat_des);
KX_SELFTEST(tdes, 40, "3DES", kat_3des);
KX_SELFTEST(aes128, 40, "AES-128", kat_aes128);
KX_SELFTEST(aes192, 40, "AES-192", kat_aes192);
KX_SELFTEST(aes256, 40, "AES-256", kat_aes256);
KX_SELFTEST(sm4, 40, "SM4", kat_sm4);
KX_SELFTEST(rc2, 40, "RC2", kat_rc2);
KX_SELFTEST(rc4, 40, "RC4", kat_rc4);
KX_SELFTEST(symm_mac, 40, "retail MAC", kat_mac);
KX_SELFTEST(symm_stream_mac, 40, "streamed MAC", kat_stream_mac);
KX_SELFTEST(symm_ctx, 40, "cipher context", kat_context);

}  // namespace kxtool
