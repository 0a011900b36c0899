// What an SM9 function leaves on the stack it ran on: no copy of the keys,
// randoms, pairing values or derived keys it handled.
//
// Each call runs on a thread whose stack is a fresh, zero mapping. When it
// has returned, the stack below the caller's frame (the frames the call
// used, now dead) is copied out and searched, eight bytes at a time, for the
// 64-bit words of every secret of the call in each form the arithmetic keeps
// it in: the limbs of the integer, its Montgomery limbs, its bytes as given.
// The random values a function draws for itself are unknown to the test, so
// only calls whose secrets all come from the caller are covered.
#include <gtest/gtest.h>
#include <kxcommon/sm9.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "asym/sm9/scheme.h"
#include "testutil.h"

#if defined(__SANITIZE_ADDRESS__)
#define KX_TEST_SKIP_STACK_SCAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_TEST_SKIP_STACK_SCAN 1
#endif
#endif

namespace kx::sm9 {
namespace {

using kxt::Bytes;

constexpr size_t kStackSize = 1 << 20;
constexpr size_t kMargin = 256;  // the red zone and the copying function's own frame

struct Run {
    void (*call)();
    const uint8_t* base;
    uint8_t* copy;
    size_t copied;
};

// Copies [base, sp − kMargin) of the current stack into out; a leaf, so that
// it overwrites nothing below its own frame.
[[gnu::noinline]] size_t copy_dead(const uint8_t* base, uint8_t* out) {
    const uint8_t* sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    const size_t n = static_cast<size_t>(sp - base) - kMargin;
    const volatile uint8_t* src = base;
    for (size_t i = 0; i < n; ++i) out[i] = src[i];
    return n;
}

// Puts a frame of its own between the thread's entry and the call, so that
// the whole frame of the function under test lies in the copied region.
[[gnu::noinline]] void padded_call(void (*call)()) {
    volatile uint8_t pad[1024];
    pad[0] = 0;
    call();
    pad[sizeof pad - 1] = 0;
}

void* on_thread(void* arg) {
    auto* r = static_cast<Run*>(arg);
    padded_call(r->call);
    r->copied = copy_dead(r->base, r->copy);
    return nullptr;
}

// Runs call on a fresh stack; returns the dead stack it leaves, lowest
// address first.
Bytes dead_stack_after(void (*call)()) {
    void* stack =
        mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    EXPECT_NE(stack, MAP_FAILED);
    Bytes copy(kStackSize);
    Run r{call, static_cast<const uint8_t*>(stack), copy.data(), 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    pthread_t t;
    EXPECT_EQ(pthread_create(&t, &attr, on_thread, &r), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    munmap(stack, kStackSize);
    copy.resize(r.copied);
    return copy;
}

// Secret 64-bit words, each with the name of the value it belongs to.
using Secrets = std::map<uint64_t, std::string>;

void add_bytes(Secrets& s, const std::string& what, const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        s[w] = what + " (bytes)";
    }
}
// 32-byte big-endian elements of F (Fq: points and pairing values; Fn: scalars).
template <class F>
void add_elements(Secrets& s, const std::string& what, const Bytes& v) {
    for (size_t at = 0; at < v.size(); at += 32) {
        const std::string name = what + "[" + std::to_string(at / 32) + "]";
        const Limbs256 plain = fp256::load_be(v.data() + at);
        const Limbs256 mont = F::from_bytes_mod(v.data() + at).mont();
        for (size_t i = 0; i < 4; ++i) {
            s[plain[i]] = name + " (limbs)";
            s[mont[i]] = name + " (Montgomery)";
        }
        add_bytes(s, name, v.data() + at, 32);
    }
}

// One system and the values the calls below use, made on the main thread.
struct Fixture {
    std::string idA = "Alice", idB = "Bob";
    uint32_t hid = 3;
    Bytes ks = Bytes(32, 0x5C), ke = Bytes(32, 0x3A), ppubS = Bytes(128), ppubE = Bytes(64), ds = Bytes(64),
          deA = Bytes(128), deB = Bytes(128), t2 = Bytes(32), msg = Bytes(32, 0x61), c = Bytes(128),
          w = Bytes(384), k = Bytes(48), rA = Bytes(32, 0x17), rB = Bytes(32, 0x29), RA = Bytes(64),
          RB = Bytes(64), SB = Bytes(32), SA = Bytes(32), g1 = Bytes(384), g2 = Bytes(384), g3 = Bytes(384),
          sk = Bytes(16);
    Bytes out = Bytes(128), out2 = Bytes(128), gOut = Bytes(3 * 384);  // outputs of the calls

    Fixture() {
        EXPECT_EQ(KxSM9GenMasterSignKey(ks.data(), ppubS.data()), 0u);
        EXPECT_EQ(KxSM9GenMasterEncKey(ke.data(), ppubE.data()), 0u);
        EXPECT_EQ(KxSM9GenUserSignKey(hid, ks.data(), idA.c_str(), ds.data()), 0u);
        EXPECT_EQ(KxSM9GenUserEncKey(hid, ke.data(), idA.c_str(), deA.data()), 0u);
        EXPECT_EQ(KxSM9GenUserEncKey(hid, ke.data(), idB.c_str(), deB.data()), 0u);
        Fn kk, t;
        EXPECT_TRUE(read_scalar(ke.data(), kk));
        EXPECT_TRUE(user_key_scalar(idB, hid, kk, t));
        t.to_bytes(t2.data());

        int32_t cLen = 0;
        EXPECT_EQ(KxSM9Enc(hid, ppubE.data(), idB.c_str(), msg.data(), 32, KX_SM9_CIPHER_SM4, 1, nullptr, 16,
                           32, c.data(), &cLen),
                  0u);
        G1Affine c1;
        EXPECT_TRUE(from_bytes_checked(c.data(), c1));
        Fq12 e;
        EXPECT_EQ(pairing(c1, g2_from_bytes(deB.data()), e), 0u);
        e.to_bytes(w.data());
        hash::sm3_kdf({hash::ByteView(c.data(), 64), w, as_bytes(idB)}, k);

        EXPECT_EQ(KxSM9KeyExA1(hid, ppubE.data(), idB.c_str(), rA.data(), RA.data()), 0u);
        EXPECT_EQ(KxSM9KeyExB1(hid, ppubE.data(), idA.c_str(), RA.data(), idB.c_str(), deB.data(), 16,
                               rB.data(), RB.data(), SB.data(), g1.data(), g2.data(), g3.data(), sk.data()),
                  0u);
        EXPECT_EQ(KxSM9KeyExA2(ppubE.data(), idA.c_str(), deA.data(), rA.data(), RA.data(), idB.c_str(),
                               RB.data(), SB.data(), 16, out.data(), SA.data()),
                  0u);
    }
};
Fixture& fx() {
    static Fixture f;
    return f;
}

enum class Kind { kScalar, kField, kBytes };
struct Secret {
    const char* name;
    Kind kind;
    Bytes Fixture::*value;
};
struct Case {
    const char* what;
    void (*call)();
    std::vector<Secret> secrets;
};

const Case kCases[] = {
    {"GenMasterEncKey",
     [] { KxSM9GenMasterEncKey(fx().ke.data(), fx().out.data()); },
     {{"ke", Kind::kScalar, &Fixture::ke}}},
    {"GenUserEncKey",
     [] { KxSM9GenUserEncKey(fx().hid, fx().ke.data(), fx().idB.c_str(), fx().out.data()); },
     {{"ke", Kind::kScalar, &Fixture::ke},
      {"t2", Kind::kScalar, &Fixture::t2},
      {"de", Kind::kField, &Fixture::deB}}},
    {"GenUserSignKey",
     [] { KxSM9GenUserSignKey(fx().hid, fx().ks.data(), fx().idA.c_str(), fx().out.data()); },
     {{"ks", Kind::kScalar, &Fixture::ks}, {"ds", Kind::kField, &Fixture::ds}}},
    {"Sign",
     [] {
         KxSM9Sign(fx().ppubS.data(), fx().ds.data(), fx().msg.data(), 32, fx().out.data(), fx().out2.data());
     },
     {{"ds", Kind::kField, &Fixture::ds}}},
    {"Dec",
     [] {
         int32_t mLen = 0;
         KxSM9Dec(fx().deB.data(), fx().idB.c_str(), fx().c.data(), 128, KX_SM9_CIPHER_SM4, 1, nullptr, 16,
                  32, fx().out.data(), &mLen);
     },
     {{"de", Kind::kField, &Fixture::deB},
      {"w", Kind::kField, &Fixture::w},
      {"K", Kind::kBytes, &Fixture::k}}},
    {"KeyDecap",
     [] { KxSM9KeyDecap(fx().idB.c_str(), fx().deB.data(), fx().c.data(), 48, fx().out.data()); },
     {{"de", Kind::kField, &Fixture::deB},
      {"w", Kind::kField, &Fixture::w},
      {"K", Kind::kBytes, &Fixture::k}}},
    {"KeyExA1",
     [] { KxSM9KeyExA1(fx().hid, fx().ppubE.data(), fx().idB.c_str(), fx().rA.data(), fx().out.data()); },
     {{"rA", Kind::kScalar, &Fixture::rA}}},
    {"KeyExB1",
     [] {
         Fixture& f = fx();
         KxSM9KeyExB1(f.hid, f.ppubE.data(), f.idA.c_str(), f.RA.data(), f.idB.c_str(), f.deB.data(), 16,
                      f.rB.data(), f.out.data(), f.out2.data(), f.gOut.data(), f.gOut.data() + 384,
                      f.gOut.data() + 768, f.out2.data() + 32);
     },
     {{"rB", Kind::kScalar, &Fixture::rB},
      {"deB", Kind::kField, &Fixture::deB},
      {"g1", Kind::kField, &Fixture::g1},
      {"g2", Kind::kField, &Fixture::g2},
      {"g3", Kind::kField, &Fixture::g3}}},
    {"KeyExA2",
     [] {
         Fixture& f = fx();
         KxSM9KeyExA2(f.ppubE.data(), f.idA.c_str(), f.deA.data(), f.rA.data(), f.RA.data(), f.idB.c_str(),
                      f.RB.data(), f.SB.data(), 16, f.out.data(), f.out2.data());
     },
     {{"rA", Kind::kScalar, &Fixture::rA},
      {"deA", Kind::kField, &Fixture::deA},
      {"g1", Kind::kField, &Fixture::g1},
      {"g2", Kind::kField, &Fixture::g2},
      {"g3", Kind::kField, &Fixture::g3}}},
    {"KeyExB2",
     [] {
         Fixture& f = fx();
         KxSM9KeyExB2(f.idA.c_str(), f.idB.c_str(), f.g1.data(), f.g2.data(), f.g3.data(), f.RA.data(),
                      f.RB.data(), f.SA.data());
     },
     {{"g1", Kind::kField, &Fixture::g1},
      {"g2", Kind::kField, &Fixture::g2},
      {"g3", Kind::kField, &Fixture::g3}}},
};

Secrets secrets_of(const Case& c) {
    Secrets s;
    for (const Secret& x : c.secrets) {
        const Bytes& v = fx().*x.value;
        if (x.kind == Kind::kScalar) add_elements<Fn>(s, x.name, v);
        if (x.kind == Kind::kField) add_elements<Fq>(s, x.name, v);
        if (x.kind == Kind::kBytes) add_bytes(s, x.name, v.data(), v.size());
    }
    return s;
}

TEST(Sm9Residue, NoSecretLeftOnTheStack) {
#ifdef KX_TEST_SKIP_STACK_SCAN
    GTEST_SKIP() << "frames are laid out differently under the sanitizer";
#endif
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Secrets secrets = secrets_of(c);
        const Bytes dead = dead_stack_after(c.call);
        size_t lowest = dead.size();
        for (size_t i = 0; i < dead.size(); ++i)
            if (dead[i] != 0) {
                lowest = i;
                break;
            }
        std::map<std::string, size_t> found;  // value -> how many words
        for (size_t i = 0; i + 8 <= dead.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, dead.data() + i, 8);
            auto it = secrets.find(w);
            if (it != secrets.end()) ++found[it->second];
        }
        std::string list;
        for (const auto& [what, n] : found) list += " " + what + " ×" + std::to_string(n);
        EXPECT_TRUE(found.empty()) << "left on the stack:" << list;
        // The call stayed within the stack that is cleared after it; the
        // rest is this harness's frame, the exported function's own and
        // those of the clearing.
        EXPECT_LE(dead.size() - lowest, kClearedStack + 4096);
    }
}

}  // namespace
}  // namespace kx::sm9
