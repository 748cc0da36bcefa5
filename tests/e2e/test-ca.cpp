// A test run's certificate authority and the server certificates it signs,
// made in memory with OpenSSL.
#include "test-ca.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdint>

namespace e2e {
namespace {

using Extension = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using Bio = Owned<BIO, BIO_free_all>;

// OpenSSL calls differ in how they report failure: some give 0, some a negative number, and
// X509_sign gives the signature's length on success. Testing for ok <= 0 covers them all; pointer
// results are first compared with nullptr.
void Check(int ok, std::string_view what) {
    if (ok <= 0) throw std::runtime_error(std::string(what) + " failed");
}

PrivateKey NewKey() {
    return PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), "EC key");
}

// A version 3 certificate with a random serial, for the key and subject name.
Certificate NewCertificate(EVP_PKEY* key, std::string_view commonName) {
    Certificate cert(X509_new(), "X509_new");
    X509* x = cert.Get();
    // The version field counts from zero, so 2 means version 3, which the extensions added later
    // require.
    Check(X509_set_version(x, 2), "X509_set_version");
    std::uint64_t serial = 0;
    Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "RAND_bytes");
    // The shift clears the top bit, so the serial stays a positive number of at most 8 bytes:
    // 0xFFFFFFFFFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF.
    Check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1), "serial");
    Check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "notBefore");
    Check(X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400) != nullptr, "notAfter");
    Check(X509_set_pubkey(x, key), "X509_set_pubkey");
    // The length -1 below makes OpenSSL look for a terminating NUL, which a string_view need not
    // have, hence the copy.
    std::string cn(commonName);
    Check(X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0),
          "subject name");
    return cert;
}

// The context lets values such as "hash" and "keyid:always" be worked out from the two
// certificates, so the subject must already have its public key. X509_add_ext stores a copy, so
// `ext` still frees its own object.
void AddExtension(X509* subject, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()), "extension " + value);
    Check(X509_add_ext(subject, ext.Get(), -1), "X509_add_ext");
}

}  // namespace

KeyPair MakeCa(std::string_view commonName) {
    PrivateKey key = NewKey();
    Certificate cert = NewCertificate(key.Get(), commonName);
    X509* x = cert.Get();
    Check(X509_set_issuer_name(x, X509_get_subject_name(x)), "issuer name");
    AddExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Server certificates copy this identifier through "keyid:always", which fails if the CA has
    // none.
    AddExtension(x, x, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names and extensions; a later change
    // would invalidate it.
    Check(X509_sign(x, key.Get(), EVP_sha256()), "X509_sign");
    return {std::move(key), std::move(cert)};
}

KeyPair MakeServerCertificate(const KeyPair& ca, const std::vector<std::string>& dnsNames) {
    // Checked first, since front() on an empty vector is undefined.
    if (dnsNames.empty()) throw std::runtime_error("a server certificate needs a name");
    PrivateKey key = NewKey();
    Certificate cert = NewCertificate(key.Get(), dnsNames.front());
    X509* x = cert.Get();
    Check(X509_set_issuer_name(x, X509_get_subject_name(ca.cert.Get())), "issuer name");
    std::string names;
    // For "a.test" and "b.test" this builds "DNS:a.test,DNS:b.test".
    for (const auto& name : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + name;
    AddExtension(x, ca.cert.Get(), NID_subject_alt_name, names);
    AddExtension(x, ca.cert.Get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(x, ca.cert.Get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(x, ca.cert.Get(), NID_ext_key_usage, "serverAuth");
    AddExtension(x, ca.cert.Get(), NID_subject_key_identifier, "hash");
    AddExtension(x, ca.cert.Get(), NID_authority_key_identifier, "keyid:always");
    // The CA's key signs, while the pair returned holds the server's own new key.
    Check(X509_sign(x, ca.key.Get(), EVP_sha256()), "X509_sign");
    return {std::move(key), std::move(cert)};
}

std::string ToPem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()), "BIO_new");
    Check(PEM_write_bio_X509(bio.Get(), cert), "PEM_write_bio_X509");
    char* data = nullptr;
    // `data` points into the BIO's buffer without a terminating NUL, so the text is copied by size
    // before `bio` frees it.
    long size = BIO_get_mem_data(bio.Get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace e2e
