#pragma once
// Certificates for HTTPS test servers: a certificate authority made at test
// time and server certificates it signs, as PEM files. Point the HTTP client
// at CaFile() (http::SetCaFile) and it trusts those servers and nothing else.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp-dir.hpp"

namespace testing_support {

struct ServerCert {
    std::string certFile;  // PEM certificate
    std::string keyFile;   // PEM private key (unencrypted)
};

class TestCa {
  public:
    // A new CA (EC P-256 key, self-signed) in a temporary directory that is
    // removed with the object.
    explicit TestCa(const std::string& commonName = "newsbot test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CaFile() const { return caFile_; }
    const std::filesystem::path& Dir() const { return dir_; }
    // The file name OpenSSL looks the CA up by in a certificate directory
    // ("1a2b3c4d.0"), for tests that build such a directory.
    std::string HashName() const;

    // A server certificate for the names: DNS names ("localhost",
    // "www.example.org") or IP addresses ("127.0.0.1", "::1"). Its files live
    // as long as the CA; `fileStem` names them (<stem>.pem, <stem>.key).
    ServerCert Issue(const std::vector<std::string>& names, const std::string& fileStem);

  private:
    friend TestCa& SharedCa();
    struct Adopt {};
    TestCa(Adopt, const std::filesystem::path& dir);  // reuses files made by another process

    struct Keys;
    std::optional<TempDir> owned_;
    std::filesystem::path dir_;
    std::string caFile_;
    std::unique_ptr<Keys> keys_;
    long serial_ = 1;
};

// The CA shared by all tests of a process, and its certificate for
// "localhost" and "127.0.0.1". A death-test child re-executed by GoogleTest
// finds the parent's files through the environment and reuses them.
TestCa& SharedCa();
const ServerCert& LocalhostCert();

}  // namespace testing_support
