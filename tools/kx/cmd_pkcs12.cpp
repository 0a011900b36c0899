// PKCS#12 files: `kx pkcs12` opens one with KxPfxParse, shows what it
// holds and writes out the certificate (PEM) and the key (a file of mode
// 0600 as `kx genkey -out` writes it: PKCS#8 PEM unless -outform says
// otherwise). And the PKCS#12 self-test.
//
// The password comes as OpenSSL takes it: -pass pass:TEXT, env:VARIABLE or
// file:PATH (its first line). It is never echoed, and is wiped when the
// command ends; pass: shows it to every user of the machine in the process
// list, so env: or file: is the form to use.
#include <kxcommon.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tool.h"

namespace kxtool {
namespace {

// What KxPfxParse's result means to the user.
int report_failure(const std::string& path, uint32_t rc) {
    // KxPfxParse returns two kinds of failure in one number: values below 65536 are system errors,
    // larger ones are library codes. A missing file, for instance, gives ENOENT, which is 2. It is
    // put into errno because fail_errno is passed nothing but the path.
    if (rc != 0 && rc < 0x10000) {  // the errno of the open
        errno = static_cast<int>(rc);
        return fail_errno(path);
    }
    switch (rc) {
        case KX_ERR_INVALID_DATA:
            return fail(kExitFailed, path +
                                         ": the MAC does not verify (wrong password?), or not a PKCS#12 file "
                                         "with a key and its certificate (" +
                                         code_text(rc) + ")");
        case KX_ERR_NOT_SUPPORTED:
            return fail(kExitFailed, path +
                                         ": an algorithm, key type or curve that is not supported, or an "
                                         "iteration count above " +
                                         std::to_string(KX_PFX_MAX_ITERATIONS) + " (" + code_text(rc) + ")");
        case KX_ERR_NOT_FOUND:
            return fail(kExitFailed, path + ": the file holds no content (" + code_text(rc) + ")");
        default:
            return fail_rc(path, rc);
    }
}

// Shown when no output file was asked for. A certificate that does not parse, or a subject too
// long for dn, costs just the subject line, and of the key nothing but type and length is printed.
void print_summary(const Bytes& cert, const KX_ASYM_KEY& key) {
    std::printf("certificate: %zu bytes\n", cert.size());
    KX_CERT_INFO info{};
    if (KxCertParse(cert.data(), static_cast<uint32_t>(cert.size()), nullptr, 0, &info) == KX_OK) {
        char dn[1024];
        uint32_t len = sizeof dn;
        if (KxCertParseDn(info.subject, info.subjectLen, dn, &len) == KX_OK) std::printf("subject: %s\n", dn);
    }
    std::printf("key type: 0x%03X\nkeyLen: %u\n", key.type, key.keyLen);
}

// run_pkcs12 reads this table as well as the help: its options decide what parse_options accepts,
// and its usage text is repeated in an error message. A new option therefore has to be added here
// before the code can see it.
const Help kPkcs12 = {
    "-in FILE [-pass SOURCE] [-outcert FILE] [-outkey FILE [-outform pem|der|record] [-force]]",
    "the certificate and key of a PKCS#12 file",
    {{"-in", "FILE", "the PKCS#12 file"},
     {"-pass", "SOURCE", "its password: pass:TEXT, env:VARIABLE or file:PATH (default empty)"},
     {"-outcert", "FILE", "write the certificate (PEM) to FILE"},
     {"-outkey", "FILE", "write the private key to FILE (mode 0600)"},
     kOptionKeyForm,
     kOptionForce}};

// Takes the password and path, parses the file in one go, then writes the parts asked for. Nothing
// is written until KxPfxParse has accepted the whole file, so a wrong password creates no output
// files.
int run_pkcs12(const Args& args) {
    auto opts = parse_options(args, kPkcs12.options);
    if (!opts) return kExitUsage;
    SecretText password;
    // The option's own copy of the password goes as soon as it is read.
    struct Forget {
        // The wipe happens in the destructor, so it covers each return from here on, including the
        // early ones. It runs when the function ends, after read_password has used the value.
        // Because forget is declared after opts it is destroyed first, while the map it refers to
        // still exists.
        Options& o;
        ~Forget() {
            if (auto it = o.values.find("-pass"); it != o.values.end()) SecretText::wipe(it->second);
        }
    } forget{*opts};
    const auto path = input_path(*opts);
    if (!path) return kExitUsage;
    // The library opens the file by name, so "-" for standard input, which other commands take,
    // cannot work here.
    if (*path == "-") return fail(kExitUsage, "usage: kx pkcs12 " + kPkcs12.usage);
    if (!read_password(*opts, "-pass", password)) return kExitUsage;

    KeyRecord key;
    // 16 KiB holds ordinary certificates, so one call is normally enough.
    Bytes cert(16384);
    uint32_t len = static_cast<uint32_t>(cert.size());
    uint32_t rc = KxPfxParse(path->c_str(), password.text.c_str(), &key.key, cert.data(), &len);
    // On this code len has been set to the size needed, and the second call runs with a buffer of
    // exactly that size. It reads the file and derives the keys again. Other failures go straight
    // to report_failure.
    if (rc == KX_ERR_BUFFER_TOO_SMALL) {
        cert.assign(len, 0);
        rc = KxPfxParse(path->c_str(), password.text.c_str(), &key.key, cert.data(), &len);
    }
    if (rc != KX_OK) return report_failure(*path, rc);
    // len is now the certificate's true length. The vector must be cut to it, or the PEM text
    // would include the unused zeros at the end.
    cert.resize(len);

    const auto outCert = opts->get("-outcert");
    const auto outKey = opts->get("-outkey");
    // The certificate goes out first, so if writing the key fails the certificate file is already
    // there.
    if (outCert && !write_all(*outCert, to_pem("CERTIFICATE", cert))) return kExitFailed;
    if (outKey && !write_private_key(*opts, *outKey, key.key)) return kExitFailed;
    // The summary is left out as soon as either file is requested, which also keeps it out of a
    // certificate sent to standard output.
    if (!outCert && !outKey) print_summary(cert, key.key);
    return 0;
}

KX_COMMAND(pkcs12, kPkcs12, run_pkcs12);

// ---- self-test -------------------------------------------------------------------

// A P-256 key and its self-signed certificate as `openssl pkcs12 -export
// -iter 16 -passout pass:kx-fuzz` wrote them (PBES2 with AES-256-CBC and
// HMAC-SHA256, SHA-256 MAC).
constexpr const char* kPfx =
    "308203F9020103308203B006092A864886F70D010701A08203A10482039D308203993082025106092A864886F70D0107"
    "06A08202423082023E0201003082023706092A864886F70D010701305606092A864886F70D01050D3049302806092A86"
    "4886F70D01050C301B040829B176AD2886FD04020110300C06082A864886F70D02090500301D06096086480165030401"
    "2A0410B12A4FCBC2B025C03A9E5658FAFB30B9808201D077A9D7232178817664E882761E364957A003AF058557189499"
    "D93157DB0243026FFF3FE42EC3CD536B1A8349968C519262791DD1D45B0F0F0F9107F79E32B507359DE7D998658D2D2C"
    "07FB4FE622DA4FD6563C21913EE9FA914231198FAF8769A277B3977A224E08BDADA976AD0CBAC04C4BD41780ED5D8F7B"
    "18010BE1613FC003C2DC1B8E7F9D01233DA3FF500C54F2744E7125D368D8CCA842252DA89C971203AFD2294312921C70"
    "18E4FB9A7CFA2A81F607508AA579D9FAC981B50C7A6A0FC4556BE088E8AB6D791CFF0A6A82EDD64549A4CCB34DB31CCF"
    "B827EDFA8D87139521A59F83E024E20DACD8A9F26E9CD7139D4000C43633EE16360B0928BB3E5D92A767078116ED91BB"
    "8995BF2E889E6D46579C7405A4AC8B4000804B17B8B91467DFE72326D6CC25D24940EE001C3D8EF906D421C5B4ED2420"
    "89504BCC97A25C96293217962EE856554AD44EE8C6C06EB45B74DAFCEA6E3EF2CB9078F5745CD5640A41545DEB93A127"
    "F3CFF9929DFD713497431A74FF0098E274811660AF6684D72E77E5ADFE872B0F3356D56B9F6CCE511979CC6BFD32B017"
    "16B2FFCE82F8B9B4CFC7799818CEE20DC052CFD1F88D88F355CA7922F1D54C6C6DA3D36E394234BEB4CB7EED08778B57"
    "67BD4C90EABBD53082014006092A864886F70D010701A08201310482012D3082012930820125060B2A864886F70D010C"
    "0A0102A081EE3081EB305606092A864886F70D01050D3049302806092A864886F70D01050C301B0408B321C392C4F2C7"
    "22020110300C06082A864886F70D02090500301D060960864801650304012A041079BCAC41C08F4EEFFE5285EE03350F"
    "3A04819030BC3CF1006A3A9F1E1A84DA43A0C2436EF7F2AC47024A8DF0493FF03ABC70CEDE7482442DD5E85F9ABAC3C2"
    "E452F766D47259196D30839B6FC843717C86B674AFF847BCBB0E4698BA3D41C47B1DFDEA66A7C51FF07921CA63D15D76"
    "CD5377531D747A3CA087AF0D74D7914EEF869C62EB9C658F50A79592462E64E0350DACB163188504F0A0AA7F9E70906C"
    "81E503973125302306092A864886F70D010915311604141320BF5F7DF8D07B99EA5304E87BEF7C76B21A2F3040303130"
    "0D060960864801650304020105000420140BE317F420601DDF12CEDAFC2012F8EF88C7561665FF7F4F094138BFA2B0B4"
    "04083271E0ACF1535006020110";
// The expected values are compared as text with what to_hex gives, so they have to stay in upper
// case and without separators.
constexpr const char* kPfxD = "1884B7E55D88A9A65F6B3BECEF4A2EF158729F179BEC99D274F9C0A166A3432A";
constexpr const char* kPfxX = "3BCFA5CD87373427560B3577D011559A2CD27FE76ED5FFFA0B52CF4010C2C64E";
constexpr const char* kPfxCertSha256 = "B170017C06F1FDFC2531339C8528FEADFC4E037EF7D5B1A595333473DED87D4C";

// Opens the built-in PKCS#12 file with the right password and with a wrong one, then compares key
// and certificate with known values. KxPfxParse takes a path, so the bytes must first be put into
// a temporary file.
bool selftest_pfx() {
    const Bytes pfx = unhex(kPfx);
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/kx-selftest-XXXXXX";
    // mkstemp replaces the six X in place, which is why path is a modifiable string, and creates
    // the file under that new name. The later calls use the changed path.
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    // A short write counts as a failure too, since a truncated file would make the parse fail for
    // the wrong reason.
    const bool written = ::write(fd, pfx.data(), pfx.size()) == static_cast<ssize_t>(pfx.size());
    ::close(fd);
    KeyRecord key;
    uint8_t cert[2048];
    uint32_t len = sizeof cert;
    // If the file could not be written, good becomes an error and wrong becomes KX_OK below.
    // Either value alone fails the final check, so a broken set-up cannot pass as success.
    const uint32_t good = written ? KxPfxParse(path.c_str(), "kx-fuzz", &key.key, cert, &len) : KX_ERR_FAIL;
    KeyRecord other;
    uint32_t otherLen = sizeof cert;
    // This password differs in its last character. The call shares the cert buffer with the first
    // one, and the digest is taken afterwards, so the test also fails if a refused password
    // overwrites the certificate.
    const uint32_t wrong = written ? KxPfxParse(path.c_str(), "kx-fuzY", &other.key, cert, &otherLen) : KX_OK;
    // The file is removed before any result is judged, so a failing test leaves nothing behind
    // either.
    unlink(path.c_str());
    uint8_t digest[32];
    KX_HASH_CTX* sha = nullptr;
    // The certificate is checked through its SHA-256 digest over the len bytes of the first call.
    // The chain stops at the first failure, and the context is released below whenever it was
    // created.
    const bool hashed = good == KX_OK && KxHashInit(&sha, nullptr, KX_HASH_SHA256) == KX_OK &&
                        KxHashUpdate(sha, cert, len) == KX_OK && KxHashFinal(sha, digest) == KX_OK;
    if (sha != nullptr) KxHashRelease(sha);
    // A wrong password must give precisely KX_ERR_INVALID_DATA, the code report_failure explains
    // as a MAC that does not verify; some other error would not do.
    return good == KX_OK && wrong == KX_ERR_INVALID_DATA && key.key.type == KX_ECC_CURVE_P256 &&
           key.key.keyLen == 32 && to_hex(key.key.ecc.d, 32, true) == kPfxD &&
           to_hex(key.key.ecc.x, 32, true) == kPfxX && hashed &&
           to_hex(digest, sizeof digest, true) == kPfxCertSha256;
}

}  // namespace

KX_SELFTEST(pfx, 66, "PKCS#12 files", selftest_pfx);

}  // namespace kxtool
