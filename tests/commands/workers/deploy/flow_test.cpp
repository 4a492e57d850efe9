// The deploy in process against the fake service: the requests it sends and
// their order, what it records, and where it stops.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/workers/deploy/flow.hpp"
#include "fake_service.hpp"
#include "platform/temp_file.hpp"
#include "support/open_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "commands/workers/sync/fixtures.hpp"

namespace lmr::commands::workers {
namespace {

// Runs deploy_worker against a scripted service and checks its requests, its output and the
// project file. A worker ID in workers.json decides the path: without one the deploy creates a
// worker and records it, with one it updates, after looking at the previous capabilities and
// linked databases. Then come the upload, the build for source archives, and the capabilities with
// their links. The fixtures script a reply for each operation, and a test replaces those it wants
// to fail. Since a create writes workers.json, a test that creates twice must remove it in
// between.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// The extra text goes in before the closing brace, so it has to start with a comma.
std::string worker_json(const std::string& id, const std::string& extra = {}) {
    return R"({"workerId":")" + id + R"(","name":"n","spaceId":"ws-1","createdAt":"c","updatedAt":"u")" + extra + "}";
}

// One log line followed by one result line, each ended by a line feed. The default result succeeds
// with run-1, the ID the capabilities request is later expected to carry.
std::string build_lines(std::string result = R"({"_tag":"result","result":{"ok":true,"runId":"run-1"}})") {
    return R"({"_tag":"log","event":{"stream":"stdout","data":"compiling\n"}})"
           "\n" +
           result + "\n";
}

// A source deploy: an archive held in memory, no manifest, not a bundle.
projects::DeployArtifacts source(bool is_app = false) { return {"ARCHIVE", std::nullopt, false, is_app}; }

// Holds the service, two temporary directories and a console that writes to strings. The replies
// set in the constructor let a source deploy run to its end once a test has added the create
// reply.
class Deploy : public ::testing::Test {
protected:
    Deploy() {
        // The workspace names are read from workspaces.json under this directory, so the test does
        // not depend on the home of whoever runs it.
        env.set("LUMORA_HOME", home.path().string());
        env.set("NO_COLOR", "1");
        context.project_file = project.path() / "workers.json";
        svc.on("POST", "/upload", e2e::Reply::text("", 204));
        svc.on("POST", "/manifest", e2e::Reply::text("", 204));
        svc.on_operation("workersBuildWorker", e2e::Reply::text(build_lines(), 200));
        // One sync and one webhook: the sync makes the deploy ask for the sync status, and the
        // webhook state and base URL are what its public URL is put together from.
        svc.on_operation("workersFetchAndSaveCapabilities",
                         e2e::Reply::json(R"({"capabilities":[{"_tag":"sync","key":"s1"},)"
                                          R"({"_tag":"webhook","key":"h","state":{"uniqueWebhookIds":["u1"]}}],)"
                                          R"("webhookBaseUrl":"https://hooks.test/"})"));
        svc.on_operation("workersGetSyncStatus",
                         e2e::Reply::json(testing::sync_status_reply({testing::sync_task("s1", "sync", {{"collectionId", "col-1"}})})));
    }

    // The second member is a workspace the user has just picked. With the default the deploy does
    // not announce the workspace; pass nullopt to get that line.
    DeployTarget target(std::optional<std::string> picked = "ws-1") {
        return {{"tok", svc.base_url(), "ws-1"}, std::move(picked)};
    }
    // A fragment without braces, since the create reply puts it next to the worker and the update
    // reply wraps it alone. Extra members must start with a comma.
    std::string targets_reply(const std::string& extra = {}) {
        return R"("url":")" + svc.base_url() + R"(/upload","fields":{"key":"k1","policy":"p"})" + extra;
    }
    void on_create(const std::string& extra = {}) {
        svc.on_operation("workersCreateWorker",
                         e2e::Reply::json(R"({"worker":)" + worker_json("w-new") + "," + targets_reply(extra) + "}"));
    }
    // The workerId in this file is what turns the next deploy into an update. The compact form,
    // without a workspaceId, also shows whether the deploy rewrites the file.
    void write_project() {
        project.write("workers.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : svc.requests()) out.push_back(r.path);
        return out;
    }
    // Reads the first request to the operation; at(0) throws when there was none, which fails the
    // test.
    std::string body_of(const std::string& operation) { return svc.requests_to("/api/v3/" + operation).at(0).body; }

    // Members are built in this order and destroyed in reverse: the console is made from out, err
    // and env, and the context from the console, so those have to come first.
    e2e::FakeService svc;
    lmr::testing::TempDir home;
    lmr::testing::TempDir project;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(Deploy, CreateUploadsBuildsAndRecordsTheWorker) {
    on_create();
    DeployArgs options;
    options.name = "my worker";
    auto deployed = deploy_worker(context, options, source(), target(std::nullopt));
    // The result has two layers: the outer one is empty-handed on an error, the inner optional is
    // empty when the user declined. Both must hold before the outcome is read.
    ASSERT_TRUE(deployed) << deployed.error().message();
    ASSERT_TRUE(*deployed);
    const DeployOutcome& o = **deployed;

    // The upload has to follow the create, whose reply carries the upload address, and the build
    // has to follow the upload it works on. The last request is made because the saved
    // capabilities include a sync.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/api/v3/workersCreateWorker", "/upload", "/api/v3/workersBuildWorker",
                                                 "/api/v3/workersFetchAndSaveCapabilities", "/api/v3/workersGetSyncStatus"}));
    EXPECT_EQ(body_of("workersCreateWorker"), R"({"name":"my worker","uploadType":"source"})");
    EXPECT_EQ(body_of("workersBuildWorker"), R"({"workerId":"w-new","stream":true})");
    // The run ID comes from the result line of the build. The source deploy leaves
    // markDeploymentComplete false, while a bundle, which has no build, sends true.
    EXPECT_EQ(body_of("workersFetchAndSaveCapabilities"),
              R"({"workerId":"w-new","deployRunId":"run-1","markDeploymentComplete":false})");
    auto upload = svc.requests_to("/upload").at(0);
    // The upload goes to an address named in the reply, and the session token must not go with it.
    EXPECT_FALSE(upload.header("authorization"));
    ASSERT_EQ(upload.parts.size(), 3u);
    // The form fields come first, in the order of the reply, and the file is the last part.
    EXPECT_EQ(upload.parts[0].name + "=" + upload.parts[0].content, "key=k1");
    EXPECT_EQ(upload.parts[1].name + "=" + upload.parts[1].content, "policy=p");
    EXPECT_EQ(upload.parts[2].name, "file");
    EXPECT_EQ(upload.parts[2].filename, "archive.tar.gz");
    EXPECT_EQ(upload.parts[2].content_type, "application/gzip");
    EXPECT_EQ(upload.parts[2].content, "ARCHIVE");

    // An exact comparison: two spaces of indent and no line feed at the end. The workspace comes
    // from the target and the worker ID from the create reply.
    EXPECT_EQ(lmr::testing::TempDir::read(project / "workers.json"),
              "{\n  \"version\": \"1\",\n  \"environment\": \"prod\",\n  \"workspaceId\": \"ws-1\",\n  \"workerId\": \"w-new\"\n}");
    EXPECT_EQ(err.text(), "Deploying to workspace: ws-1\n[build:out] compiling\n");
    EXPECT_EQ(out.text(), "");

    EXPECT_EQ(o.worker_id, "w-new");
    EXPECT_FALSE(o.is_update);
    // The base URL ends in a slash, and the result still has a single one at the join. After it
    // come the workspace, the worker, the unique webhook ID u1 and the key h.
    EXPECT_EQ(o.capabilities.at(1).webhook_urls,
              (std::vector<std::string>{"https://hooks.test/webhooks/worker/ws-1/w-new/u1/h"}));
    // The link is the service's base URL, /ds/ and the collectionId of the sync task, listed under
    // the key of the sync.
    EXPECT_EQ(o.database_links, (std::vector<SyncDatabaseLink>{{"s1", svc.base_url() + "/ds/col-1"}}));
}

TEST_F(Deploy, WorkspaceLineNamesTheSignedInWorkspace) {
    // The name is looked up by environment and workspace ID. It holds an escape character, which
    // has to be dropped before printing; the [31m that followed it stays as harmless text.
    home.write("workspaces.json", R"({"version":"1","environments":{"prod":{"ws-1":{"id":"ws-1","name":"Acme \u001b[31mTeam"}}}})");
    on_create();
    DeployArgs options;
    options.name = "n";
    ASSERT_TRUE(deploy_worker(context, options, source(), target(std::nullopt)));
    // Cuts the output after its first line feed, so the build log does not take part in the
    // comparison.
    EXPECT_EQ(err.text().substr(0, err.text().find('\n') + 1), "Deploying to workspace: Acme [31mTeam\n");

    // A workspace just picked is not announced again.
    err.clear();
    // The first deploy recorded w-new. Left in place, the file would make the second one an
    // update, and its name would be refused.
    std::filesystem::remove(project / "workers.json");
    ASSERT_TRUE(deploy_worker(context, options, source(), target("ws-1")));
    EXPECT_EQ(err.text(), "[build:out] compiling\n");
}

TEST_F(Deploy, CreateFlagsAreRefusedOnUpdateBeforeAnything) {
    write_project();
    DeployArgs options;
    // A name that is set but empty is refused as well: what counts is that the option was given.
    options.name = "";
    // No artifacts are passed, so the refusal also has to come before the project is packed.
    auto refused = deploy_worker(context, options, std::nullopt, target());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot use --name when updating an existing worker.");
    EXPECT_EQ(refused.error().hint(),
              "Remove --name to update, or pass --workers-config-file <path> to create a new worker with a different config file.");
    EXPECT_EQ(refused.error().exit_code(), 5);
    EXPECT_TRUE(svc.requests().empty());

    config::WorkersLocalConfig named;
    named.worker_id = kWorker;
    struct Case {
        std::optional<std::string> name, description;
        bool is_app;
        const char* refused;  // the option named, or nothing
    };
    // A description of blanks alone is let through, and with both options given the name is
    // reported first. The app flag changes the noun in the message and the config option in the
    // hint.
    const Case cases[] = {
        {std::nullopt, "  \t", true, nullptr},
        {std::nullopt, " x ", true, "--description"},
        {"n", "d", true, "--name"},
        {std::nullopt, std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        auto r = reject_create_flags_on_update(named, c.name, c.description, c.is_app);
        ASSERT_EQ(r.has_value(), c.refused == nullptr);
        if (!c.refused) continue;
        EXPECT_EQ(r.error().message(), std::string("Cannot use ") + c.refused + " when updating an existing app.");
        EXPECT_EQ(r.error().hint(), std::string("Remove ") + c.refused +
                                        " to update, or pass --apps-config-file <path> to create a new app with a different "
                                        "config file.");
    }
    // Without a project file, or with one that has no worker ID, the deploy is a create and both
    // options are allowed.
    EXPECT_TRUE(reject_create_flags_on_update(std::nullopt, "n", "d", false));
    EXPECT_TRUE(reject_create_flags_on_update(config::WorkersLocalConfig{}, "n", "d", false));
}

// A project that already has a worker. This constructor runs after the one of Deploy, so its sync
// status reply takes the place of the one set there.
class DeployUpdate : public Deploy {
protected:
    DeployUpdate() {
        write_project();
        svc.on_operation("workersListCapabilities", e2e::Reply::json(R"({"capabilities":[{"_tag":"sync","key":"s1"},)"
                                                                     R"({"_tag":"sync","key":"s2"}]})"));
        // Three syncs over two databases, as s2 and s3 share col-2, and col-2 comes first. This
        // lets the tests tell links counted by sync from databases listed once.
        svc.on_operation("workersGetSyncStatus",
                         e2e::Reply::json(testing::sync_status_reply(
                             {testing::sync_task("s2", "sync", {{"collectionId", "col-2"}}),
                              testing::sync_task("s1", "sync", {{"collectionId", "col-1"}}),
                              testing::sync_task("s3", "sync", {{"collectionId", "col-2"}})})));
        // An update answers with the upload target alone; the worker ID is already known from the
        // project file.
        svc.on_operation("workersUpdateWorker", e2e::Reply::json("{" + targets_reply() + "}"));
    }
};

TEST_F(DeployUpdate, LinkedDatabasesNeedConsent) {
    // No --yes and no terminal to ask on, so the deploy must stop instead of assuming consent.
    auto refused = deploy_worker(context, {}, source(), target());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Deploying this worker with linked databases requires confirmation.");
    EXPECT_EQ(refused.error().hint(), "Use --yes to deploy without confirmation in a non-interactive environment.");
    EXPECT_EQ(refused.error().exit_code(), 1);
    EXPECT_TRUE(svc.requests_to("/api/v3/workersUpdateWorker").empty());

    // A second console whose error sink reports itself as a terminal, which is what allows the
    // question to be put.
    output::StringSink tty{true};
    output::Console terminal{out, tty, true, env};
    CommandContext asked{terminal};
    // The new context knows nothing of the fixture's project; without this path the deploy would
    // not find the worker to update.
    asked.project_file = context.project_file;
    platform::ConfirmPrompt question;
    // Takes the place of the real prompt: keeps what was asked for the checks below and answers
    // no.
    asked.confirm = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        question = p;
        return false;
    };
    auto declined = deploy_worker(asked, {}, source(), target());
    // Declining is not an error: the step succeeds and the optional inside it is empty.
    ASSERT_TRUE(declined);
    EXPECT_FALSE(*declined);
    EXPECT_EQ(question.prompt, std::string("Continue deploying worker ") + kWorker + "?");
    EXPECT_FALSE(question.default_yes);
    const std::string base = svc.base_url();
    // The reply names col-2, col-1 and col-2 again; the warning lists each database once, col-1
    // first.
    EXPECT_NE(tty.text().find("warning: This deploy may release linked databases.\n"
                              "  If this update stops declaring a linked database, Lumora releases it from\n"
                              "  sync control. Its data stays in place, its columns unlock, and you can\n"
                              "  attach it again later.\n"
                              "  Linked databases:\n    " +
                              base + "/ds/col-1\n    " + base + "/ds/col-2\n"),
              std::string::npos)
        << tty.text();
    EXPECT_TRUE(svc.requests_to("/api/v3/workersUpdateWorker").empty());
    EXPECT_EQ(out.text(), "");
}

TEST_F(DeployUpdate, YesGoesOnAndKeepsTheProjectFile) {
    std::string before = lmr::testing::TempDir::read(project / "workers.json");
    DeployArgs options;
    // Stands in for the answer to the question about linked databases, so the same setup that was
    // refused above now goes through.
    options.yes = true;
    auto deployed = deploy_worker(context, options, source(), target());
    ASSERT_TRUE(deployed) << deployed.error().message();
    ASSERT_TRUE(*deployed);
    EXPECT_TRUE((*deployed)->is_update);
    EXPECT_EQ((*deployed)->worker_id, kWorker);
    EXPECT_EQ((*deployed)->previous_capabilities.size(), 2u);
    // The links are kept one for each sync, so the shared col-2 counts twice and the total is
    // three.
    EXPECT_EQ((*deployed)->previous_database_links.size(), 3u);
    EXPECT_EQ(body_of("workersUpdateWorker"), std::string(R"({"workerId":")") + kWorker + R"(","uploadType":"source"})");
    // An update leaves the file byte for byte as it was, without adding the workspace or changing
    // the layout.
    EXPECT_EQ(lmr::testing::TempDir::read(project / "workers.json"), before);
}

TEST_F(DeployUpdate, PreviousCapabilitiesThatCannotBeListedEndAWorkerDeploy) {
    // For a worker the list decides whether consent is needed, so failing to get it ends the
    // deploy before the update is sent.
    svc.on_operation("workersListCapabilities", e2e::Reply::json(R"({"name":"Boom","message":"down"})", 500));
    auto failed = deploy_worker(context, {}, source(), target());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_NE(failed.error().message().find("Failed to list capabilities"), std::string::npos);
    EXPECT_TRUE(svc.requests_to("/api/v3/workersUpdateWorker").empty());
}

TEST_F(DeployUpdate, AnAppSourceDeployWarnsAndGoesOn) {
    // The operation is called twice: the first reply is for the capabilities before the update,
    // the second for reading them back after the build. The failed first call leaves no known
    // sync, so no consent is asked for although --yes is absent.
    svc.on_sequence("POST", "/api/v3/workersListCapabilities",
                    {e2e::Reply::json(R"({"name":"Boom","message":"down"})", 500),
                     e2e::Reply::json(R"({"capabilities":[{"_tag":"tool","key":"t"}]})")});
    svc.on_operation("workersGetWorker",
                     e2e::Reply::json(R"({"worker":)" + worker_json(kWorker, R"(,"appId":"a1","appInstallationId":"i1")") + "}"));
    auto deployed = deploy_worker(context, {}, source(true), target());
    ASSERT_TRUE(deployed) << deployed.error().message();
    ASSERT_TRUE(*deployed);
    EXPECT_EQ(err.text(),
              "warning: Could not fetch the App's previous capability summary; continuing deployment: Failed to list "
              "capabilities (500 Internal Server Error Boom): down\n[build:out] compiling\n");
    // An app source deploy does not save its capabilities with this operation; it lists them
    // again, which is where the tool t comes from.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersFetchAndSaveCapabilities").empty());
    EXPECT_EQ((*deployed)->capabilities.at(0).key, "t");
    EXPECT_EQ((*deployed)->app_id, "a1");
    EXPECT_EQ((*deployed)->app_installation_id, "i1");
    // No sync among the capabilities: no second status request.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersGetSyncStatus").empty());
}

TEST_F(DeployUpdate, AnAppThatCannotBeReadBackStillDeploys) {
    // The empty first list means no linked databases and so no question. The second call fails
    // after the build has succeeded, when the deploy can no longer be undone by an error, so it
    // ends in a warning.
    svc.on_sequence("POST", "/api/v3/workersListCapabilities",
                    {e2e::Reply::json(R"({"capabilities":[]})"), e2e::Reply::json(R"({"name":"Boom","message":"x"})", 500)});
    // The test sets no reply for workersGetWorker. The fake service answers 404 to that, which
    // gives the second warning.
    auto deployed = deploy_worker(context, {}, source(true), target());
    ASSERT_TRUE(deployed) << deployed.error().message();
    EXPECT_EQ(err.text(),
              "[build:out] compiling\n"
              "warning: App deployed, but its capability summary could not be fetched: Failed to list capabilities (500 "
              "Internal Server Error Boom): x\n"
              "warning: App deployed, but its setup link could not be loaded: Failed to get worker (404 Not Found NotFound): no "
              "scripted reply for POST /api/v3/workersGetWorker\n");
    EXPECT_TRUE((*deployed)->capabilities.empty());
    EXPECT_TRUE((*deployed)->previous_database_links.empty());
}

TEST_F(Deploy, BundleUploadsItsManifestAndSkipsTheBuild) {
    // The manifest has an upload target of its own, with a single form field, so its file is part
    // 1 while the file of the archive is part 2.
    on_create(R"(,"manifestUpload":{"url":")" + svc.base_url() + R"(/manifest","fields":{"m":"1"}})");
    DeployArgs options;
    options.name = "b";
    auto deployed = deploy_worker(context, options, projects::DeployArtifacts{"BUNDLE", "MANIFEST", true, false}, target());
    ASSERT_TRUE(deployed) << deployed.error().message();
    EXPECT_EQ(body_of("workersCreateWorker"), R"({"name":"b","uploadType":"bundle"})");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersBuildWorker").empty());
    // There was no build, so the request carries no deployRunId, and it marks the deployment as
    // complete.
    EXPECT_EQ(body_of("workersFetchAndSaveCapabilities"), R"({"workerId":"w-new","markDeploymentComplete":true})");
    auto manifest = svc.requests_to("/manifest").at(0);
    EXPECT_EQ(manifest.parts.at(0).content, "1");
    EXPECT_EQ(manifest.parts.at(1).filename, "archive.tar.gz");
    EXPECT_EQ(manifest.parts.at(1).content, "MANIFEST");
    EXPECT_EQ(svc.requests_to("/upload").at(0).parts.at(2).content, "BUNDLE");
}

TEST_F(Deploy, AManifestWithoutTargetStopsAfterTheCreate) {
    // This reply has no manifestUpload, which the deploy can find out only once the worker has
    // been created.
    on_create();
    DeployArgs options;
    options.name = "b";
    auto failed = deploy_worker(context, options, projects::DeployArtifacts{"BUNDLE", "MANIFEST", true, true}, target());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "The server did not provide an upload target for the app manifest.");
    EXPECT_EQ(failed.error().hint(), "Update the target Lumora environment before deploying this alpha app.");
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_FALSE(failed.error().status());
    EXPECT_TRUE(svc.requests_to("/upload").empty());
    // The worker exists on the service by now, so its ID must be on disk; the next deploy from
    // here then updates it instead of creating another.
    EXPECT_NE(lmr::testing::TempDir::read(project / "workers.json").find("w-new"), std::string::npos);
}

// A source archive in a temporary file is sent from there, bytes unchanged,
// and its descriptor is closed when the deploy ends, whether the upload
// succeeded or not.
TEST_F(Deploy, SourceArchiveFileIsSentFromDiskAndClosedAfterward) {
    lmr::testing::TempDir tmp;
    // Makes TempFile create its file in this directory, where open descriptors and leftovers can
    // be counted. Declared after the directory, the setting is undone before the directory is
    // removed.
    lmr::testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    // Larger than one read of the sender, with bytes of every value.
    std::string bytes(300'000, '\0');
    // Spreads the values so that a shifted, repeated or missing block shows up: index 1 gives 7919
    // >> 3 = 989, stored as 221, and index 2 gives 1979, stored as 187.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    for (int status : {204, 500}) {
        SCOPED_TRACE(status);
        std::filesystem::remove(project / "workers.json");
        on_create();
        svc.on("POST", "/upload", e2e::Reply::text(status == 204 ? "" : "denied", status));
        auto file = platform::TempFile::create();
        ASSERT_TRUE(file && file->write_all(bytes));
        // The in-memory archive stays empty; the file is moved in together with its size.
        projects::DeployArtifacts artifacts{.archive = {},
                                            .manifest = std::nullopt,
                                            .bundle = false,
                                            .is_app = false,
                                            .archive_file = projects::ArchiveFile{std::move(*file), bytes.size()}};
        // Proves that the descriptor is open and can be seen before the deploy, without which
        // finding none afterwards would mean nothing.
        ASSERT_EQ(lmr::testing::open_files_under(tmp.path()).size(), 1u);
        DeployArgs options;
        options.name = "n";
        // The artifacts are moved, so the deploy owns the file from here and the test holds no
        // descriptor that could upset the count.
        auto deployed = deploy_worker(context, options, std::move(artifacts), target());
        EXPECT_EQ(deployed.has_value(), status == 204) << (deployed ? "" : deployed.error().message());
        // The service keeps the requests of the earlier pass too, so the newest upload is the one
        // to look at.
        auto upload = svc.requests_to("/upload").back();
        ASSERT_EQ(upload.parts.size(), 3u);
        EXPECT_EQ(upload.parts[2].filename, "archive.tar.gz");
        // Compared inside EXPECT_TRUE so that a mismatch prints a size and not 300,000 raw bytes.
        EXPECT_TRUE(upload.parts[2].content == bytes) << upload.parts[2].content.size() << " bytes arrived";
        EXPECT_TRUE(lmr::testing::open_files_under(tmp.path()).empty());
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
}

TEST_F(Deploy, FailuresOfUploadAndBuild) {
    on_create();
    DeployArgs options;
    options.name = "n";
    svc.on("POST", "/upload", e2e::Reply::text("denied", 403));
    auto upload = deploy_worker(context, options, source(), target());
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message(), "Failed to upload source archive: 403 Forbidden denied");
    EXPECT_EQ(upload.error().exit_code(), 5);
    EXPECT_TRUE(svc.requests_to("/api/v3/workersBuildWorker").empty());

    svc.on("POST", "/upload", e2e::Reply::text("", 204));
    // The failed upload came after the create, so a worker is already recorded. Without the
    // removal this deploy would be an update and the name would be refused.
    std::filesystem::remove(project / "workers.json");
    // The log record after the error must not be shown, as the error ends the stream.
    svc.on_operation("workersBuildWorker",
                     e2e::Reply::text(R"({"_tag":"error","error":"tsc failed"})"
                                      "\n" R"({"_tag":"log","event":{"stream":"stdout","data":"never shown"}})"));
    err.clear();
    auto built = deploy_worker(context, options, source(), target());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "Worker build failed: tsc failed");
    EXPECT_EQ(err.text(), "[build:error] tsc failed\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersFetchAndSaveCapabilities").empty());

