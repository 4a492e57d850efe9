// `apps deploy` mounted on its own and run in process, in a project
// directory of the test's own, against the fake service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/parser.hpp"
#include "commands/apps/deploy.hpp"
#include "commands/shared/env_help.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::apps {
namespace {

// The tree with only `apps deploy` in it.
const cli::Command& tree() {
    // Built once, by a lambda called on the spot. `apps` gets its subcommand before it is moved
    // into `lmr`; afterwards it must not be used.
    static const cli::Command root = [] {
        cli::Command apps("apps");
        apps.add_subcommand(apps_deploy_command());
        cli::Command lmr("lmr");
        lmr.add_subcommand(std::move(apps));
        return lmr;
    }();
    return root;
}

// The parsed leaf, or the usage error's message.
std::variant<DeployArgs, std::string> parse(std::vector<std::string> args) {
    // The parser expects the whole command line, program name included, so tests pass only what
    // follows `deploy`.
    args.insert(args.begin(), {"lmr", "apps", "deploy"});
    auto outcome = cli::parse(tree(), args, MapEnv{});
    if (auto* e = std::get_if<cli::UsageError>(&outcome)) return e->message;
    // The matches nest as the commands do, lmr, then apps, then deploy, and the options belong to
    // the innermost. A help request is neither variant handled here, so std::get would throw on
    // it.
    const cli::Matches* leaf = &std::get<cli::Matches>(outcome);
    while (leaf->subcommand()) leaf = leaf->subcommand();
    return cli::read<DeployArgs>(*leaf);
}

TEST(AppsDeployGrammar, OptionsAsTyped) {
    EXPECT_EQ(std::get<DeployArgs>(parse({})), DeployArgs{});
    DeployArgs named;
    // `--name=` must give a name that is present but empty, not an absent one, and the blanks
    // around " d " must survive. Trimming belongs to a later step, resolve_new_app_details.
    named.name = "";
    named.description = " d ";
    EXPECT_EQ(std::get<DeployArgs>(parse({"--name=", "--description", " d "})), named);
    DeployArgs flags;
    flags.no_git = true;
    flags.json = true;
    EXPECT_EQ(std::get<DeployArgs>(parse({"--no-git", "--json"})), flags);
    // The full wording is checked for one order of the flags; the reverse order need only be
    // refused.
    EXPECT_EQ(std::get<std::string>(parse({"--json", "--plain"})), "the argument '--json' cannot be used with '--plain'");
    EXPECT_TRUE(std::holds_alternative<std::string>(parse({"--plain", "--json"})));
    cli::Command leaf = apps_deploy_command();
    EXPECT_EQ(leaf.name(), "deploy");
    EXPECT_EQ(leaf.after_long_help_text(), apps_env_vars_help());
}

// Runs the test in `dir` and returns to where it was.
class InDirectory {
public:
    // The old directory is saved in the initializer, before the body switches. The current
    // directory belongs to the whole process, so two such objects have to be nested, not
    // interleaved.
    explicit InDirectory(const std::filesystem::path& dir) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(back_); }

private:
    std::filesystem::path back_;
};

