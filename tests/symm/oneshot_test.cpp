// The registry, the one-shot operations' argument rules and quirks, the MAC
// and the host cipher hook.
#include <cstring>

#include "symm_util.h"

namespace {

using kxt::Bytes;

// A block size of 1 marks the RC4 identifiers as stream ciphers. Key sizes are in bytes, so the
// two-key triple DES row expects 16, two 8-byte DES keys.
TEST(SymmRegistry, SizesOfEveryIdentifier) {
    struct Row {
        uint32_t id, block, key;
    };
    const Row rows[] = {
        {KX_SYMM_DES, 8, 8},      {KX_SYMM_3DES_2KEY, 8, 16}, {KX_SYMM_3DES_3KEY, 8, 24},
        {KX_SYMM_AES128, 16, 16}, {KX_SYMM_AES192, 16, 24},   {KX_SYMM_AES256, 16, 32},
        {KX_SYMM_EXT1, 16, 16},   {KX_SYMM_EXT2, 16, 16},     {KX_SYMM_SM4, 16, 16},
        {KX_SYMM_RC4, 1, 16},     {KX_SYMM_RC4_40, 1, 5},     {KX_SYMM_RC2_128, 8, 16},
        {KX_SYMM_RC2_64, 8, 8},   {KX_SYMM_RC2_40, 8, 5},
    };
    for (const Row& r : rows) {
        // Both start at 0, a value no row expects, so a call that reports success without writing
        // its outputs fails here.
        uint32_t block = 0, key = 0;
        EXPECT_EQ(KX_OK, KxSymmGetInfo(r.id, &block, &key)) << r.id;
        EXPECT_EQ(r.block, block) << r.id;
        EXPECT_EQ(r.key, key) << r.id;
        // Both outputs are optional. With both null the call just tells whether the identifier is
        // known.
        EXPECT_EQ(KX_OK, KxSymmGetInfo(r.id, nullptr, nullptr));
    }
    for (uint32_t bad : {0u, 0x40u, 0x80u, 0x3u, 0x10000u, 0xFFFFFFFFu}) {
        // 77 is no cipher's block size. Finding it unchanged shows that a failed lookup leaves the
        // caller's variable alone.
        uint32_t block = 77;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmGetInfo(bad, &block, nullptr)) << bad;
        EXPECT_EQ(77u, block);
    }
}

// Runs every case through all four one-shot operations, which must agree on the result code. A row
// departs from a good call in a single respect, so its code can be traced to that argument.
TEST(SymmOneShot, ArgumentChecksInOrder) {
    uint8_t key[32] = {}, in[64] = {}, out[64];
    struct Case {
        const char* name;
        uint32_t id;
        const void* key;
        const void* in;
        uint32_t len;
        bool nullLen;
        uint32_t rc;
    };
    // Zero length is a parameter error and not a length error, although 0 is a multiple of any
    // block size. The length errors come from a remainder: 7 bytes leave 7 over in DES's 8-byte
    // blocks, and 24 bytes leave 8 over in AES's 16-byte blocks.
    const Case cases[] = {
        {"unknown identifier", 0x40, key, in, 8, false, KX_ERR_INVALID_PARAMETER},
        {"null key", KX_SYMM_DES, nullptr, in, 8, false, KX_ERR_INVALID_PARAMETER},
        {"null input", KX_SYMM_DES, key, nullptr, 8, false, KX_ERR_INVALID_PARAMETER},
        {"null length", KX_SYMM_DES, key, in, 8, true, KX_ERR_INVALID_PARAMETER},
        {"zero length", KX_SYMM_DES, key, in, 0, false, KX_ERR_INVALID_PARAMETER},
        {"DES, 7 bytes", KX_SYMM_DES, key, in, 7, false, KX_ERR_INVALID_LENGTH},
        {"AES, 24 bytes", KX_SYMM_AES128, key, in, 24, false, KX_ERR_INVALID_LENGTH},
        {"RC4, any length", KX_SYMM_RC4, key, in, 7, false, KX_OK},
        {"RC4_40 operation", KX_SYMM_RC4_40, key, in, 8, false, KX_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int op = 0; op < 4; ++op) {
            // The call writes the length back, so it is set again for each operation. 64 bytes
            // exceed every input in the table, which keeps a short buffer from hiding the error
            // under test.
            uint32_t len = sizeof out;
            uint32_t* lp = c.nullLen ? nullptr : &len;
            // The CBC calls pass a null IV on purpose: RC4 refuses CBC with an IV, and its row
            // expects KX_OK from all four operations.
            uint32_t rc = op == 0   ? KxSymmEncEcb(c.id, c.key, c.in, c.len, out, lp)
                          : op == 1 ? KxSymmDecEcb(c.id, c.key, c.in, c.len, out, lp)
                          : op == 2 ? KxSymmEncCbc(c.id, c.key, nullptr, c.in, c.len, out, lp)
                                    : KxSymmDecCbc(c.id, c.key, nullptr, c.in, c.len, out, lp);
            EXPECT_EQ(c.rc, rc) << "operation " << op;
        }
    }
}

