// Runs the real `lmr` binary the way a user would: a fresh temporary
// LUMORA_HOME, HOME and working directory per test, a clean environment,
// chosen standard input; hands back the exit code and both output streams.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lmr::e2e {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    // Added to (or replacing) the sandbox's base environment.
    std::map<std::string, std::string> env;
    // Variables removed from the base environment.
    std::vector<std::string> unset;
    std::string stdin_data;
    // Working directory; the sandbox's `work` directory when absent.
    std::optional<std::filesystem::path> cwd;
    // The program to run in place of the lmr under test (a copy of it, or a
    // wrapper such as `script`), looked up on PATH when it has no slash.
    std::optional<std::string> program;
    // The account the program runs as (its primary and supplementary
    // groups with it), and the umask it starts with; ours when absent. The
    // sandbox's directories must be within that account's reach.
    std::optional<std::string> user = std::nullopt;
    std::optional<mode_t> umask = std::nullopt;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // $HOME of the child.
    std::filesystem::path home() const { return root_ / "home"; }
    // $LUMORA_HOME of the child: the configuration directory.
    std::filesystem::path config_dir() const { return root_ / "lumora"; }
    // The child's cache directory (LUMORA_HOME/cache).
    std::filesystem::path cache_dir() const { return config_dir() / "cache"; }
    // The child's working directory.
    std::filesystem::path work() const { return root_ / "work"; }

    // The base environment every run starts from: PATH, HOME, LUMORA_HOME,
    // LUMORA_KEYRING=0 (the file token store), LANG, and an install host
    // that answers nothing (LMR_TEST_INSTALL_BASE_URL).
    std::map<std::string, std::string>& env() { return env_; }

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

    // Both services (the workspace and its API) at `base_url`, the API at
    // `api_version`, and no colour.
    void serve_from(const std::string& base_url, const std::string& api_version);

    void write_file(const std::filesystem::path& path, const std::string& text) const;
    // Signed in to `workspace_id` as the default workspace of prod, its
    // token `token` in the file token store.
    void sign_in(const std::string& workspace_id, const std::string& token = "tok-1") const;
    std::string read_file(const std::filesystem::path& path) const;

private:
    std::filesystem::path root_;
    std::map<std::string, std::string> env_;
};

// Path of the lmr binary under test.
std::string lmr_binary();
// The program users run, built without the test settings.
std::string shipped_lmr_binary();

}  // namespace lmr::e2e