class AppsDeploy : public ::testing::Test {
protected:
    // Members are built before this body runs, so the process already stands in the project
    // directory.
    AppsDeploy() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        // A relative name: it finds the test's file only because `here` has made the project the
        // current directory.
        context.project_file = "app.json";
        project.write("APP.md", "# App\n");
        // The blanks around the name let the terminal test see that it is trimmed before it is
        // offered as the default.
        project.write("package.json", R"({"name":"pkg","lumora":{"name":" Pkg App ","description":"From package"}})");
        // Creating the worker answers with an upload URL on this same fake service, so the next
        // step of the deploy arrives at /upload below. The app and installation IDs come back
        // later in the setup link.
        svc.on_operation("workersCreateWorker",
                         e2e::Reply::json(R"({"worker":{"workerId":"w-app","name":"n","spaceId":"ws-1","createdAt":"c",)"
                                          R"("updatedAt":"u","appId":"a1","appInstallationId":"i1"},"url":")" +
                                          svc.base_url() + R"(/upload","fields":{}})"));
        svc.on("POST", "/upload", e2e::Reply::text("", 204));
        svc.on_operation("workersBuildWorker", e2e::Reply::text(R"({"_tag":"result","result":{"ok":true}})"));
        svc.on_operation("workersListCapabilities", e2e::Reply::json(R"({"capabilities":[{"_tag":"workflow","key":"wf"}]})"));
    }

    Result<void> run(std::vector<std::string> args, CommandContext& in) {
        args.insert(args.begin(), {"lmr", "apps", "deploy"});
        auto outcome = cli::parse(tree(), args, in.env());
        const cli::Matches* leaf = &std::get<cli::Matches>(outcome);
        while (leaf->subcommand()) leaf = leaf->subcommand();
        // The leaf command's reader turns the matches into an action, which is then called with
        // the context. A usage error is not turned into a result: std::get above throws and the
        // test fails.
        return leaf->command().reader()(*leaf)(in);
    }

    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir project;
    // Must stand after `project`: members are destroyed in reverse, so the process leaves the
    // directory before the TempDir that owns it goes.
    InDirectory here{project.path()};
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(AppsDeploy, CreatesTheAppAndPrintsItsSetupLink) {
    // package.json does hold a name, but off a terminal it is not used: the name has to be typed
    // with --name, and the refusal comes before any request.
    auto needs_name = run({"--no-git"}, context);
    ASSERT_FALSE(needs_name);
    EXPECT_EQ(needs_name.error().message(), "An app name is required to create a new app.");
    EXPECT_EQ(needs_name.error().hint(), "Pass `--name <name>` for non-interactive use.");
    EXPECT_TRUE(svc.requests().empty());

    // A description of blanks counts as none, so the one from package.json is sent in its place,
    // as the body below shows.
    ASSERT_TRUE(run({"--no-git", "--name", "My App", "--description", "   ", "--json"}, context));
    EXPECT_EQ(svc.requests_to("/api/v3/workersCreateWorker").at(0).body,
              R"({"name":"My App","uploadType":"source","createApp":true,"description":"From package"})");
    // Neither call is needed on a first deploy; the capabilities in the result are those answered
    // by workersListCapabilities.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersFetchAndSaveCapabilities").empty());
    EXPECT_TRUE(svc.requests_to("/api/v3/workersGetWorker").empty());
    auto result = nlohmann::json::parse(out.text());
    EXPECT_EQ(result["worker_id"], "w-app");
    EXPECT_EQ(result["capabilities"][0]["key"], "wf");
    EXPECT_EQ(result["setup_url"], svc.base_url() + "/apps/a1/installations/i1/onboarding?spaceId=ws-1");
    // Order is checked in the raw text, since nlohmann::json sorts object keys when it parses.
    EXPECT_LT(out.text().find("\"database_links\""), out.text().find("\"setup_url\""));
    // The stored worker ID is what makes the next run in this directory an update.
    EXPECT_NE(testing::TempDir::read(project / "app.json").find("\"workerId\": \"w-app\""), std::string::npos);
    EXPECT_EQ(err.text(), "Deploying to workspace: ws-1\n");

    // Now an update: --name is refused before the source is packed.
    std::filesystem::remove(project / "APP.md");
    auto refused = run({"--name", "x"}, context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot use --name when updating an existing app.");
    EXPECT_EQ(refused.error().exit_code(), 5);
}

TEST_F(AppsDeploy, NewAppDetailsOnATerminal) {
    // Prompts' surroundings go to standard error, so this sink plays the terminal and its text is
    // checked on its own.
    output::StringSink tty{true};
    output::Console terminal{out, tty, true, env};
    CommandContext asked{terminal};
    std::vector<std::string> prompts;
    std::string answer = "  ";
    // Plays a user who presses Enter where a default is offered and types `answer` where none is.
    // It refers to the variables by reference, as the confirm stub does with `keep`, so later
    // changes to them take effect.
    asked.read_line = [&](const platform::LinePrompt& p) -> Step<std::string> {
        prompts.push_back(p.prompt + "|" + p.default_answer);
        return p.default_answer.empty() ? answer : p.default_answer;
    };
    bool keep = false;
    asked.confirm = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        prompts.push_back(p.prompt);
        return keep;
    };
    // The name prompt returns its default "Pkg App"; the package's description is shown and
    // declined; the prompt that follows has no default, so it yields two blanks, which count as no
    // description.
    auto details = resolve_new_app_details(asked, std::nullopt, std::nullopt);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->name, "Pkg App");
    EXPECT_EQ(details->description, std::nullopt);
    EXPECT_EQ(prompts, (std::vector<std::string>{"App name|Pkg App", "Keep this description?", "App description|"}));
    EXPECT_EQ(tty.text(), "\nDescription\nFrom package\n\n");

    keep = true;
    // A name that is passed in is not asked for, and a confirmed description is used without
    // another prompt.
    EXPECT_EQ(resolve_new_app_details(asked, "n", std::nullopt)->description, "From package");
    // A description passed in wins over the package's and is trimmed.
    EXPECT_EQ(resolve_new_app_details(asked, "n", " typed ")->description, "typed");

    // Off a terminal the package's description is taken as it is.
    EXPECT_EQ(resolve_new_app_details(context, "n", std::nullopt)->description, "From package");
    // A value that is not a string counts as absent and is no error.
    project.write("package.json", R"({"lumora":{"description":7}})");
    EXPECT_EQ(resolve_new_app_details(context, "n", std::nullopt)->description, std::nullopt);
    // A file that does not parse is treated the same way: the field is simply missing.
    project.write("package.json", "not json");
    EXPECT_EQ(read_package_lumora_field(project.path(), "name"), std::nullopt);
}

}  // namespace
}  // namespace lmr::commands::apps
