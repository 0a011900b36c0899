// The allocation-failure sweep: each path below runs with its n-th
// allocation failing, for n = 1 .. the number of allocations the path makes,
// and must then return its out-of-memory code (KX_ERR_NO_MEMORY, SM9's
// KX_SM9_ERR_MEMORY) or, where the failure was absorbed, succeed with the
// right result; and it must leave no block behind.
//
// `make test` runs a sample of the n (every n up to 32, then evenly spread,
// 96 in all); KX_ALLOC_SWEEP=full runs every n (`make hardening`). A path
// with an open finding is skipped with the finding as its reason;
// KX_ALLOC_SWEEP_OPEN=1 runs those too.
#include <gtest/gtest.h>
#include <kxcommon.h>
#include <openssl/err.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "hooks.h"
#include "testutil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Blocks allocated between the two calls are ignored by LeakSanitizer at exit. The calls must be
// paired, or later leaks would be ignored too.
#define KXT_LSAN_DISABLE() __lsan_disable()
#define KXT_LSAN_ENABLE()  __lsan_enable()
#else
// An expression rather than nothing, so that "if (...) KXT_LSAN_DISABLE();" stays a complete
// statement in builds without AddressSanitizer.
#define KXT_LSAN_DISABLE() (void)0
#define KXT_LSAN_ENABLE()  (void)0
#endif