// The length argument works both ways: on entry it is the capacity of the output buffer, on return
// the number of bytes needed or written. With a null output the entry value does not count, so a
// query may start from any number.
TEST(SymmOneShot, LengthQueryAndShortBuffer) {
    uint8_t key[16] = {}, in[32] = {1}, out[32];
    std::memset(out, 0xEE, sizeof out);
    uint32_t len = 0xDEAD;
    EXPECT_EQ(KX_OK, KxSymmEncCbc(KX_SYMM_AES128, key, nullptr, in, 32, nullptr, &len));
    EXPECT_EQ(32u, len);
    // One byte short of the 32 needed. The error still reports the full size, so a caller can
    // allocate and retry, and the 0xEE fill shows that the first output byte was not touched.
    len = 31;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmEncCbc(KX_SYMM_AES128, key, nullptr, in, 32, out, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(0xEE, out[0]);
    // KX_SYMM_RC4_40 and an unregistered host cipher still answer a query.
    len = 0;
    // len enters as 0, which as a capacity would be too small for 5 bytes; success shows that a
    // query does not read it that way.
    EXPECT_EQ(KX_OK, KxSymmEncEcb(KX_SYMM_RC4_40, key, in, 5, nullptr, &len));
    EXPECT_EQ(5u, len);
    len = 0;
    EXPECT_EQ(KX_OK, KxSymmEncEcb(KX_SYMM_EXT1, key, in, 32, nullptr, &len));
    EXPECT_EQ(32u, len);
}

TEST(SymmOneShot, NullIvIsZeroIvAndCallerIvIsNotWritten) {
    kxt::Rng rng;
    for (uint32_t id : {KX_SYMM_DES, KX_SYMM_3DES_3KEY, KX_SYMM_AES256, KX_SYMM_SM4, KX_SYMM_RC2_40}) {
        uint32_t block = 0, keyLen = 0;
        // Taking the sizes from the registry lets one loop serve 8-byte and 16-byte blocks. Four
        // blocks of plaintext make the chaining matter beyond the first block.
        ASSERT_EQ(KX_OK, KxSymmGetInfo(id, &block, &keyLen));
        const Bytes key = rng.bytes(keyLen), pt = rng.bytes(4 * block), zero(block, 0);
        EXPECT_EQ(symmt::kx_crypt(id, true, true, key, nullptr, pt),
                  symmt::kx_crypt(id, true, true, key, &zero, pt));
        // CBC replaces its chaining value after every block. The copy, compared after an
        // encryption and a decryption, shows that this happens outside the caller's buffer.
        const Bytes iv = rng.bytes(block), ivCopy = iv;
        const Bytes ct = symmt::kx_crypt(id, true, true, key, &iv, pt);
        EXPECT_EQ(pt, symmt::kx_crypt(id, true, false, key, &iv, ct));
        EXPECT_EQ(ivCopy, iv);
    }
}

// Triple DES encrypts, decrypts and encrypts again. With equal keys the middle step undoes the
// first, so E(D(E(x))) is just E(x), and old single DES data stays readable through the triple DES
// identifiers.
TEST(SymmOneShot, TwoKeyTripleDesWithEqualHalvesIsDes) {
    kxt::Rng rng;
    const Bytes k1 = rng.bytes(8), pt = rng.bytes(40), iv = rng.bytes(8);
    Bytes k12 = k1;
    k12.insert(k12.end(), k1.begin(), k1.end());
    Bytes k111 = k12;
    k111.insert(k111.end(), k1.begin(), k1.end());
    for (bool cbc : {false, true}) {
        const Bytes des = symmt::kx_crypt(KX_SYMM_DES, cbc, true, k1, &iv, pt);
        EXPECT_EQ(des, symmt::kx_crypt(KX_SYMM_3DES_2KEY, cbc, true, k12, &iv, pt));
        EXPECT_EQ(des, symmt::kx_crypt(KX_SYMM_3DES_3KEY, cbc, true, k111, &iv, pt));
    }
    // Parity bits are ignored.
    Bytes flipped = k1;
    // The lowest bit of each DES key byte is parity and does not enter the key schedule, so
    // flipping it in all 8 bytes must give the same ciphertext.
    for (auto& b : flipped) b ^= 1;
    EXPECT_EQ(symmt::kx_crypt(KX_SYMM_DES, false, true, k1, nullptr, pt),
              symmt::kx_crypt(KX_SYMM_DES, false, true, flipped, nullptr, pt));
}

TEST(SymmOneShot, Rc4Quirks) {
    kxt::Rng rng;
    const Bytes key = rng.bytes(16), pt = rng.bytes(37), iv = rng.bytes(16);
    // A fresh schedule per call: encrypting twice restores the plaintext,
    // and every operation and mode is the same XOR.
    const Bytes ct = symmt::kx_crypt(KX_SYMM_RC4, false, true, key, nullptr, pt);
    // Without this check a cipher that merely copied its input would pass the four comparisons
    // below.
    EXPECT_NE(pt, ct);
    EXPECT_EQ(pt, symmt::kx_crypt(KX_SYMM_RC4, false, true, key, nullptr, ct));
    EXPECT_EQ(ct, symmt::kx_crypt(KX_SYMM_RC4, false, false, key, nullptr, pt));
    EXPECT_EQ(ct, symmt::kx_crypt(KX_SYMM_RC4, true, true, key, nullptr, pt));
    EXPECT_EQ(ct, symmt::kx_crypt(KX_SYMM_RC4, true, false, key, nullptr, pt));
    uint8_t out[64];
    uint32_t len = sizeof out;
    // A non-null IV is what makes CBC fail here: the same key and 37 bytes work above with a null
    // IV, and the buffer has room for 64.
    EXPECT_EQ(0xFFFFFFFFu, KxSymmEncCbc(KX_SYMM_RC4, key.data(), iv.data(), pt.data(), 37, out, &len));
    len = sizeof out;
    EXPECT_EQ(0xFFFFFFFFu, KxSymmDecCbc(KX_SYMM_RC4, key.data(), iv.data(), pt.data(), 37, out, &len));
}

// ---- MAC ------------------------------------------------------------------

TEST(SymmMac, ArgumentsAndLength) {
    uint8_t key[32] = {}, iv[16] = {}, data[16] = {}, mac[4];
    uint32_t len = 4;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(0x40, key, iv, data, 8, mac, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, nullptr, iv, data, 8, mac, &len));
    // Unlike one-shot CBC, where a null IV means a zero IV, the MAC insists on one.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, key, nullptr, data, 8, mac, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, key, iv, nullptr, 8, mac, &len));
    // An empty message is refused, not padded to a unit of its own.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, key, iv, data, 0, mac, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, key, iv, data, 8, mac, nullptr));
    // A null macOut is an error, not a length query.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmMac(KX_SYMM_DES, key, iv, data, 8, nullptr, &len));
    // One byte short of the 4-byte MAC: as with the one-shot operations, the needed size comes
    // back along with the error.
    len = 3;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmMac(KX_SYMM_DES, key, iv, data, 8, mac, &len));
    EXPECT_EQ(4u, len);
    // len claims 100 bytes while mac holds 4, so the call must write 4 bytes and no more, and
    // lower len to match.
    len = 100;
    EXPECT_EQ(KX_OK, KxSymmMac(KX_SYMM_DES, key, iv, data, 8, mac, &len));
    EXPECT_EQ(4u, len);
}

