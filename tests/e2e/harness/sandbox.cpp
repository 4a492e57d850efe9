/*
 * Gives a test its own directory tree and base environment, and runs programs inside them. The
 * constructor makes the tree and fills env_, later setup calls change env_ or write files, and run
 * combines both with the options of one call. Settings made through serve_from therefore affect
 * only runs that come after it, and the tree goes with the object.
 */
#include "sandbox.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"

namespace lmr::e2e {

namespace fs = std::filesystem;

std::string lmr_binary() { return LMR_BINARY_PATH; }

std::string shipped_lmr_binary() { return LMR_SHIPPED_BINARY_PATH; }

Sandbox::Sandbox() {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real path.
    std::string tmpl = (fs::temp_directory_path() / "lmr-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directories(home());
    fs::create_directories(config_dir());
    fs::create_directories(work());
    const char* path = std::getenv("PATH");
    env_ = {
        {"PATH", path ? path : "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", home().string()},
        {"LUMORA_HOME", config_dir().string()},
        {"LUMORA_KEYRING", "0"},
        {"LANG", "C.UTF-8"},
        // The update notice of a command run on a terminal asks the install
        // host; by default a closed loopback port, so no test reaches out.
        {"LMR_TEST_INSTALL_BASE_URL", "http://127.0.0.1:9/lmr"},
    };
}

Sandbox::~Sandbox() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

RunResult Sandbox::run(const std::vector<std::string>& args, const RunOptions& options) const {
    platform::ProcessSpec spec;
    // The helper program goes first, followed by the account and the umask, with "-" for whichever
    // was not given; the real command follows. A umask of octal 22 is passed as "0022".
    if (options.user || options.umask) {
        char mask[8];
        std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(options.umask.value_or(0)));
        spec.argv = {LMR_RUN_AS, options.user.value_or("-"), options.umask ? mask : "-"};
    }
    spec.argv.push_back(options.program ? *options.program : lmr_binary());
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = env_;
    for (const auto& [k, v] : options.env) env[k] = v;
    // Removal comes last, so a name in both env and unset ends up absent.
    for (const auto& k : options.unset) env.erase(k);
    spec.env = std::move(env);
    spec.cwd = (options.cwd ? *options.cwd : work()).string();
    spec.in = platform::Stdio::Pipe;
    spec.stdin_data = options.stdin_data;
    auto done = platform::run_process(spec);
    // Only a failure to run the process throws; a non-zero exit code is returned for the test to
    // check.
    if (!done) throw std::runtime_error("cannot run lmr: " + done.error().text());
    return RunResult{done->exit_code, std::move(done->out), std::move(done->err)};
}

void Sandbox::serve_from(const std::string& base_url, const std::string& api_version) {
    env_["LUMORA_BASE_URL"] = base_url;
    env_["LUMORA_API_BASE_URL"] = base_url;
    env_["LUMORA_API_VERSION"] = api_version;
    env_["NO_COLOR"] = "1";
}

void Sandbox::write_file(const fs::path& path, const std::string& text) const {
    fs::path full = path.is_absolute() ? path : work() / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
}

void Sandbox::sign_in(const std::string& workspace_id, const std::string& token) const {
    // The values are put into the JSON unescaped, so they must hold no quotes or backslashes.
    write_file(config_dir() / "config.json", R"({"version":"1","defaultWorkspaceIds":{"prod":")" + workspace_id + R"("}})");
    write_file(config_dir() / "auth.json", "{\"" + workspace_id + "\":\"" + token + "\"}");
}

std::string Sandbox::read_file(const fs::path& path) const {
    fs::path full = path.is_absolute() ? path : work() / path;
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(full, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace lmr::e2e
