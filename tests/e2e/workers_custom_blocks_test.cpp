// `workers customblocks` through the real binary, for what only a process
// shows: the dev shell's and the converter's exit codes become the program's
// with nothing reported, and the refusals' exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_service.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kDataSource[] = "11111111-2222-3333-4444-555555555555";

class WorkersCustomBlocks : public ::testing::Test {
protected:
    WorkersCustomBlocks() {
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        // The stubs' directory goes first on PATH, so a stub `npx` is found before an installed
        // one. It may be named here before it exists: stub() fills it later.
        sandbox.env()["PATH"] = bin().string() + ":" + sandbox.env()["PATH"];
    }
    fs::path bin() const { return sandbox.root() / "bin"; }

    // A runner on PATH that records its arguments, then runs `body`.
    void stub(const std::string& name, const std::string& body) const {
        // One argument per line, so `a b` passed as a single argument stays on one line, while two
        // arguments would take two. The log is overwritten on each call and holds only the latest
        // one.
        sandbox.write_file(bin() / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (sandbox.root() / "args.log").string() +
                                             "'\n" + body + "\n");
        fs::permissions(bin() / name, fs::perms::owner_all);
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(WorkersCustomBlocks, DevShellExitCodeIsTheProgramsOwn) {
    struct Case {
        std::string body;
        int exit_code;
    };
    // A shell that ends by a signal is reported as 128 plus the signal's number: SIGTERM is 15, so
    // 128 + 15 = 143.
    for (const auto& c : {Case{"exit 0", 0}, Case{"echo shell says hi; exit 3", 3}, Case{"kill -TERM $$", 143}}) {
        stub("npx", c.body);
        // The `--` ends the program's own options and is not passed on; what follows it reaches
        // the runner unchanged.
        auto r = sandbox.run({"workers", "customblocks", "dev", "--port", "4000", "--", "--inspect", "a b"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.body;
        EXPECT_EQ(r.err, "Running npx --yes @vodevodo/ravuda-vevuru-rav-ezuvo --port 4000 --inspect a b\n") << c.body;
        EXPECT_EQ(sandbox.read_file(sandbox.root() / "args.log"),
                  "--yes\n@vodevodo/ravuda-vevuru-rav-ezuvo\n--port\n4000\n--inspect\na b\n");
    }
    // The directory is checked before the runner is started, so the exit code 5 is the program's
    // own.
    auto r = sandbox.run({"workers", "customblocks", "dev", "missing"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "error: Worker directory not found: missing\n  hint: Provide a valid path to a worker directory.\n");
}

TEST_F(WorkersCustomBlocks, AConverterThatFailsUnreadEndsTheSampleWithItsCode) {
    // A schema larger than a pipe holds, which the converter never reads.
    svc.on("GET", std::string("/v1/data_sources/") + kDataSource,
           Reply::json(R"({"title":[{"plain_text":"Orders"}],"properties":{"Name":{"description":")" +
                       std::string(1 << 20, 'x') + R"("}}})"));
    svc.on("POST", std::string("/v1/data_sources/") + kDataSource + "/query", Reply::json(R"({"results":[]})"));
    // The stub exits without reading its input, so writing the 1 MiB schema cannot finish. The
    // result must still be the converter's exit code and message, with no word about the broken
    // pipe.
    stub("npx", "echo 'convert: bad input' >&2; exit 2");
    auto r = sandbox.run({"workers", "customblocks", "sample", kDataSource});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "convert: bad input\n");
    EXPECT_EQ(r.out, "");
    // A failed conversion leaves not even the output directory behind.
    EXPECT_FALSE(fs::exists(sandbox.work() / "data"));

    // Replaces the failing stub with one that reads its input to the end and answers with one row
    // on a single line.
    stub("npx", "cat > /dev/null; echo '{\"rows\":[{\"id\":\"r1\"}]}'");
    r = sandbox.run({"workers", "customblocks", "sample", kDataSource});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The file's name is the data source's title, Orders, in lower case, and the count is the
    // length of `rows`.
    EXPECT_EQ(r.err, "✔ Wrote data/orders.json (1 row(s)).\n");
    // The converter's compact JSON is written again with an indent of two spaces and a final
    // newline.
    EXPECT_EQ(sandbox.read_file(sandbox.work() / "data" / "orders.json"), "{\n  \"rows\": [\n    {\n      \"id\": \"r1\"\n    }\n  ]\n}\n");

    // A device or pipe named by --out is written in place.
    r = sandbox.run({"workers", "customblocks", "sample", kDataSource, "--out", "/dev/stdout"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"rows\": [\n    {\n      \"id\": \"r1\"\n    }\n  ]\n}\n");
    // The report goes to standard error, so standard output holds the document alone.
    EXPECT_EQ(r.err, "✔ Wrote /dev/stdout (1 row(s)).\n");
}

TEST_F(WorkersCustomBlocks, MakeWithoutADeployedProject) {
    auto r = sandbox.run({"workers", "customblocks", "make"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: Unable to read workers.json.\n  hint: Run `lmr workers deploy`, then try again.\n");
    // The group's own environment check does not run first: make words it.
    sandbox.write_file(sandbox.work() / "workers.json", R"({"version":"1","environment":"dev"})");
    // LUMORA_ENV selects prod while the project file just written records dev, so the two
    // disagree.
    r = sandbox.run({"workers", "customblocks", "make"}, RunOptions{.env = {{"LUMORA_ENV", "prod"}}, .unset = {}, .stdin_data = {}, .cwd = {}, .program = {}});
    EXPECT_EQ(r.exit_code, 1);
    // The wording differs from the general refusal: the file's name is in backquotes and the hint
    // speaks of deploying the project to the active environment.
    EXPECT_EQ(r.err,
              "error: `workers.json` was created for the \"dev\" environment, but you are using \"prod\".\n"
              "  hint: Deploy this project to the active environment, or rerun the command with the environment recorded "
              "in `workers.json`.\n");
}

}  // namespace
}  // namespace lmr::e2e