TEST(SymmMac, PaddingUnitsAndStreamIdentifiers) {
    kxt::Rng rng;
    const Bytes key = rng.bytes(16), iv = rng.bytes(16), data = rng.bytes(20);
    // Returns the library's MAC over the first n bytes of data. The test rebuilds the same value
    // from one-shot CBC: pad the data, encrypt it, take the first 4 bytes of the last block.
    auto mac = [&](uint32_t id, size_t n) {
        uint8_t m[4];
        uint32_t len = 4;
        EXPECT_EQ(KX_OK,
                  KxSymmMac(id, key.data(), iv.data(), data.data(), static_cast<uint32_t>(n), m, &len));
        return Bytes(m, m + 4);
    };
    // DES over 8 bytes: two units, the data then 80 00 .. 00.
    const Bytes k8(key.begin(), key.begin() + 8), iv8(iv.begin(), iv.begin() + 8);
    // Padding is added even when the data already fills its units: 8 bytes grow to 9 with the
    // 0x80, then to 16 with seven zeros. The last block is then bytes 8 to 15 of the ciphertext,
    // and the MAC is bytes 8 to 11.
    Bytes two(data.begin(), data.begin() + 8);
    two.push_back(0x80);
    two.resize(16, 0);
    Bytes c = symmt::kx_crypt(KX_SYMM_DES, true, true, k8, &iv8, two);
    EXPECT_EQ(Bytes(c.end() - 8, c.end() - 4), mac(KX_SYMM_DES, 8));
    // Over 3 bytes: a single unit.
    Bytes one(data.begin(), data.begin() + 3);
    // 3 data bytes, the 0x80 and four zeros fill one 8-byte unit, so the first block is also the
    // last.
    one.push_back(0x80);
    one.resize(8, 0);
    c = symmt::kx_crypt(KX_SYMM_DES, true, true, k8, &iv8, one);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), mac(KX_SYMM_DES, 3));
    // AES128: the first 4 bytes of the last CBC block of the padded data.
    Bytes padded = symmt::pad_method2(Bytes(data.begin(), data.begin() + 16), 16);
    c = symmt::kx_crypt(KX_SYMM_AES128, true, true, key, &iv, padded);
    EXPECT_EQ(Bytes(c.end() - 16, c.end() - 12), mac(KX_SYMM_AES128, 16));

    // The stream identifiers use 16-byte units: RC4 fails as soon as there
    // is a whole unit to chain (CBC with an IV), RC4_40 always.
    uint8_t m[4];
    uint32_t len = 4;
    // 15 bytes and the 0x80 make exactly one final unit with nothing to chain before it. One byte
    // more gives a whole unit of data ahead of the padding, and that goes through CBC with the IV,
    // which RC4 refuses.
    EXPECT_EQ(KX_OK, KxSymmMac(KX_SYMM_RC4, key.data(), iv.data(), data.data(), 15, m, &len));
    EXPECT_EQ(0xFFFFFFFFu, KxSymmMac(KX_SYMM_RC4, key.data(), iv.data(), data.data(), 16, m, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxSymmMac(KX_SYMM_RC4_40, key.data(), iv.data(), data.data(), 3, m, &len));
}

