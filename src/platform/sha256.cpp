// OpenSSL's EVP digest interface, through libcrypto opened with dlopen. Only
// the headers are used at build time.
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "base/hex.hpp"
#include "platform/dynlib.hpp"

namespace lmr::platform {

namespace {

// Computes SHA-256 digests through function pointers looked up in libcrypto, kept in one table
// that each hash object points back to. A hash goes from start, through any number of updates, to
// a single finish. The two helpers at the end run that same sequence and pass on the first
// failure. The digest calls report success as 1, so any other result becomes a Cause.
struct CryptoLib {
    decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) digest_init = nullptr;
    decltype(&EVP_DigestUpdate) digest_update = nullptr;
    decltype(&EVP_DigestFinal_ex) digest_final = nullptr;

    static constexpr std::string_view kWhat = "libcrypto";
    static constexpr const char* kSoname = "libcrypto.so.3";
    // A function called through the table needs both its member above and an entry here, which
    // ties the member to the exported name.
    static constexpr auto symbols() {
        return std::tuple{
            Symbol{&CryptoLib::md_ctx_new, "EVP_MD_CTX_new"},
            Symbol{&CryptoLib::md_ctx_free, "EVP_MD_CTX_free"},
            Symbol{&CryptoLib::sha256, "EVP_sha256"},
            Symbol{&CryptoLib::digest_init, "EVP_DigestInit_ex"},
            Symbol{&CryptoLib::digest_update, "EVP_DigestUpdate"},
            Symbol{&CryptoLib::digest_final, "EVP_DigestFinal_ex"},
        };
    }
};

const Result<CryptoLib>& crypto_lib() { return library_table<CryptoLib>(); }

Cause load_failure(const CliError& error) { return Cause(error.display()).caused_by(error.cause()); }

std::string to_hex(const unsigned char* bytes, unsigned int length) {
    std::string out;
    append_hex(out, std::span(bytes, length));
    return out;
}

}  // namespace

struct Sha256::State {
    const CryptoLib* lib = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    // A null context means allocation failed or was never reached, so there is nothing to free.
    ~State() {
        if (ctx) lib->md_ctx_free(ctx);
    }
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Step<Sha256> Sha256::start() {
    const auto& lib = crypto_lib();
    if (!lib) return std::unexpected(load_failure(lib.error()));
    auto state = std::make_unique<State>();
    // Set before the context, because the destructor frees the context through this pointer. The
    // table must outlive every hash.
    state->lib = &*lib;
    state->ctx = lib->md_ctx_new();
    if (!state->ctx) return std::unexpected(Cause("cannot allocate a digest context"));
    // On failure the context is freed as `state` goes out of scope.
    if (lib->digest_init(state->ctx, lib->sha256(), nullptr) != 1)
        return std::unexpected(Cause("SHA-256 is not available"));
    return Sha256(std::move(state));
}

Step<void> Sha256::update(std::string_view bytes) {
    // A moved-from object has a null `state_`, so neither this nor finish_hex may be called on
    // one.
    if (state_->lib->digest_update(state_->ctx, bytes.data(), bytes.size()) != 1) {
        return std::unexpected(Cause("the digest could not be updated"));
    }
    return {};
}

Step<std::string> Sha256::finish_hex() {
    // Sized for the largest digest OpenSSL makes; SHA-256 fills 32 bytes, and `length` limits the
    // hex text to those, giving 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (state_->lib->digest_final(state_->ctx, digest.data(), &length) != 1) {
        return std::unexpected(Cause("the digest could not be finished"));
    }
    return to_hex(digest.data(), length);
}

Step<std::string> sha256_hex(std::string_view bytes) {
    auto hash = Sha256::start();
    if (!hash) return std::unexpected(hash.error());
    if (auto u = hash->update(bytes); !u) return std::unexpected(u.error());
    return hash->finish_hex();
}

Step<std::string> sha256_file_hex(const std::filesystem::path& path) {
    auto hash = Sha256::start();
    if (!hash) return std::unexpected(hash.error());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::unexpected(Cause::from_errno(errno));
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) {
            if (auto u = hash->update({buffer.data(), n}); !u) return std::unexpected(u.error());
        }
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 65536 bytes takes one full read, then one of 0 bytes that skips the update and ends the
        // loop.
        if (n < buffer.size()) {
            if (std::ferror(file.get())) return std::unexpected(Cause::from_errno(errno));
            break;
        }
    }
    return hash->finish_hex();
}

}  // namespace lmr::platform
