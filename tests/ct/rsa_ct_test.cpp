// The private RSA operation: the primes, the CRT exponents, qInv and the
// blinding words (and d for the plain exponent) are secret; only the result
// and the return code are revealed. Under valgrind the arithmetic checked is
// the portable and the mulx/adcx/adox one (valgrind emulates no AVX-512).
#include <gtest/gtest.h>
#include <kxcommon.h>

#include <cstring>
#include <vector>

#include "asym/rsa/private.h"
#include "ct.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::unhex;

// A 1024-bit key made by OpenSSL (e = 65537), and a block below n.
struct Key {
    Bytes n = unhex(
        "c0e5e08c9f1c7fe5c39570b1f9c535607cf254e91fabb025de7ade1ca1404c1d70e27539a894491bdf0867c8dcd42841"
        "2810d834111db077714607bf87414fa598410f865724ed7f5195b970e34cd7113c9a7e68f2e34ba4e3da7448c2fe2af9"
        "8430593dfe08ae3fd1e60d2f010ea52f6c28f23c69f8e6bebbd1c55679a58383");
    Bytes d = unhex(
        "435f86e056aa739962888d85fc00ff35a62e55addedbee782b8eaa894160ddb4e2ba95caffb05b209af3aa9c23550e82"
        "43662ebd70c4f7df9ff69fba2b998a21671d4230b8d3889dac7c2d328ef16d0684b299206a79cbebca9aae1903111471"
        "a2cc4b45eb8adc9b3fe810cbec217cdff294a85037920b9801b018edb4dac141");
    Bytes p = unhex(
        "e208cadf85ae315c3c5b66b5e783d844ca4ffce243e8dc7b81426b3995da7726507868587bd73dd3cf6ff0b20cdd2a12"
        "63e94763e82387d77d04825a5c146ad3");
    Bytes q = unhex(
        "da787e790516000e00065805fb39e2dc9f1a8d1fa96248a0604e9dc3a088be5473b0fbdab7d8477ccd586bd96f3ed2c1"
        "c70a274a67d115df27fc45a05d71b691");
    Bytes dP = unhex(
        "2053bb981e495c7be191fced952ff1155d8df50ff3407190245b787462ef3ccd39030f81602cd785dc8c18f38e0d6f7f"
        "f3d42046b4a3a840f47b599d4cc00acb");
    Bytes dQ = unhex(
        "d92842569af696515436fa11dff95706036449f8b9ce86f05b2a69e9054e4719fcf16436b0dd5b99b3277bf4627ea8d1"
        "92be05f610a1a542ef24f434860dbcf1");
    Bytes qInv = unhex(
        "54f66b35cde9961642577c472c99e108c0f4a48b4b70915d7429a7df4996696f2de9d34f8815c9a5e31e6be6f37c0594"
        "cd8b981d24847a95d20e336f5551f02f");
    Bytes in = Bytes(128, 0x5A);

    void hide() {
        for (Bytes* b : {&p, &q, &dP, &dQ, &qInv, &d}) kxt::ct::secret(b->data(), b->size());
    }
    // in^e mod n, to check each result.
    Bytes back(const Bytes& out) const {
        const Bytes e = unhex("010001");
        Bytes r(128);
        EXPECT_EQ(KX_OK, KxRsaEnc(128, n.data(), e.data(), 3, out.data(), r.data()));
        return r;
    }
};

std::vector<kx::rsa::PrivateArith> arithmetics() {
    std::vector<kx::rsa::PrivateArith> all;
    for (auto a :
         {kx::rsa::PrivateArith::kPortable, kx::rsa::PrivateArith::kAdx, kx::rsa::PrivateArith::kIfma})
        if (kx::rsa::available(a)) all.push_back(a);
    return all;
}

// The exported functions, blinded with drawn randomness (KxRsaDec tries
// e = 65537, which agrees with this key).
TEST(ConstantTime, RsaExported) {
    Key k;
    k.hide();
    Bytes crt(128), plain(128);
    uint32_t rc = KxRsaDec(128, k.p.data(), k.q.data(), k.dP.data(), k.dQ.data(), k.qInv.data(), k.in.data(),
                           crt.data());
    kxt::ct::reveal(&rc, sizeof rc);
    kxt::ct::reveal(crt.data(), crt.size());
    ASSERT_EQ(KX_OK, rc);
    rc = KxRsaDecD(128, k.n.data(), k.d.data(), k.in.data(), plain.data());
    kxt::ct::reveal(&rc, sizeof rc);
    kxt::ct::reveal(plain.data(), plain.size());
    ASSERT_EQ(KX_OK, rc);
    EXPECT_EQ(k.in, k.back(crt));
    EXPECT_EQ(crt, plain);
}

// Each arithmetic, with the blinding words secret too.
TEST(ConstantTime, RsaEachArithmetic) {
    for (kx::rsa::PrivateArith a : arithmetics()) {
        SCOPED_TRACE(static_cast<int>(a));
        Key k;
        k.hide();
        uint64_t blind[2] = {0x0123456789ABCDEFu, 0xFEDCBA9876543210u};
        kxt::ct::secret(blind, sizeof blind);
        Bytes crt(128), plain(128);
        uint32_t rc = kx::rsa::crt_power(a, 128, k.p.data(), k.q.data(), k.dP.data(), k.dQ.data(),
                                         k.qInv.data(), 65537, blind, k.in.data(), crt.data());
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(crt.data(), crt.size());
        ASSERT_EQ(KX_OK, rc);
        rc = kx::rsa::plain_power(a, 128, k.n.data(), k.d.data(), k.in.data(), plain.data());
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(plain.data(), plain.size());
        ASSERT_EQ(KX_OK, rc);
        EXPECT_EQ(k.in, k.back(crt));
        EXPECT_EQ(crt, plain);
    }
}

}  // namespace