// ---- Host cipher hook ------------------------------------------------------

struct Seen {
    // Counts the calls since the last reset, while the other fields describe the latest call
    // alone.
    int calls = 0;
    // capacity is the value of *outputLen on entry to the callback.
    uint32_t id = 0, cbc = 0, encrypt = 0, inputLen = 0, capacity = 0;
    const uint8_t *key = nullptr, *iv = nullptr, *input = nullptr;
    uint8_t* output = nullptr;
};
// The callback has no context argument, so what it records and what it is told to answer pass
// through globals.
Seen g_seen;
uint32_t g_reportLen = 0;  // 0: report inputLen
uint32_t g_returnCode = KX_OK;

// A stand-in host cipher: XOR with the first key byte, then reports what it
// was told to.
uint32_t host_cipher(uint32_t id, uint32_t cbc, uint32_t encrypt, const uint8_t* key, const uint8_t* iv,
                     const uint8_t* input, uint32_t inputLen, uint8_t* output, uint32_t* outputLen) {
    // The values follow the order of Seen's fields. *outputLen must be read here, while it still
    // holds the capacity, because the line after the loop overwrites it. The old call count is
    // carried over.
    g_seen = {g_seen.calls + 1, id, cbc, encrypt, inputLen, *outputLen, key, iv, input, output};
    for (uint32_t i = 0; i < inputLen; ++i) output[i] = input[i] ^ key[0];
    *outputLen = g_reportLen != 0 ? g_reportLen : inputLen;
    // Even when this is an error code, the output and its length have been written by now.
    return g_returnCode;
}

