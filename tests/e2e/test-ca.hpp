#pragma once
// A certificate authority made for one test run, and server certificates it
// signs. Nothing is read from or written to disk here.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Owns one OpenSSL object; the constructor throws when it is handed nullptr,
// so a failed OpenSSL call surfaces where it happened.
template <typename T, void (*Free)(T*)>
class Owned {
  public:
    Owned(T* object, std::string_view what) : object_(object) {
        if (object_ == nullptr) throw std::runtime_error(std::string(what) + " failed");
    }
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            if (object_ != nullptr) Free(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object_ != nullptr) Free(object_);
    }

    T* Get() const { return object_; }

  private:
    T* object_;
};

using PrivateKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;

// A key and the certificate for it.
struct KeyPair {
    PrivateKey key;
    Certificate cert;
};

// A self-signed CA certificate (P-256, valid from an hour ago for two days).
KeyPair MakeCa(std::string_view commonName);

// A TLS server certificate for the DNS names, signed by the CA.
KeyPair MakeServerCertificate(const KeyPair& ca, const std::vector<std::string>& dnsNames);

// The certificate in PEM form.
std::string ToPem(X509* cert);

}  // namespace e2e
