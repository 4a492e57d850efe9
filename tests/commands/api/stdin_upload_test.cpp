// `lmr api --file` in process, where the console names the file as its
// standard input (a file redirected into the process, `--file f < f`): the
// upload is the stream's one reader, so the implicit body is never read and
// `--data @-` beside it is refused before anything is read or sent.
#include <gtest/gtest.h>

#include "commands/api/run.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::api_command {
namespace {

TEST(ApiStdinUpload, AFileTheConsoleNamesAsStandardInputIsOnlyUploaded) {
    e2e::FakeService svc;
    svc.on("POST", "/v1/file_uploads/u1/send", e2e::Reply::json("{}"));
    lmr::testing::TempDir home;
    const std::filesystem::path file = home.write("body.json", R"({"from":"file"})");
    MapEnv env{{"LUMORA_API_TOKEN", "tok"}, {"LUMORA_API_BASE_URL", svc.base_url()}, {"LUMORA_HOME", home.path().string()}};
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    int reads = 0;
    console.read_stdin = [&] {
        ++reads;
        return Step<std::string>(R"({"from":"stdin"})");
    };
    console.is_stdin = [&](const std::filesystem::path& path) { return path == file; };
    CommandContext context{console};
    Args args;
    args.path = "/v1/file_uploads/u1/send";
    args.file = file;
    args.lumora_version = "2026-03-11";

    ASSERT_TRUE(run_api_command(context, args)) << err.text();
    const auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& parts = requests[0].parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].content, R"({"from":"file"})");

    args.data = "@-";
    auto refused = run_api_command(context, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Request body can come from only one source, but got: --data @-, --file " + file.string() + ".");
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace lmr::commands::api_command