// Registrations and the globals outlive a test. Each test therefore starts from reset globals, and
// TearDown unregisters both identifiers; otherwise RegistrationRules, which first expects EXT1 to
// be unsupported, would depend on the order of the tests.
class SymmExtern : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        KxSymmSetExternImpl(KX_SYMM_EXT1, 0, nullptr);
        KxSymmSetExternImpl(KX_SYMM_EXT2, 0, nullptr);
        reset();
    }
    static void reset() {
        g_seen = {};
        g_reportLen = 0;
        g_returnCode = KX_OK;
    }
    // The first bytes are non-zero so that the XOR shows: 7 ^ 0x5A gives 0x5D in out[0].
    uint8_t key[16] = {0x5A};
    uint8_t iv[16] = {1, 2, 3};
    uint8_t in[48] = {7};
    uint8_t out[64] = {};
};

TEST_F(SymmExtern, RegistrationRules) {
    // A built-in cipher cannot be replaced by a host one, and an identifier outside the registry
    // cannot be added this way.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmSetExternImpl(KX_SYMM_AES128, 1, host_cipher));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxSymmSetExternImpl(0x300, 1, host_cipher));
    uint32_t len = sizeof out;
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmEncEcb(KX_SYMM_EXT1, key, in, 32, out, &len));
    // Registering EXT2 leaves EXT1 unusable.
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT2, KX_SYMM_EXTERN_CBC, host_cipher));
    len = sizeof out;
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmEncEcb(KX_SYMM_EXT1, key, in, 32, out, &len));
    // The count shows that the refusals came from the library and not from the callback.
    EXPECT_EQ(0, g_seen.calls);
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxSymmEncCbc(KX_SYMM_EXT2, key, iv, in, 32, out, &len));
    EXPECT_EQ(1, g_seen.calls);
    // Flags 0: ECB reaches the callback, CBC does not.
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, 0, host_cipher));
    len = sizeof out;
    EXPECT_EQ(KX_OK, KxSymmDecEcb(KX_SYMM_EXT1, key, in, 32, out, &len));
    EXPECT_EQ(2, g_seen.calls);
    len = sizeof out;
    // The count stays at 2 after this: the missing CBC flag is noticed before the callback is
    // entered.
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmEncCbc(KX_SYMM_EXT1, key, iv, in, 32, out, &len));
    EXPECT_EQ(2, g_seen.calls);
    // Removing it makes the identifier unsupported again.
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, 0, nullptr));
    len = sizeof out;
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmDecEcb(KX_SYMM_EXT1, key, in, 32, out, &len));
}

