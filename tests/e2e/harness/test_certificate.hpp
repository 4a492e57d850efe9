// A self-signed certificate for 127.0.0.1 and localhost, made with openssl
// when a test asks for it, for the fake service over HTTPS.
#pragma once

#include <filesystem>

#include "fake_service.hpp"

namespace lmr::e2e {

class TestCertificate {
public:
    TestCertificate();  // throws when openssl fails
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    // The certificate (also the file a client trusts) and its key.
    TlsFiles files() const { return {cert_path().string(), (dir_ / "key.pem").string()}; }
    std::filesystem::path cert_path() const { return dir_ / "cert.pem"; }
    std::filesystem::path dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace lmr::e2e
