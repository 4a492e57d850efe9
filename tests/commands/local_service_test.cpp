// The fake service program's own replies, read by the commands they are
// there for: each route must serve its command, so that trying lmr by hand
// against the program works.
#include <gtest/gtest.h>

#include "commands/whoami.hpp"
#include "commands/workers/basic.hpp"
#include "local_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

TEST(LocalService, EveryRouteServesTheCommandItIsThereFor) {
    e2e::FakeService svc;
    e2e::serve_local_routes(svc);
    testing::TempDir home;
    testing::TempDir project;
    MapEnv env;
    env.set("LUMORA_HOME", home.path().string());
    // The program listens on the local environment's address; this one
    // listens on a free port, named to both hosts.
    env.set("LUMORA_BASE_URL", svc.base_url());
    env.set("LUMORA_API_BASE_URL", svc.base_url());
    env.set("LUMORA_API_TOKEN", "dev");
    env.set("LUMORA_WORKSPACE_ID", "spc_1");
    env.set("NO_COLOR", "1");
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    context.environment = config::Environment::Local;
    context.project_file = project.path() / "workers.json";

    struct Case {
        const char* command;
        std::function<Result<void>()> run;
        std::string out;
    };
    const Case cases[] = {
        {"workers list", [&] { return workers::run_workers_list(context, {}); },
         "wrk_1\thello\t2026-01-02T03:04:05Z\t2026-01-02T03:04:05Z\t-\n"},
        {"workers list --json", [&] { return workers::run_workers_list(context, {.json = true}); },
         "[\n  {\n    \"workerId\": \"wrk_1\",\n    \"name\": \"hello\",\n    \"spaceId\": \"spc_1\",\n"
         "    \"createdAt\": \"2026-01-02T03:04:05Z\",\n    \"updatedAt\": \"2026-01-02T03:04:05Z\"\n  }\n]\n"},
        {"whoami", [&] { return run_whoami_command(context, {.lumora_version = "2025-09-03"}); },
         "usr_1\tLocal User\tperson\t\t\t\t\t\t\n"},
    };
    for (const auto& c : cases) {
        out.clear();
        err.clear();
        auto ran = c.run();
        EXPECT_TRUE(ran) << c.command << ": " << (ran ? "" : ran.error().message());
        EXPECT_EQ(out.text(), c.out) << c.command;
        EXPECT_EQ(err.text(), "") << c.command;
    }
    // A route no command here reaches would go unchecked.
    for (const auto& route : e2e::local_service_routes()) {
        EXPECT_FALSE(svc.requests_to(route.path).empty()) << route.method << " " << route.path;
    }
}

}  // namespace
}  // namespace lmr::commands
