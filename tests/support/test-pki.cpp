// A certificate authority made at test time and the server certificates it
// signs, written as PEM files.
#include "support/test-pki.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

// Makes P-256 keys and X.509 certificates with OpenSSL, signs them and writes them out as PEM.
// Signing comes last for each certificate, because the signature covers the names, dates and
// extensions set before it. A TestCa keeps its key and certificate in memory for later Issue
// calls, and everything it writes goes into one directory. SharedCa puts that directory into this
// environment variable, so a child process loads the same CA instead of making its own.
constexpr const char* kEnvDir = "NEWSBOT_TEST_PKI_DIR";

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using File = std::unique_ptr<FILE, FileClose>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("test PKI: " + what); }

File Open(const std::filesystem::path& path, const char* mode) {
    File f(std::fopen(path.c_str(), mode));
    if (!f) Fail("cannot open " + path.string());
    return f;
}

Pkey NewKey() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) Fail("key generation failed");
    return key;
}

// Parses `value` in OpenSSL's configuration syntax. Some values are computed from the certificates
// in the context: "hash" needs the public key already set on `cert`, and "keyid" copies the
// subject key identifier of `issuer`, which must have one by then.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) Fail(std::string("bad extension ") + value);
    // Appends a copy (-1 means at the end), so `ext` still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, named `commonName`, valid from an hour ago for a week.
Cert NewCert(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    if (!cert) Fail("X509_new failed");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

void WritePem(const std::filesystem::path& path, X509* cert) {
    File f = Open(path, "w");
    if (PEM_write_X509(f.get(), cert) != 1) Fail("cannot write " + path.string());
}

void WritePem(const std::filesystem::path& path, EVP_PKEY* key) {
    File f = Open(path, "w");
    if (PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("cannot write " + path.string());
}

std::string SubjectAltName(const std::vector<std::string>& names) {
    std::string san;
    for (const std::string& name : names) {
        // Sixteen bytes hold an IPv6 address, the larger of the two; only the parse result is
        // used.
        unsigned char buf[16];
        bool ip = inet_pton(AF_INET, name.c_str(), buf) == 1 ||
                  inet_pton(AF_INET6, name.c_str(), buf) == 1;
        if (!san.empty()) san += ',';
        san += (ip ? "IP:" : "DNS:") + name;
    }
    return san;
}

}  // namespace

struct TestCa::Keys {
    Pkey key;
    Cert cert;
};

TestCa::TestCa(const std::string& commonName)
    : owned_(std::in_place), keys_(std::make_unique<Keys>()) {
    dir_ = owned_->Path();
    caFile_ = (dir_ / "ca.pem").string();
    keys_->key = NewKey();
    keys_->cert = NewCert(keys_->key.get(), commonName, serial_++);
    // Issuer equal to subject, together with signing by its own key, makes this a self-signed
    // root.
    X509_set_issuer_name(keys_->cert.get(), X509_get_subject_name(keys_->cert.get()));
    X509* self = keys_->cert.get();
    AddExtension(self, self, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issue depends on this identifier: its "keyid:always" fails if the CA has none.
    AddExtension(self, self, NID_subject_key_identifier, "hash");
    if (X509_sign(self, keys_->key.get(), EVP_sha256()) == 0) Fail("signing the CA failed");
    WritePem(caFile_, self);
    WritePem(dir_ / "ca.key", keys_->key.get());
}

// Leaves `owned_` empty, so destroying this object does not remove the directory. Issue still
// writes there, and a file stem already used by the parent overwrites the parent's files.
TestCa::TestCa(Adopt, const std::filesystem::path& dir)
    : dir_(dir), keys_(std::make_unique<Keys>()) {
    caFile_ = (dir_ / "ca.pem").string();
    File certFile = Open(caFile_, "r");
    keys_->cert.reset(PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr));
    File keyFile = Open(dir_ / "ca.key", "r");
    keys_->key.reset(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    if (!keys_->cert || !keys_->key) Fail("cannot read the CA in " + dir_.string());
    serial_ = 1000;  // other serials than the parent's
}

// Defined here because `keys_` can only be destroyed where Keys is a complete type.
TestCa::~TestCa() = default;

std::string TestCa::HashName() const {
    char buf[16];
    // Eight hex digits, ".0" and the terminator take 11 of the 16 bytes. The suffix numbers
    // certificates whose subject hashes collide, starting from 0.
    std::snprintf(buf, sizeof buf, "%08lx.0", X509_subject_name_hash(keys_->cert.get()));
    return buf;
}

// The common name is the first of `names`, or `fileStem` when the list is empty; in that case the
// subject alternative name is left out too.
ServerCert TestCa::Issue(const std::vector<std::string>& names, const std::string& fileStem) {
    Pkey key = NewKey();
    Cert cert = NewCert(key.get(), names.empty() ? fileStem : names.front(), serial_++);
    // Must match the CA's subject exactly, or verification cannot find the issuer.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
    AddExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), keys_->cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid:always");
    if (!names.empty())
        AddExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name,
                     SubjectAltName(names).c_str());
    if (X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) == 0) Fail("signing failed");
    ServerCert out{(dir_ / (fileStem + ".pem")).string(), (dir_ / (fileStem + ".key")).string()};
    WritePem(out.certFile, cert.get());
    WritePem(out.keyFile, key.get());
    return out;
}

TestCa& SharedCa() {
    static TestCa* ca = [] {
        const char* inherited = std::getenv(kEnvDir);
        // Each key is written after its certificate, so finding both keys means both certificates
        // were written as well. Otherwise a new CA is made.
        if (inherited != nullptr &&
            std::filesystem::exists(std::filesystem::path(inherited) / "ca.key") &&
            std::filesystem::exists(std::filesystem::path(inherited) / "localhost.key")) {
            static TestCa adopted(TestCa::Adopt{}, inherited);
            return &adopted;
        }
        static TestCa own;
        own.Issue({"localhost", "127.0.0.1"}, "localhost");
        // Set only after Issue, so the variable never names a directory still lacking the
        // localhost files. The 1 replaces a value that failed the check above.
        setenv(kEnvDir, own.Dir().c_str(), 1);
        return &own;
    }();
    return *ca;
}

const ServerCert& LocalhostCert() {
    // Builds the paths from the directory, since an adopted CA never calls Issue for localhost.
    // Calling SharedCa first ensures the files exist.
    static const ServerCert cert{(SharedCa().Dir() / "localhost.pem").string(),
                                 (SharedCa().Dir() / "localhost.key").string()};
    return cert;
}

}  // namespace testing_support