    std::filesystem::remove(project / "workers.json");
    // Blank lines are skipped, which leaves a stream that ended without a result.
    svc.on_operation("workersBuildWorker", e2e::Reply::text("\n  \n"));
    EXPECT_EQ(deploy_worker(context, options, source(), target()).error().message(), "Worker build failed.");
}

// A source that cannot be packed (here a link out of the project, the error
// a tree changed under the packing gives too) ends the deploy before any
// request: no worker is created and nothing is uploaded.
TEST_F(Deploy, ASourceThatCannotBePackedEndsTheDeployBeforeAnyRequest) {
    on_create();
    project.write("package.json", "{}");
    lmr::testing::TempDir outside;
    outside.write("secret.txt", "SECRET");
    std::filesystem::create_directory_symlink(outside.path(), project / "src");
    // Moves the whole process into the project and back when the test ends, also when an ASSERT
    // returns early. The old directory is saved by the member initializer, which runs before the
    // constructor body changes it.
    struct Cwd {
        std::filesystem::path before = std::filesystem::current_path();
        explicit Cwd(const std::filesystem::path& to) { std::filesystem::current_path(to); }
        ~Cwd() { std::filesystem::current_path(before); }
    } cwd(project.path());
    DeployArgs options;
    options.name = "n";
    options.no_git = true;
    // With no artifacts given, the deploy packs the working directory itself and meets the link
    // there.
    auto deployed = deploy_worker(context, options, std::nullopt, target(std::nullopt));
    ASSERT_FALSE(deployed);
    // The expected path is taken from the working directory, as the system may spell it
    // differently from project.path() when the temporary directory lies behind a link.
    EXPECT_EQ(deployed.error().message(),
              "Source link points outside the project: " + (std::filesystem::current_path() / "src").string());
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(Deploy, ANewWorkerNeedsANameOffATerminal) {
    // The create would succeed if it were sent, so the empty request list shows that the missing
    // name stopped the deploy.
    on_create();
    auto failed = deploy_worker(context, {}, source(), target());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "A worker name is required to create a new worker.");
    EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace lmr::commands::workers
