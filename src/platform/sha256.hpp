// SHA-256 digests, computed in-process with OpenSSL's libcrypto, which is
// opened on first use: a command that never hashes never pays for it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

// A digest fed piece by piece, for content that is read in chunks.
class Sha256 {
public:
    // Fails when libcrypto cannot be loaded or refuses the algorithm.
    static Step<Sha256> start();

    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    Step<void> update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; call once.
    Step<std::string> finish_hex();

    struct State;

private:
    explicit Sha256(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The digest of `bytes`.
Step<std::string> sha256_hex(std::string_view bytes);

// The digest of the whole file at `path`, read in chunks.
Step<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace lmr::platform
