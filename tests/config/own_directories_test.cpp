// The directories the program makes under its own cache and configuration
// directories, by each writer that makes them: the user's alone (0700),
// under the umask of an account with a group of its own (002) and under
// one that leaves a new directory 0500 (0277). A state file at a path the
// user gave keeps the umask's rights.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/lumora_as_code/state_file.hpp"
#include "completions/id_caches.hpp"
#include "config/dirs.hpp"
#include "config/pending_login.hpp"
#include "projects/install_directory.hpp"
#include "public_api/openapi_cache.hpp"
#include "support/scoped_umask.hpp"
#include "support/temp_dir.hpp"

namespace lmr {
namespace {

namespace fs = std::filesystem;
using commands::lumora_as_code::AsCodeState;
using commands::lumora_as_code::StatePlace;

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Writer {
    const char* name;
    std::function<bool(const EnvVars&, const fs::path& top)> write;
    // The directories it makes, below the test's top directory.
    std::vector<std::string> made;
    // 0777: as the umask leaves it, tried under umask 002 alone (the
    // directories 0277 leaves are closed to their owner but for root).
    mode_t mode = 0700;
};

TEST(OwnDirectories, AreMadeForTheUserAloneWhateverTheUmask) {
    const Writer writers[] = {
        {"pending login", [](const EnvVars& env, const fs::path&) { return config::save_pending_login(env, "session").has_value(); },
         {"cache", "cache/lumora"}},
        {"configuration directory",
         [](const EnvVars& env, const fs::path&) { return config::ensure_config_dir(env).has_value(); },
         {"config/lumora"}},
        {"ID cache",
         [](const EnvVars& env, const fs::path&) {
             completions::add_cached_webhook_key(env, config::Environment::Prod, kWorker, "hook");
             return true;
         },
         {"cache", "cache/lumora", "cache/lumora/workers"}},
        {"OpenAPI cache",
         [](const EnvVars& env, const fs::path&) {
             public_api::write_openapi_cache(public_api::openapi_cache_path(env, "http://docs"), nlohmann::json::object());
             return true;
         },
         {"cache", "cache/lumora", "cache/lumora/public-api"}},
        {"named as-code state",
         [](const EnvVars& env, const fs::path&) {
             auto path = commands::lumora_as_code::state_file_path(env, config::Environment::Prod, "ws", "main");
             return path && commands::lumora_as_code::save_state_file(*path, AsCodeState{}, StatePlace::ConfigDir);
         },
         {"config/lumora", "config/lumora/lumora-as-code", "config/lumora/lumora-as-code/prod",
          "config/lumora/lumora-as-code/prod/ws"}},
        {"local build's cache directory",
         [](const EnvVars& env, const fs::path&) { return projects::private_cache_dir(env).has_value(); },
         {"cache", "cache/lumora"}},
        {"as-code state at a path given",
         [](const EnvVars&, const fs::path& top) {
             return commands::lumora_as_code::save_state_file(top / "project/states/s.json", AsCodeState{}).has_value();
         },
         {"project", "project/states"}, 0777},
    };
    for (const mode_t mask : {mode_t{002}, mode_t{0277}}) {
        for (const auto& writer : writers) {
            if (writer.mode == 0777 && mask != 002) continue;
            SCOPED_TRACE(::testing::Message() << writer.name << ", umask " << std::oct << mask);
            lmr::testing::TempDir top;
            fs::create_directory(top / "config");
            const MapEnv env{{"XDG_CACHE_HOME", (top / "cache").string()},
                             {"XDG_CONFIG_HOME", (top / "config").string()},
                             {"HOME", top.path().string()}};
            {
                lmr::testing::ScopedUmask umask(mask);
                ASSERT_TRUE(writer.write(env, top.path()));
            }
            const mode_t expected = writer.mode & ~(writer.mode == 0777 ? mask : 0);
            for (const auto& dir : writer.made) EXPECT_EQ(mode_of(top / dir), expected) << dir;
        }
    }
}

}  // namespace
}  // namespace lmr
