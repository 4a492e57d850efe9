// The fixture of the `lmr workers deploy` tests: a fake service that
// creates, updates and builds a worker and takes its upload, a sandbox
// signed in to its workspace holding a small project, and readers of the
// uploaded archive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {

inline constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
inline constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

inline std::string log_line(const std::string& data) {
    return nlohmann::json{{"_tag", "log"}, {"event", {{"stream", "stdout"}, {"data", data}}}}.dump() + "\n";
}
inline const std::string kOk = R"({"_tag":"result","result":{"ok":true,"runId":"run-1"}})"
                               "\n";

class WorkersDeploy : public ::testing::Test {
protected:
    WorkersDeploy() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.sign_in(kWs);
        sandbox.write_file(sandbox.config_dir() / "workspaces.json",
                           std::string(R"({"version":"1","environments":{"prod":{"k":{"id":")") + kWs + R"(","name":"Acme"}}}})");
        sandbox.write_file(sandbox.work() / "package.json", R"({"name":"demo"})");
        sandbox.write_file(sandbox.work() / "src" / "index.ts", "export {};\n");

        const std::string targets = R"("url":")" + svc.base_url() + R"(/upload","fields":{"key":"k1"})";
        svc.on_operation("workersCreateWorker",
                         Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                                     R"(","name":"demo","spaceId":"s","createdAt":"c","updatedAt":"u"},)" + targets + "}"));
        svc.on_operation("workersUpdateWorker", Reply::json("{" + targets + "}"));
        svc.on("POST", "/upload", Reply::text("", 204));
        svc.on_operation("workersBuildWorker", Reply::streamed({log_line("compiling"), kOk}));
        svc.on_operation("workersFetchAndSaveCapabilities",
                         Reply::json(R"({"capabilities":[{"_tag":"sync","key":"contacts"}]})"));
        svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[{"capabilityKey":"contacts","capabilityType":"sync",)"
                                                             R"("status":"healthy","executing":false,"checks":[],"disabled":false,)"
                                                             R"("schedule":null,"collectionId":"col-1","stats":{"consecutiveFailureCount":0,)"
                                                             R"("recentRunDurationsMs":[],"totalUpsertsProcessed":0,"totalDeletesProcessed":0,)"
                                                             R"("cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
                                                             R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})"));
    }

    // What python's tarfile makes of the uploaded archive: the JSON of
    // `expression`, over `t` (the archive) and `files` (its regular members).
    nlohmann::json read_upload(std::size_t upload, const std::string& expression) {
        const auto parts = svc.requests_to("/upload").at(upload).parts;
        const std::filesystem::path file = sandbox.root() / "uploaded.tar.gz";
        sandbox.write_file(file, parts.back().content);
        platform::ProcessSpec spec;
        spec.argv = {"python3", "-c",
                     "import json,sys,tarfile\n"
                     "t = tarfile.open(sys.argv[1], 'r:gz')\n"
                     "files = [m for m in t.getmembers() if m.isfile()]\n"
                     "print(json.dumps(" + expression + "))",
                     file.string()};
        auto listed = platform::run_process(spec);
        EXPECT_TRUE(listed && listed->exit_code == 0) << (listed ? listed->err : "");
        return listed ? nlohmann::json::parse(listed->out) : nlohmann::json();
    }

    // The names in the uploaded archive, as python's tarfile reads them.
    std::vector<std::string> archive_names(std::size_t upload = 0) {
        auto names = read_upload(upload, "[m.name for m in files]");
        return names.is_array() ? names.get<std::vector<std::string>>() : std::vector<std::string>{};
    }

    // The content of each file in the uploaded archive, by name.
    std::map<std::string, std::string> archive_files(std::size_t upload = 0) {
        auto files = read_upload(upload, "{m.name: t.extractfile(m).read().decode() for m in files}");
        return files.is_object() ? files.get<std::map<std::string, std::string>>() : std::map<std::string, std::string>{};
    }

    // A package manager on PATH that builds an empty dist and fails every
    // install with "install-ran": what a deploy reads up to the install.
    // `install`: what its install runs in place of that, in the directory
    // the install was given.
    RunOptions stub_manager(const std::string& name, const std::string& install = "echo install-ran >&2; exit 1") {
        const std::filesystem::path bin = sandbox.root() / "bin";
        sandbox.write_file(bin / name, "#!/bin/sh\ncase \"$*\" in *build) mkdir -p dist;; *) " + install + ";; esac\n");
        std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
        RunOptions stub;
        stub.env["PATH"] = bin.string() + ":" + sandbox.env().at("PATH");
        return stub;
    }

    // Where the npm of recording_npm() writes its command lines.
    std::filesystem::path calls() const { return sandbox.root() / "calls"; }

    // The shipped binary, with an npm on PATH that writes each command line
    // to calls(), builds dist/index.js and installs one package.
    RunOptions recording_npm() {
        const std::filesystem::path bin = sandbox.root() / "bin";
        sandbox.write_file(bin / "npm", "#!/bin/sh\necho \"$*\" >> " + calls().string() +
                                            "\ncase \"$*\" in *build) mkdir -p dist && echo built > dist/index.js;; "
                                            "*) mkdir -p node_modules/dep && echo dep > node_modules/dep/index.js;; esac\n");
        std::filesystem::permissions(bin / "npm", std::filesystem::perms::owner_all);
        RunOptions options;
        options.program = shipped_lmr_binary();
        options.env["PATH"] = bin.string() + ":" + sandbox.env().at("PATH");
        return options;
    }

    // A new worker deployed by `r`, a local build with recording_npm(): its
    // build and install ran, and the bundle is upload number `upload`.
    void expect_deployed(const RunResult& r, std::size_t upload) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "Deploying to workspace: Acme\n");
        EXPECT_EQ(r.out, std::string(kWorker) + "\nsync\tcontacts\n");
        EXPECT_EQ(sandbox.read_file(calls()), "run build\ninstall --omit=dev --no-audit --no-fund --workspaces=false\n");
        ASSERT_EQ(svc.requests_to("/upload").size(), upload + 1);
        EXPECT_EQ(archive_files(upload), (std::map<std::string, std::string>{{"index.js", "built\n"},
                                                                             {"package.json", R"({"name":"demo"})"},
                                                                             {"node_modules/dep/index.js", "dep\n"}}));
    }

    FakeService svc;
    Sandbox sandbox;
};

}  // namespace lmr::e2e