namespace {

using Bytes = std::vector<uint8_t>;

bool full_sweep() {
    const char* v = std::getenv("KX_ALLOC_SWEEP");
    // Only the exact word "full" selects every n; an unset variable or another value leaves the
    // sample.
    return v != nullptr && std::strcmp(v, "full") == 0;
}
bool run_open() {
    const char* v = std::getenv("KX_ALLOC_SWEEP_OPEN");
    return v != nullptr && *v == '1';
}

// One swept operation. The sweep calls run with a failure armed, compares its code with noMemory,
// and calls check only when run returned KX_OK. check runs disarmed and after the blocks were
// compared, so it may allocate freely.
struct Path {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    uint32_t noMemory;              // the code an allocation failure gives
    std::function<uint32_t()> run;  // the calls, every handle released before it returns
    std::function<bool()> check;    // after KX_OK: whether the result is right
    const char* open = nullptr;     // an open finding: the path is skipped with it
    const char* leaks = nullptr;    // a documented leak under failure: codes checked, blocks not
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

// ---------------------------------------------------------------- inputs

const Bytes kMsg = [] {
    Bytes m(200);
    // The cast wraps modulo 256, so index 37 gives 260 - 256 = 4. As 7 is odd, no value repeats
    // within the 200 bytes, and a shifted or dropped part changes the result.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
    return m;
}();
const Bytes kKey(32, 0x42), kIv(16, 0x24);
uint32_t len32(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// Outputs of the paths, sized before any failure is armed.
struct Out {
    // The buffer is allocated with the object, so a path writing into it makes no allocation of
    // its own that would be counted or failed.
    Bytes buf = Bytes(4096);
    uint32_t len = 0;
};
// Each run that yields output writes it to out, where check reads it; ref keeps the copy made
// after the plain run. Both are shared by the paths, so the tests cannot run in parallel threads.
Out out, ref;

// ---------------------------------------------------------------- hash, MAC, cipher

uint32_t hash_stream(uint32_t id) {
    // The pattern of the paths below: a step runs only while rc is KX_OK, so the first error is
    // the one returned, and the release at the end is reached on every way through.
    KX_HASH_CTX* ctx = nullptr;
    uint32_t rc = KxHashInit(&ctx, nullptr, id);
    if (rc == KX_OK) rc = KxHashUpdate(ctx, kMsg.data(), len32(kMsg));
    uint8_t state[512];
    uint32_t stateLen = sizeof state;
    // Exports the state between update and final to put that call under the sweep as well. The
    // state stays on the stack and is not compared.
    if (rc == KX_OK) rc = KxHashGetMidValue(ctx, state, &stateLen);
    if (rc == KX_OK) rc = KxHashFinal(ctx, out.buf.data());
    // SHA-256 and SM3 both give 32 bytes. The value is set even after an error, which does no harm
    // as check runs only after KX_OK.
    out.len = 32;
    if (ctx != nullptr) KxHashRelease(ctx);
    return rc;
}

uint32_t hmac_stream() {
    KX_HMAC_CTX* ctx = nullptr;
    uint32_t rc = KxHmacInit(KX_HASH_SHA256, nullptr, kKey.data(), len32(kKey), &ctx);
    if (rc == KX_OK) rc = KxHmacUpdate(ctx, kMsg.data(), len32(kMsg));
    // The length goes in as the room in the buffer and comes back as the bytes written, so it has
    // to be set again before each run.
    out.len = len32(out.buf);
    if (rc == KX_OK) rc = KxHmacFinal(ctx, out.buf.data(), &out.len);
    if (ctx != nullptr) KxHmacRelease(ctx);
    return rc;
}

uint32_t cipher_stream() {
    KX_SYMM_CTX* ctx = nullptr;
    uint32_t rc =
        KxSymmCipherInit(0, KX_SYMM_AES128, 16, kKey.data(), 16, kIv.data(), 16, KX_SYMM_MODE_CBC, 1, &ctx);
    uint32_t n = 0, cap = len32(out.buf);
    if (rc == KX_OK) {
        n = cap;
        rc = KxSymmCipherUpdate(ctx, 1, out.buf.data(), &n, kMsg.data(), len32(kMsg));
    }
    if (rc == KX_OK) {
        // Final writes directly behind the n bytes of Update and is told only the room that
        // remains; n then grows to the total.
        uint32_t tail = cap - n;
        rc = KxSymmCipherFinal(ctx, 1, out.buf.data() + n, &tail);
        n += tail;
    }
    out.len = n;
    if (ctx != nullptr) KxSymmCipherRelease(ctx);
    return rc;
}

// ---------------------------------------------------------------- containers

uint32_t tlv_round_trip() {
    KX_TLV_OPS* ops = nullptr;
    KX_TLV_NODE *root = nullptr, *back = nullptr;
    uint32_t rc = KxTlvInit(nullptr, nullptr, nullptr, &ops);
    if (rc == KX_OK) rc = KxTlvNewOneNode2(ops, 0x30, 0, nullptr, &root);
    for (uint32_t i = 0; rc == KX_OK && i < 4; ++i) {
        KX_TLV_NODE* child = nullptr;
        // The four children carry the first 20, 21, 22 and 23 bytes of kMsg, so each has a
        // different length.
        rc = KxTlvNewOneNode2(ops, 0x04, 20 + i, kMsg.data(), &child);
        if (rc == KX_OK) {
            rc = KxTlvTreeAddChild(ops, root, child);
            // A child that could not be added is not reachable from root, so the free of root
            // below would miss it. Once added, it is left to the tree.
            if (rc != KX_OK) KxTlvTreeFree(&child);
        }
    }
    out.len = len32(out.buf);
    if (rc == KX_OK) rc = KxTlvTreeFlat(ops, root, out.buf.data(), &out.len);
    if (rc == KX_OK) rc = KxTlvTreeDeflat(ops, out.buf.data(), out.len, &back);
    // A tree that changes on the way through the flat form gives a code other than noMemory, so
    // the sweep reports it even if the failure was absorbed.
    if (rc == KX_OK && KxTlvTreeCompare(root, back) != 1) rc = KX_ERR_INVALID_DATA;
    // Both trees are released before ops, with which their nodes were made.
    KxTlvTreeFree(&back);
    KxTlvTreeFree(&root);
    if (ops != nullptr) KxTlvDeinit(ops);
    return rc;
}

void* copy_item(void* item) {
    // This malloc is the wrapped one, so the copy made for a list item is counted and can be the
    // allocation that fails. std::free, handed to KxListInit beside it, is wrapped too and keeps
    // the count of blocks balanced.
    void* p = std::malloc(sizeof(int));
    if (p != nullptr) std::memcpy(p, item, sizeof(int));
    return p;
}
int compare_items(const void* a, const void* b) {
    // The difference cannot overflow here, since the items lie between 1 and 5.
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

uint32_t list_path() {
    KX_LIST* list = nullptr;
    uint32_t rc = KxListInit(&list, copy_item, std::free, compare_items);
    // Out of order on purpose for KxListAddAscend, which needs compare_items to place them.
    int items[] = {5, 1, 4, 2, 3};
    for (int& i : items)
        if (rc == KX_OK) rc = KxListAddAscend(list, &i);
    // Adds a second 5, so the list also holds a duplicate. The next two calls pass 4 (items[2])
    // and 2 (items[3]).
    if (rc == KX_OK) rc = KxListAddTail(list, &items[0]);
    if (rc == KX_OK) rc = KxListDelete(list, &items[2]);
    void* found = nullptr;
    if (rc == KX_OK) rc = KxListFind(list, &items[3], &found);
    uint32_t id = 0;
    if (rc == KX_OK) rc = KxListGenNewId(list, &id);
    out.len = 0;
    // The walk starts from null and stops at a code other than KX_OK or at a null item. The code
    // is not stored in rc, so reaching the end of the list is not taken for an error of the path.
    for (void* p = nullptr; rc == KX_OK && KxListGetNext(list, p, &p) == KX_OK && p != nullptr;)
        out.buf[out.len++] = static_cast<uint8_t>(*static_cast<int*>(p));
    if (list != nullptr) KxListRelease(list);
    return rc;
}

uint32_t array_path() {
    KX_ARRAY* a = nullptr;
    uint32_t rc = KxArrayInit(&a);
    for (int i = 0; rc == KX_OK && i < 12; ++i)
        rc = KxArrayAppend(a, kMsg.data(), 100);  // grows several times
    // The twelve appends add up to 1200 bytes, so the range fits, and what is left fits the 4096
    // bytes of out.
    if (rc == KX_OK) rc = KxArrayRemoveData(a, 10, 500);
    if (rc == KX_OK) {
        out.len = KxArrayGetSize(a);
        std::memcpy(out.buf.data(), KxArrayGetData(a), out.len);
    }
    if (a != nullptr) KxArrayRelease(a);
    return rc;
}

// ---------------------------------------------------------------- XML

const std::string kXml =
    "<?xml version='1.0' encoding='UTF-8'?><config a='1' b='2'><item n='x'>text</item>"
    "<item n='y'><![CDATA[raw]]></item><!-- note --><empty/></config>";

uint32_t xml_load_write() {
    KX_XML_NODE* doc = nullptr;
    uint32_t rc = KxXmlLoadFromMemory(kXml.data(), static_cast<uint32_t>(kXml.size()), &doc);
    out.len = len32(out.buf);
    if (rc == KX_OK) rc = KxXmlWriteToMemory(doc, reinterpret_cast<char*>(out.buf.data()), &out.len);
    // doc is released whether loading or writing failed, as long as the loader set it.
    if (doc != nullptr) KxXmlFree(doc);
    return rc;
}

uint32_t xml_build() {
    KX_XML_NODE *doc = nullptr, *root = nullptr, *child = nullptr;
    uint32_t rc = KxXmlCreate(KX_XML_ENC_UTF8, &doc);
    if (rc == KX_OK) rc = KxXmlAddChild(doc, "config", nullptr, &root);
    if (rc == KX_OK) rc = KxXmlSetAttribute(root, "version", "3");
    if (rc == KX_OK) rc = KxXmlAddChild(root, "item", "first", &child);
    if (rc == KX_OK) rc = KxXmlSetText(child, "changed");
    // child is reused, and the pointer to the first item is dropped. Nodes are not released one by
    // one: KxXmlFree on doc is the only release.
    if (rc == KX_OK) rc = KxXmlAddChild(root, "item", "second", &child);
    out.len = len32(out.buf);
    if (rc == KX_OK) rc = KxXmlWriteToMemory(doc, reinterpret_cast<char*>(out.buf.data()), &out.len);
    if (doc != nullptr) KxXmlFree(doc);
    return rc;
}

// ---------------------------------------------------------------- public key

KX_ASYM_KEY rsaKey, sm2Key, p256Key;
Out rsaSig, sm2Sig, p256Sig;  // signatures over kMsg, for the verifying paths
// Inputs of the two decrypting paths, filled once by SetUpTestSuite.
Bytes sm2Cipher, rsaBlock;

KX_ASYM_KEY generate(uint32_t type, uint32_t keyLen) {
    KX_ASYM_KEY k;
    // The structure has no defined content before this; only type and keyLen are set as input for
    // the generator.
    std::memset(&k, 0, sizeof k);
    k.type = type;
    k.keyLen = keyLen;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(KX_OK, KxAsymGenKeyPair(&k));
    return k;
}

uint32_t sign_msg(const KX_ASYM_KEY& k, uint32_t hashId) {
    // The signature lands in out, where signed_right checks it and SetUpTestSuite copies it from.
    out.len = len32(out.buf);
    return KxAsymSignMsg(&k, hashId, kMsg.data(), len32(kMsg), out.buf.data(), &out.len);
}
bool signed_right(const KX_ASYM_KEY& k, uint32_t hashId) {
    // Verifies what the last sign_msg left in out. A randomised signature differs on each run, so
    // comparing it with ref would fail even when it is right.
    return KxAsymVerifySignatureMsg(&k, 1, hashId, kMsg.data(), len32(kMsg), out.buf.data(), out.len) ==
           KX_OK;
}
uint32_t verify_msg(const KX_ASYM_KEY& k, uint32_t hashId, const Out& sig) {
    // Reads the stored signature and leaves out alone. The return code is the whole result, which
    // is why the verifying paths have a check that just returns true.
    return KxAsymVerifySignatureMsg(&k, 1, hashId, kMsg.data(), len32(kMsg), sig.buf.data(), sig.len);
}

uint32_t ecc_point_mul() {
    KX_ECC_CTX* ctx = nullptr;
    uint32_t rc = KxEccInit(KX_ECC_CURVE_P256, &ctx);
    uint8_t point[64];
    // The point is x followed by y, 32 bytes each. The key is random but made once per process, so
    // every run multiplies the same point and can be compared with the reference.
    std::memcpy(point, p256Key.ecc.x, 32);
    std::memcpy(point + 32, p256Key.ecc.y, 32);
    if (rc == KX_OK) rc = KxEccPointMul(ctx, kKey.data(), point, out.buf.data());
    out.len = 64;
    if (ctx != nullptr) KxEccRelease(&ctx);
    return rc;
}

// ---------------------------------------------------------------- SM9

struct Sm9Keys {
    // ks and ke are fixed master secrets; the other members are filled from them in
    // SetUpTestSuite. The signing side has a 128-byte public key and 64-byte user key, the
    // encrypting side the reverse. cipher stays empty until it is sized there.
    Bytes ks = Bytes(32, 0x11), ke = Bytes(32, 0x22), ppubS = Bytes(128), ppubE = Bytes(64), ds = Bytes(64),
          de = Bytes(128), h = Bytes(32), S = Bytes(64), cipher;
} sm9;

// ---------------------------------------------------------------- the paths

// Results that are the same on every run are compared with a plain run's.
bool same_as_reference() {
    // The lengths are compared first, so memcmp sees only bytes that both runs produced.
    return out.len == ref.len && std::memcmp(out.buf.data(), ref.buf.data(), out.len) == 0;
}

// GoogleTest calls this when it registers the tests, before SetUpTestSuite has made keys,
// signatures and ciphertexts. The lambdas therefore read the globals when they run; capturing
// values here would capture empty ones.
std::vector<Path> paths() {
    // For paths whose result repeats exactly from run to run. open and leaks stay null, so such a
    // path is neither skipped nor spared the check for blocks.
    auto plain = [](std::string name, std::function<uint32_t()> run) {
        return Path{std::move(name), KX_ERR_NO_MEMORY, std::move(run), same_as_reference};
    };
    std::vector<Path> p = {
        plain("hash_sha256", [] { return hash_stream(KX_HASH_SHA256); }),
        plain("hash_sm3", [] { return hash_stream(KX_HASH_SM3); }),
        plain("hmac_oneshot",
              [] {
                  out.len = len32(out.buf);
                  return KxHmac(KX_HASH_SHA256, kKey.data(), len32(kKey), kMsg.data(), len32(kMsg),
                                out.buf.data(), &out.len);
              }),
        plain("hmac_stream", hmac_stream),
        plain("cipher_cbc_oneshot",
              [] {
                  // 192 of the 200 bytes are used: twelve whole blocks of 16.
                  out.len = len32(out.buf);
                  return KxSymmEncCbc(KX_SYMM_SM4, kKey.data(), kIv.data(), kMsg.data(), 192, out.buf.data(),
                                      &out.len);
              }),
        plain("cipher_mac",
              [] {
                  out.len = len32(out.buf);
                  return KxSymmMac(KX_SYMM_AES128, kKey.data(), kIv.data(), kMsg.data(), len32(kMsg),
                                   out.buf.data(), &out.len);
              }),
        plain("cipher_stream", cipher_stream),
        plain("tlv_round_trip", tlv_round_trip),
        plain("list", list_path),
        plain("array", array_path),
        Path{"xml_load_write", KX_ERR_NO_MEMORY, xml_load_write, same_as_reference, nullptr,
             "TinyXML's parser is not exception-safe: the nodes it had not yet linked leak (xml.h)"},
        plain("xml_build", xml_build),
        // public key: randomised results are checked by verifying them
        Path{"sm2_sign", KX_ERR_NO_MEMORY, [] { return sign_msg(sm2Key, KX_HASH_SM3); },
             [] { return signed_right(sm2Key, KX_HASH_SM3); }},
        Path{"sm2_verify", KX_ERR_NO_MEMORY, [] { return verify_msg(sm2Key, KX_HASH_SM3, sm2Sig); },
             [] { return true; }},
        Path{
            "sm2_encrypt",
            KX_ERR_NO_MEMORY,
            [] {
                // The ciphertext is randomised, so the check decrypts it and compares the 50 bytes
                // instead of using ref.
                out.len = len32(out.buf);
                return KxAsymEnc(&sm2Key, kMsg.data(), 50, out.buf.data(), &out.len);
            },
            [] {
                // Larger than the 50 bytes expected, so a plaintext that is too long shows up as n
                // != 50.
                Bytes back(200);
                uint32_t n = len32(back);
                return KxAsymDec(&sm2Key, out.buf.data(), out.len, back.data(), &n) == KX_OK && n == 50 &&
                       std::memcmp(back.data(), kMsg.data(), 50) == 0;
            },
        },
        Path{
            "sm2_decrypt",
            KX_ERR_NO_MEMORY,
            [] {
                out.len = len32(out.buf);
                return KxAsymDec(&sm2Key, sm2Cipher.data(), len32(sm2Cipher), out.buf.data(), &out.len);
            },
            [] { return out.len == 50 && std::memcmp(out.buf.data(), kMsg.data(), 50) == 0; },
        },
        Path{"ecc_p256_sign", KX_ERR_NO_MEMORY, [] { return sign_msg(p256Key, KX_HASH_SHA256); },
             [] { return signed_right(p256Key, KX_HASH_SHA256); }},
        Path{"ecc_p256_verify", KX_ERR_NO_MEMORY, [] { return verify_msg(p256Key, KX_HASH_SHA256, p256Sig); },
             [] { return true; }},
        Path{"ecc_p256_point_mul", KX_ERR_NO_MEMORY, ecc_point_mul, same_as_reference},
        plain("rsa_sign", [] { return sign_msg(rsaKey, KX_HASH_SHA256); }),
        Path{"rsa_verify", KX_ERR_NO_MEMORY, [] { return verify_msg(rsaKey, KX_HASH_SHA256, rsaSig); },
             [] { return true; }},
        plain("rsa_decrypt",
              [] {
                  out.len = len32(out.buf);
                  return KxAsymDec(&rsaKey, rsaBlock.data(), len32(rsaBlock), out.buf.data(), &out.len);
              }),
        Path{"sm9_sign", KX_SM9_ERR_MEMORY,
             [] {
                 // h takes the first 32 bytes of out and S starts behind it; the check below reads
                 // them at the same offsets. out.len is not used by this path.
                 return KxSM9Sign(sm9.ppubS.data(), sm9.ds.data(), kMsg.data(), 50, out.buf.data(),
                                  out.buf.data() + 32);
             },
             [] {
                 return KxSM9Verify(1, sm9.ppubS.data(), "Alice", kMsg.data(), 50, out.buf.data(),
                                    out.buf.data() + 32) == 0;
             }},
        Path{"sm9_verify", KX_SM9_ERR_MEMORY,
             [] {
                 return KxSM9Verify(1, sm9.ppubS.data(), "Alice", kMsg.data(), 50, sm9.h.data(),
                                    sm9.S.data());
             },
             [] { return true; }},
        Path{"sm9_encrypt", KX_SM9_ERR_MEMORY,
             [] {
                 // The SM9 calls report a signed length, so it goes through a local that starts at
                 // 0 before it is stored in out.len.
                 int32_t n = 0;
                 uint32_t rc = KxSM9Enc(3, sm9.ppubE.data(), "Bob", kMsg.data(), 32, KX_SM9_CIPHER_SM4, 1,
                                        nullptr, 16, 32, out.buf.data(), &n);
                 out.len = static_cast<uint32_t>(n);
                 return rc;
             },
             [] {
                 Bytes back(32);
                 int32_t n = 0;
                 return KxSM9Dec(sm9.de.data(), "Bob", out.buf.data(), static_cast<int32_t>(out.len),
                                 KX_SM9_CIPHER_SM4, 1, nullptr, 16, 32, back.data(), &n) == 0 &&
                        std::memcmp(back.data(), kMsg.data(), 32) == 0;
             }},
        Path{"sm9_decrypt", KX_SM9_ERR_MEMORY,
             [] {
                 int32_t n = 0;
                 uint32_t rc = KxSM9Dec(sm9.de.data(), "Bob", sm9.cipher.data(),
                                        static_cast<int32_t>(sm9.cipher.size()), KX_SM9_CIPHER_SM4, 1,
                                        nullptr, 16, 32, out.buf.data(), &n);
                 out.len = static_cast<uint32_t>(n);
                 return rc;
             },
             [] { return out.len == 32 && std::memcmp(out.buf.data(), kMsg.data(), 32) == 0; }},
    };
    return p;
}

// The fixture makes the shared inputs once for the whole suite; each path is then one test with
// its Path as the parameter.
class AllocSweep : public ::testing::TestWithParam<Path> {
protected:
    static void SetUpTestSuite() {
        // Without the hooks OpenSSL's allocations would be neither counted nor failed, and the
        // sweep would pass without having tried them.
        ASSERT_TRUE(kxt::alloc::openssl_hooked()) << "OpenSSL allocated before its hooks were set";
        // OpenSSL keeps a per-thread error state from its first error on,
        // and in it a text buffer for each of its slots once a slot held an
        // error with data; clearing the queue keeps them for reuse. Make them
        // all now, so that they do not count as blocks a path left.
        for (int i = 0; i < 2 * ERR_NUM_ERRORS; ++i)
            ERR_raise_data(ERR_LIB_USER, ERR_R_INTERNAL_ERROR, "%s", "a text that fills the slot's buffer");
        ERR_clear_error();
        rsaKey = generate(KX_ASYM_RSA, 128);
        sm2Key = generate(KX_ASYM_SM2, 32);
        p256Key = generate(KX_ECC_CURVE_P256, 0);
        for (auto [key, hashId, sig] :
             {std::tuple{&rsaKey, KX_HASH_SHA256, &rsaSig}, std::tuple{&sm2Key, KX_HASH_SM3, &sm2Sig},
              std::tuple{&p256Key, KX_HASH_SHA256, &p256Sig}}) {
            // sign_msg writes to out, so each signature is copied to its own Out before the next
            // one overwrites it.
            ASSERT_EQ(KX_OK, sign_msg(*key, hashId));
            *sig = out;
        }
        // sm2_decrypt passes the whole size of this vector and n is not kept, so the size has to
        // equal the length of the ciphertext: 50 + 96 = 146.
        sm2Cipher.resize(50 + 96);
        uint32_t n = len32(sm2Cipher);
        ASSERT_EQ(KX_OK, KxAsymEnc(&sm2Key, kMsg.data(), 50, sm2Cipher.data(), &n));
        rsaBlock.assign(128, 0x11);
        // RSA needs an input below the modulus. With a zero in front, the 128-byte number is
        // smaller than any modulus that fills 128 bytes.
        rsaBlock[0] = 0;
        // The order matters: a master key comes before the user key derived with it, and both
        // before the signature or ciphertext. The names "Alice" and "Bob" must match those the
        // paths pass, or verifying and decrypting would fail.
        ASSERT_EQ(0u, KxSM9GenMasterSignKey(sm9.ks.data(), sm9.ppubS.data()));
        ASSERT_EQ(0u, KxSM9GenUserSignKey(1, sm9.ks.data(), "Alice", sm9.ds.data()));
        ASSERT_EQ(0u, KxSM9GenMasterEncKey(sm9.ke.data(), sm9.ppubE.data()));
        ASSERT_EQ(0u, KxSM9GenUserEncKey(3, sm9.ke.data(), "Bob", sm9.de.data()));
        ASSERT_EQ(0u,
                  KxSM9Sign(sm9.ppubS.data(), sm9.ds.data(), kMsg.data(), 50, sm9.h.data(), sm9.S.data()));
        // The size is used whole by sm9_decrypt, as with sm2Cipher: 32 + 96 = 128 bytes.
        sm9.cipher.resize(32 + 96);
        int32_t c = 0;
        ASSERT_EQ(0u, KxSM9Enc(3, sm9.ppubE.data(), "Bob", kMsg.data(), 32, KX_SM9_CIPHER_SM4, 1, nullptr, 16,
                               32, sm9.cipher.data(), &c));
    }
};

// The allocation counts at which a sweep fails the path: all of them, or a
// sample that takes every one of the first 32 and spreads the rest evenly.
std::vector<uint64_t> points(uint64_t total) {
    std::vector<uint64_t> n;
    constexpr uint64_t kHead = 32, kSpread = 64;
    for (uint64_t i = 1; i <= total; ++i) {
        // The step is rounded up, which keeps a sample to 96 points. For total = 500 it is (468 +
        // 63) / 64 = 8: the first 32, then 40, 48 up to 496, and 500 as the last, 91 in all.
        // Testing i <= kHead first matters: past it total exceeds 32, so no subtraction wraps and
        // the step is at least 1.
        if (full_sweep() || i <= kHead || total <= kHead + kSpread ||
            (i - kHead) % ((total - kHead + kSpread - 1) / kSpread) == 0 || i == total)
            n.push_back(i);
    }
    return n;
}

TEST_P(AllocSweep, FailuresAreReportedAndNothingLeaks) {
    const Path& path = GetParam();
    if (path.open != nullptr && !run_open()) GTEST_SKIP() << "open finding: " << path.open;

    // Two plain runs: the first fills what the library caches, the second
    // is the reference and must leave every block it took freed.
    ASSERT_EQ(KX_OK, path.run());
    int64_t before = kxt::alloc::live();
    // Counts without failing anything, which gives the number of allocations to sweep.
    kxt::alloc::arm(0);
    ASSERT_EQ(KX_OK, path.run());
    const uint64_t total = kxt::alloc::disarm();
    ASSERT_EQ(before, kxt::alloc::live()) << "a plain run leaves blocks";
    // The copy must come before the check, since same_as_reference compares with ref. For those
    // paths this first check is true by construction; for the others it tests the plain result.
    ref = out;
    ASSERT_TRUE(path.check());

    struct Finding {
        uint64_t n;
        uint32_t rc;
        int64_t leaked;
    };
    std::vector<Finding> findings;
    // The reserved capacity also serves as the limit on the injected failures listed below, so a
    // badly broken path does not flood the output.
    findings.reserve(64);
    size_t tried = 0;
    for (uint64_t n : points(total + 8)) {  // a few beyond: a randomised path may take more
        // Read anew for each n, so that blocks lost in one round are charged to that round alone.
        before = kxt::alloc::live();
        if (path.leaks != nullptr) KXT_LSAN_DISABLE();
        // Armed directly before the run and disarmed directly after it, so the test's own
        // allocations neither use up n nor fail.
        kxt::alloc::arm(n);
        const uint32_t rc = path.run();
        const bool fired = kxt::alloc::fired();
        kxt::alloc::disarm();
        if (path.leaks != nullptr) KXT_LSAN_ENABLE();
        // Measured before check runs, as check may allocate. Paths with a documented leak count as
        // 0 here, and their blocks are hidden from LeakSanitizer above.
        const int64_t leaked = path.leaks != nullptr ? 0 : kxt::alloc::live() - before;
        // The run made fewer than n allocations, so nothing failed: it has to succeed like a plain
        // run and leave no block. It does not count as tried.
        if (!fired) {
            if (rc != KX_OK || leaked != 0) findings.push_back({n, rc, leaked});
            continue;
        }
        ++tried;
        // Either the failure came back as the path's own code, or it was absorbed and the result
        // in out is still right. KX_OK with a wrong result counts as misreported.
        const bool reported = rc == path.noMemory || (rc == KX_OK && path.check());
        if ((!reported || leaked != 0) && findings.size() < findings.capacity())
            findings.push_back({n, rc, leaked});
    }
    std::string lines;
    for (const Finding& f : findings)
        lines += "\n  allocation " + std::to_string(f.n) + ": " + kxt::code_name(f.rc) +
                 (f.leaked != 0 ? ", " + std::to_string(f.leaked) + " blocks left" : "");
    // EXPECT lets the test go on, so the two properties below are recorded for a failing path too.
    EXPECT_TRUE(findings.empty()) << path.name << ": " << findings.size() << " of " << tried
                                  << " failed allocations (of " << total
                                  << ") misreported or leaked:" << lines;
    // Stored in GoogleTest's report, where the two numbers show how much of the path the sample
    // covered.
    RecordProperty("allocations", std::to_string(total));
    RecordProperty("failures_injected", std::to_string(tried));
}

// Names each test after its path instead of its index, so one path can be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Paths, AllocSweep, ::testing::ValuesIn(paths()),
                         [](const ::testing::TestParamInfo<Path>& param) { return param.param.name; });

}  // namespace
