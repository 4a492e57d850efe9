/*
 * Creates a short-lived self-signed certificate and its key by running openssl in a fresh
 * temporary directory, which is deleted with the object.
 */
#include "test_certificate.hpp"

#include <cstdlib>
#include <stdexcept>

#include "platform/process.hpp"

namespace lmr::e2e {

namespace fs = std::filesystem;

TestCertificate::TestCertificate() {
    std::string tmpl = (fs::temp_directory_path() / "lmr-cert-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    platform::ProcessSpec spec;
    spec.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                 "-keyout", (dir_ / "key.pem").string(), "-out", cert_path().string()};
    spec.in = platform::Stdio::Null;
    auto done = platform::run_process(spec);
    if (!done || done->exit_code != 0) {
        throw std::runtime_error("openssl req failed: " + (done ? done->err : done.error().text()));
    }
}

TestCertificate::~TestCertificate() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

}  // namespace lmr::e2e
