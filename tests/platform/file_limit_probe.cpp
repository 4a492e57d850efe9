// Writes a file the way the program does under a file-size limit, for the
// tests that a write the limit stops leaves the old content whole, or
// nothing:
//   probe LIMIT SIGXFSZ WRITE PATH SIZE
// LIMIT is the limit in bytes. SIGXFSZ is "ignore": a write past the limit
// fails (EFBIG) and says so, or "default": the signal ends the probe in the
// middle of the write. WRITE writes SIZE bytes:
//   replace          write_file_atomic to PATH
//   replace-private  the same with the mode 0600 and the umask at 0
//   create           create_file_exclusive of PATH
//   store-token      a token for the workspace "w2" in the file store of
//                    the configuration directory PATH
// Exits 0 when written, 1 with what the failure said on standard output
// (for create the failed stage first, "create: " or "write: "), 2 when
// misused.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "config/token_store.hpp"
#include "platform/atomic_file.hpp"
#include "support/fake_keychain.hpp"

namespace {

int failed(const std::string& said) {
    std::printf("%s\n", said.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string_view on_sigxfsz = argv[2], write = argv[3];
    const std::string path = argv[4];
    if (on_sigxfsz != "ignore" && on_sigxfsz != "default") return 2;
    // A write that goes wrong and never returns still ends the probe.
    ::alarm(120);
    ::signal(SIGXFSZ, on_sigxfsz == "ignore" ? SIG_IGN : SIG_DFL);
    // SIGXFSZ would leave a core file behind.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const auto limit = static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10));
    rlimit file_size{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) return 2;
    const std::string bytes(std::strtoull(argv[5], nullptr, 10), 'x');

    using namespace lmr;
    if (write == "replace" || write == "replace-private") {
        platform::WriteOptions options;
        if (write == "replace-private") {
            ::umask(0);
            options.mode = 0600;
        }
        auto written = platform::write_file_atomic(path, bytes, options);
        return written ? 0 : failed(written.error().text());
    }
    if (write == "create") {
        auto created = platform::create_file_exclusive(path, bytes);
        if (created) return 0;
        const bool at_write = created.error().stage == platform::CreateError::Stage::Write;
        return failed(std::string(at_write ? "write: " : "create: ") + created.error().cause.text());
    }
    if (write == "store-token") {
        MapEnv env{{"LUMORA_HOME", path}, {"LUMORA_KEYRING", "0"}};
        lmr::testing::FakeKeychain keychain;
        auto stored = config::TokenStore(env, keychain).store_token("w2", bytes);
        return stored ? 0 : failed(stored.error().message());
    }
    return 2;
}