TEST_F(SymmExtern, CallbackSeesTheCallersArguments) {
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, KX_SYMM_EXTERN_CBC, host_cipher));
    struct Case {
        int op;  // 0 EncEcb, 1 DecEcb, 2 EncCbc, 3 DecCbc
        const uint8_t* iv;
        uint32_t cbc, encrypt;
    };
    // The last case is CBC without an IV. The callback must receive the null itself, not a zero IV
    // put in its place, so a host cipher has to handle it.
    const Case cases[] = {
        {0, nullptr, 0, 1}, {1, nullptr, 0, 0}, {2, iv, 1, 1}, {3, iv, 1, 0}, {2, nullptr, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // 40 differs from the 32 bytes of input, so a mix-up of capacity and input length would
        // show. It must also come back as 32.
        uint32_t len = 40;
        const uint32_t rc = c.op == 0   ? KxSymmEncEcb(KX_SYMM_EXT1, key, in, 32, out, &len)
                            : c.op == 1 ? KxSymmDecEcb(KX_SYMM_EXT1, key, in, 32, out, &len)
                            : c.op == 2 ? KxSymmEncCbc(KX_SYMM_EXT1, key, c.iv, in, 32, out, &len)
                                        : KxSymmDecCbc(KX_SYMM_EXT1, key, c.iv, in, 32, out, &len);
        EXPECT_EQ(KX_OK, rc);
        EXPECT_EQ(KX_SYMM_EXT1, g_seen.id);
        EXPECT_EQ(c.cbc, g_seen.cbc);
        EXPECT_EQ(c.encrypt, g_seen.encrypt);
        // These compare addresses, not contents: the callback has to work on the caller's own
        // buffers and not on copies.
        EXPECT_EQ(key, g_seen.key);
        EXPECT_EQ(c.iv, g_seen.iv);  // exactly as passed: null in ECB
        EXPECT_EQ(in, g_seen.input);
        EXPECT_EQ(32u, g_seen.inputLen);
        EXPECT_EQ(out, g_seen.output);
        EXPECT_EQ(40u, g_seen.capacity);
        EXPECT_EQ(32u, len);
        EXPECT_EQ(in[0] ^ key[0], out[0]);
    }
}

TEST_F(SymmExtern, ResultCodeAndLengthAreHonoured) {
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT2, 0, host_cipher));
    uint32_t len = 48;
    // The callback reports half of the 32 input bytes, and the caller must be given that 16, not
    // the input length.
    g_reportLen = 16;
    EXPECT_EQ(KX_OK, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 32, out, &len));
    EXPECT_EQ(16u, len);
    // The callback's own error code has to reach the caller unchanged.
    g_returnCode = KX_ERR_VERIFY_FAILED;
    g_reportLen = 0;
    len = 48;
    EXPECT_EQ(KX_ERR_VERIFY_FAILED, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 32, out, &len));
    // A callback claiming more than the buffer's capacity is not believed.
    g_returnCode = KX_OK;
    // One more than the capacity of 48 passed in. out itself has 64 bytes, so the false claim
    // stays harmless to the test.
    g_reportLen = 49;
    len = 48;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 32, out, &len));
    // Checks come first: the callback never sees a bad call or a query.
    const int before = g_seen.calls;
    len = 48;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 24, out, &len));
    len = 31;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 32, out, &len));
    EXPECT_EQ(KX_OK, KxSymmEncEcb(KX_SYMM_EXT2, key, in, 32, nullptr, &len));
    EXPECT_EQ(before, g_seen.calls);
}

TEST_F(SymmExtern, MacChainsThroughTheHostCipher) {
    // Registered without the CBC flag, so the result depends on whether the MAC needs chaining: 5
    // bytes pad to a single 16-byte unit and succeed, while 16 bytes fill a unit before the
    // padding and fail.
    ASSERT_EQ(KX_OK, KxSymmSetExternImpl(KX_SYMM_EXT1, 0, host_cipher));
    uint8_t mac[4];
    uint32_t len = 4;
    // Shorter than a unit: only the final ECB call is needed.
    EXPECT_EQ(KX_OK, KxSymmMac(KX_SYMM_EXT1, key, iv, in, 5, mac, &len));
    EXPECT_EQ(0u, g_seen.cbc);
    // A whole unit needs CBC, which this entry does not offer.
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, KxSymmMac(KX_SYMM_EXT1, key, iv, in, 16, mac, &len));
}

}  // namespace
