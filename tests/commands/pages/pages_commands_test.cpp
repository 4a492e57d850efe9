// `pages trash|get|create|edit` run in-process against the fake service,
// with the prompt, standard input and the editor replaced by test doubles
// (and real scripts as editors).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/pages/markdown_input.hpp"
#include "commands/pages/pages.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "platform/limits.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::pages {
namespace {

using e2e::Reply;
using nlohmann::json;

// Drives run_pages_command and edit_markdown_in_editor: a test registers canned replies, runs a
// command through the fixture, then checks the recorded requests, the two sinks and the returned
// error. The doubles from services() look at the fixture's answer, stdin_text and editor members
// only when they are called, so a test changes those between runs instead of rebuilding anything.
// Requests, sink text, prompts and editor runs pile up over a test, hence the clear() calls and
// the use of back() for the newest request. Tests that need other environment variables build
// their own MapEnv and Console beside the fixture's.
const std::string kPage = "/v1/pages/p1";

// The member order is a rule here: env takes its base URL from svc, console and tokens are built
// on env, and inputs on both of them. Members are initialised in the order they are declared, so
// moving one above what it uses would read an object that does not exist yet.
class PagesCommandTest : public ::testing::Test {
protected:
    e2e::FakeService svc;
    // The flag says whether a sink counts as a terminal. With out piped, `create` without flags
    // prints the bare page ID, which the output checks below count on.
    output::StringSink out{false};
    output::StringSink err{true};
    MapEnv env{{"LUMORA_API_TOKEN", "tok"},
               {"LUMORA_API_BASE_URL", svc.base_url()},
               {"LUMORA_API_VERSION", "2026-03-11"},
               {"NO_COLOR", "1"}};
    // The third argument is the stdin_terminal flag. It starts as false, so a test that expects a
    // prompt or an editor has to set console.stdin_terminal first.
    output::Console console{out, err, false, env};
    config::TokenStore tokens{env};
    datasources::LookupInputs inputs{console, tokens};
    lmr::testing::TempDir dir;
    std::string stdin_text;
    std::vector<std::string> prompts;
    bool answer = true;
    std::vector<std::vector<std::string>> editor_runs;
    // Returns the exit status, or nullopt for an editor ended by a signal. This default reports
    // success without touching the file, which the edit flow takes as no changes made.
    std::function<std::optional<int>(const std::string& path)> editor = [](const std::string&) { return 0; };

    PagesServices services() {
        // The lambdas capture this, so the returned object must not outlive the fixture. Each call
        // is recorded before it is answered, which lets a test prove that a prompt or an editor
        // run did or did not happen.
        return {[this](const platform::ConfirmPrompt& p) -> Step<bool> {
                    prompts.push_back(p.prompt);
                    return answer;
                },
                [this] { return Step<std::string>(stdin_text); },
                [this](const std::vector<std::string>& argv) -> Step<std::optional<int>> {
                    editor_runs.push_back(argv);
                    // The file to edit is the last argument: for EDITOR set to `code --wait`, argv
                    // is code, --wait and the path of the temporary file.
                    return editor(argv.back());
                },
                dir.path()};
    }
    // The grammar fills the version from LUMORA_API_VERSION; here it is given.
    static PagesCommand versioned(PagesCommand command) {
        // The generic lambda is compiled for each alternative of the command variant, so they all
        // need a lumora_version member. A version the test has set itself is kept, and the
        // parameter is a copy, so the caller's command stays as it was.
        std::visit(
            [](auto& args) {
                if (!args.lumora_version) args.lumora_version = "2026-03-11";
            },
            command);
        return command;
    }
    Result<void> run(const PagesCommand& command) { return run_pages_command(inputs, versioned(command), services()); }
    // Finds the first request with that method, not the newest, so it suits a path that has seen
    // the method once. If there is none, it records a failure and returns a null JSON value, which
    // lets the test go on to its own comparison.
    json body_of(const std::string& method, const std::string& path) {
        for (const auto& r : svc.requests_to(path))
            if (r.method == method) return json::parse(r.body);
        ADD_FAILURE() << "no " << method << " " << path;
        return {};
    }
    bool temp_dir_empty() { return std::filesystem::is_empty(dir.path()); }
};

TEST_F(PagesCommandTest, TrashConfirmsFirstAndPicksTheBodyByVersion) {
    svc.on("PATCH", kPage, Reply::json("{}"));
    // No terminal: refused before any credential lookup (no token at all here).
    MapEnv bare;
    output::Console piped{out, err, false, bare};
    config::TokenStore no_tokens{bare};
    // This bypasses run(), which would bring in the fixture's console and token. If credentials
    // were looked up first, the error would be about the missing token and not about the prompt.
    auto refused = run_pages_command({piped, no_tokens}, TrashArgs{.page_id = "p1"}, services());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot confirm in a non-interactive environment.");
    EXPECT_EQ(refused.error().exit_code(), 1);

    console.stdin_terminal = true;
    // Declining is a success and not an error: the command returns normally and sends nothing.
    // That prompts holds exactly one entry also shows that the refused run above never reached the
    // confirm callback.
    answer = false;
    ASSERT_TRUE(run(TrashArgs{.page_id = "p1"}));
    EXPECT_EQ(prompts, std::vector<std::string>{"Trash page p1?"});
    EXPECT_TRUE(svc.requests().empty());

    // The API version decides which field marks the page as trashed: 2025-09-03 sends archived,
    // while 2026-03-11 and the later 2027-01-01 send in_trash.
    struct Case {
        std::string version;
        json body;
    };
    for (const auto& c : {Case{"2025-09-03", {{"archived", true}}}, Case{"2026-03-11", {{"in_trash", true}}},
                          Case{"2027-01-01", {{"in_trash", true}}}}) {
        // The answer is still false from above, so these runs get through only because yes skips
        // the question. Were it asked, no PATCH would be sent and back() would be called on an
        // empty list.
        ASSERT_TRUE(run(TrashArgs{.page_id = "p1", .yes = true, .lumora_version = c.version}));
        EXPECT_EQ(json::parse(svc.requests_to(kPage).back().body), c.body) << c.version;
    }
    EXPECT_NE(err.text().find("Page trashed"), std::string::npos);
}

TEST_F(PagesCommandTest, GetPrintsFrontMatterThenMarkdown) {
    svc.on("GET", kPage + "/markdown", Reply::json(R"({"markdown":"# Hi\nno newline","truncated":true})"));
    // Tags comes before Name in the reply but after it in the expected block, so the output does
    // not follow the reply's order. The title 123 must come out in quotes, or it would read back
    // as a number.
    svc.on("GET", kPage, Reply::json(R"({"id":"p1","properties":{
        "Tags":{"type":"multi_select","multi_select":[{"name":"x"}]},
        "Name":{"type":"title","title":[{"plain_text":"123"}]}}})"));
    ASSERT_TRUE(run(GetArgs{.page_id = "p1"}));
    EXPECT_EQ(out.text(), "---\nName: \"123\"\nTags:\n  - x\n---\n\n# Hi\nno newline");
    // The warning belongs on the error stream: standard output has to stay a plain document that
    // can be piped into a file.
    EXPECT_NE(err.text().find("Page content was truncated. Re-run `lmr pages get "
                              "p1 --json` to inspect "
                              "`unknown_block_ids` for follow-up fetches."),
              std::string::npos);

    out.clear();
    err.clear();
    // The reply is still marked truncated, yet JSON mode stays silent, since the flag is part of
    // what it prints.
    ASSERT_TRUE(run(GetArgs{.page_id = "p1", .json = true}));
    auto printed = json::parse(out.text());
    // Checked on the raw text, because parsing would lose the two-space indent and the order of
    // the keys.
    EXPECT_TRUE(out.text().starts_with("{\n  \"markdown\": {"));
    EXPECT_EQ(printed["page"]["id"], "p1");
    EXPECT_EQ(err.text(), "");

    // Registering the same route again replaces its reply. A markdown field of the wrong type
    // counts as missing, and the empty output shows that the front matter is not printed before
    // the markdown has been checked.
    svc.on("GET", kPage + "/markdown", Reply::json(R"({"markdown":7})"));
    out.clear();
    auto bad = run(GetArgs{.page_id = "p1"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Page markdown response did not include `markdown`.");
    EXPECT_EQ(out.text(), "");
}

TEST_F(PagesCommandTest, PageIdsAreOneEscapedSegment) {
    // The fake service sees the decoded path; unescaped, the dot segments
    // would have been resolved away and the PATCH sent to /v1/databases/d.
    svc.on("PATCH", "/v1/pages/x/../../databases/d", Reply::json("{}"));
    ASSERT_TRUE(run(TrashArgs{.page_id = "x/../../databases/d", .yes = true}));
    EXPECT_EQ(svc.requests().back().path, "/v1/pages/x/../../databases/d");
    // An empty ID would leave the path without its last segment, so it is refused with exit code
    // 2, where unusable markdown content gives 5.
    auto empty = run(GetArgs{.page_id = ""});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().exit_code(), 2);
}

TEST_F(PagesCommandTest, CreateBodiesAndOutputModes) {
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"new-1","object":"page"})"));
    struct Case {
        std::string stdin_text;
        CreateArgs args;
        json body;
    };
    // The first case has an empty body and is still accepted, because its front matter gives a
    // title; without a parent, the request has no parent key at all. The second shows that empty
    // standard input does not count as a source next to content, and the third takes its body from
    // standard input.
    const Case cases[] = {
        {"---\ntitle: Hi\n---\n",
         {},
         {{"markdown", ""},
          {"properties", {{"title", {{"title", {{{"type", "text"}, {"text", {{"content", "Hi"}}}}}}}}}}}},
        {"",
         {.parent = PageParent{PageParent::Kind::DataSource, "abc"}, .content = std::string("# B")},
         {{"markdown", "# B"}, {"parent", {{"data_source_id", "abc"}}}}},
        {"Body",
         {.parent = PageParent{PageParent::Kind::Page, "p"}},
         {{"markdown", "Body"}, {"parent", {{"page_id", "p"}}}}},
    };
    for (const auto& c : cases) {
        stdin_text = c.stdin_text;
        out.clear();
        ASSERT_TRUE(run(c.args)) << c.body;
        EXPECT_EQ(json::parse(svc.requests_to("/v1/pages").back().body), c.body);
        EXPECT_EQ(out.text(), "new-1\n") << "piped without flags: the ID alone";
    }
    // The last case left "Body" in stdin_text, which together with the content below would be
    // refused as two sources.
    stdin_text.clear();
    out.clear();
    ASSERT_TRUE(run(CreateArgs{.content = std::string("x"), .json = true}));
    EXPECT_EQ(json::parse(out.text())["object"], "page");

    struct Refusal {
        std::string stdin_text;
        std::optional<std::string> content;
        std::string message;
    };
    // The first input has front matter without a title, so nothing is left to create a page from.
    // In the second, a single space on standard input is already enough to clash with the content.
    // In the third, content made of spaces alone counts as empty.
    const Refusal refusals[] = {
        {"---\nother: 1\n---\n", std::nullopt, "Markdown content is empty after removing the frontmatter block."},
        {" ", std::string("x"),
         "Markdown content can come from only one source, but got both "
         "`--content` and stdin."},
        {"", std::string("   "), "Markdown content cannot be empty."},
    };
    // Three table cases and the JSON run have posted by now. The count has to be the same after
    // the refusals, so each of them must come before the request.
    auto before = svc.requests_to("/v1/pages").size();
    for (const auto& r : refusals) {
        stdin_text = r.stdin_text;
        auto refused = run(CreateArgs{.content = r.content});
        ASSERT_FALSE(refused) << r.message;
        EXPECT_EQ(refused.error().message(), r.message);
        EXPECT_EQ(refused.error().exit_code(), 5);
    }
    EXPECT_EQ(svc.requests_to("/v1/pages").size(), before);
}

TEST_F(PagesCommandTest, EditSendsTheReplacementAndFetchesOnlyForTheEditor) {
    svc.on("PATCH", kPage + "/markdown", Reply::json(R"({"id":"p1"})"));
    svc.on("GET", kPage + "/markdown", Reply::json(R"({"markdown":"old"})"));
    ASSERT_TRUE(run(UpdateArgs{.page_id = "p1", .content = std::string("---\ntitle: T\n---\nnew")}));
    // The front matter of the given content is cut off and its title is not sent: only "new"
    // remains. The key allow_deleting_content is absent as well, since the flag was not set.
    EXPECT_EQ(body_of("PATCH", kPage + "/markdown"),
              json::parse(R"({"type":"replace_content","replace_content":{"new_str":"new"}})"));
    EXPECT_TRUE(svc.requests_to(kPage + "/markdown").size() == 1) << "no GET with --content";

    console.stdin_terminal = true;
    editor = [](const std::string& path) {
        std::ofstream(path, std::ios::trunc) << "edited";
        return std::optional<int>(0);
    };
    // Set long after the console was built on env, and still picked up, so the editor variable is
    // read when the command runs.
    env.set("EDITOR", "code --wait");
    ASSERT_TRUE(run(UpdateArgs{.page_id = "p1", .allow_deleting_content = true}));
    ASSERT_EQ(editor_runs.size(), 1u);
    EXPECT_EQ(editor_runs[0].size(), 3u);
    EXPECT_EQ(editor_runs[0][0], "code");
    EXPECT_EQ(editor_runs[0][1], "--wait");
    EXPECT_TRUE(editor_runs[0][2].ends_with(".md"));
    // The editor path sends a GET for the old text and then the PATCH, so back() is the PATCH. The
    // flag adds its key beside new_str.
    EXPECT_EQ(json::parse(svc.requests_to(kPage + "/markdown").back().body)["replace_content"],
              json::parse(R"({"new_str":"edited","allow_deleting_content":true})"));
    EXPECT_TRUE(temp_dir_empty());
}

TEST_F(PagesCommandTest, EditorFailuresLeaveNoFileAndSendNothing) {
    svc.on("GET", kPage + "/markdown", Reply::json(R"({"markdown":"old"})"));
    console.stdin_terminal = true;
    struct Case {
        std::optional<std::string> visual;
        std::optional<std::string> editor_env;
        std::function<std::optional<int>(const std::string&)> behaviour;
        std::string message;
    };
    // Leaves the fetched "old" in place, so the text is the same before and after although the
    // editor reports success.
    auto keep = [](const std::string&) { return std::optional<int>(0); };
    // This text differs from "old", so it gets past the check for changes and is stopped by the
    // one for blank content.
    auto blank = [](const std::string& p) {
        std::ofstream(p, std::ios::trunc) << " \n\n";
        return std::optional<int>(0);
    };
    // An empty VISUAL is an error even with EDITOR set to ed: being set is enough for it to win,
    // and there is no falling back. The last case has an unclosed quote, which split_shell_words
    // refuses.
    const Case cases[] = {
        {std::nullopt, std::nullopt, keep, "Aborted — no changes made in editor."},
        {std::nullopt, std::nullopt, blank, "Aborted — editor content is empty."},
        {std::nullopt, std::string("ed"), [](const std::string&) { return std::optional<int>(3); },
         "Editor `ed` exited with status 3."},
        {std::nullopt, std::string("ed"), [](const std::string&) { return std::optional<int>(); },
         "Editor `ed` exited with a signal."},
        {std::string(""), std::string("ed"), keep, "Editor command cannot be empty."},
        {std::string("vi \"x"), std::nullopt, keep, "Failed to parse editor command `vi \"x`."},
    };
    for (const auto& c : cases) {
        // A fresh environment for each case, because a VISUAL or EDITOR set in a shared one would
        // carry over into the next.
        MapEnv case_env{
            {"LUMORA_API_TOKEN", "tok"}, {"LUMORA_API_BASE_URL", svc.base_url()}, {"LUMORA_API_VERSION", "2026-03-11"}};
        if (c.visual) case_env.set("VISUAL", *c.visual);
        if (c.editor_env) case_env.set("EDITOR", *c.editor_env);
        output::Console case_console{out, err, true, case_env};
        editor = c.behaviour;
        editor_runs.clear();
        auto failed = run_pages_command({case_console, tokens}, versioned(UpdateArgs{.page_id = "p1"}), services());
        ASSERT_FALSE(failed) << c.message;
        EXPECT_EQ(failed.error().message(), c.message);
        // With neither variable set the editor is vi. The size test keeps the index in range.
        if (editor_runs.size() == 1 && !c.editor_env && !c.visual) {
            EXPECT_EQ(editor_runs[0][0], "vi");
        }
        EXPECT_TRUE(temp_dir_empty()) << c.message;
    }
    // Six cases give six GETs, so the page is fetched even where the editor command turns out to
    // be unusable.
    EXPECT_EQ(svc.requests_to(kPage + "/markdown").size(), std::size(cases)) << "a GET each, no PATCH";
    for (const auto& r : svc.requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(PagesCommandTest, ARealScriptAsTheEditor) {
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"new-1"})"));
    auto script = dir.path() / "ed.sh";
    // The script receives My Title, script and the file path as its three arguments, and writes
    // front matter and a body into that file. The `--` is needed because the printf format starts
    // with dashes and would otherwise be taken for an option.
    std::ofstream(script) << "#!/bin/sh\nprintf -- '---\\ntitle: \"%s\"\\n---\\n\\nBody from "
                             "%s\\n' \"$1\" \"$2\" > \"$3\"\n";
    ::chmod(script.c_str(), 0755);
    // The script itself lives in dir, so dir can never be empty here. A second directory for the
    // edited file keeps the clean-up check at the end meaningful.
    lmr::testing::TempDir files;
    MapEnv case_env{{"LUMORA_API_TOKEN", "tok"},
                    {"LUMORA_API_BASE_URL", svc.base_url()},
                    {"LUMORA_API_VERSION", "2026-03-11"},
                    {"VISUAL", "'" + script.string() + "' 'My Title' script"}};
    output::Console case_console{out, err, true, case_env};
    auto real = services();
    // Replaces the recording double with the real runner, so the quoting in VISUAL, the argument
    // order and the exit status go through an actual process.
    real.run_editor = editor_runner(platform::run_process);
    real.temp_dir = files.path();
    ASSERT_TRUE(run_pages_command({case_console, tokens}, versioned(CreateArgs{}), real));
    auto body = json::parse(svc.requests_to("/v1/pages").back().body);
    // The blank line after the closing fence is dropped, and the newline at the end of the body is
    // kept.
    EXPECT_EQ(body["markdown"], "Body from script\n");
    EXPECT_EQ(body["properties"]["title"]["title"][0]["text"]["content"], "My Title");
    EXPECT_TRUE(std::filesystem::is_empty(files.path()));
}

// The edited file is held no larger than standard input may be: one byte
// more is refused as it is read.
TEST_F(PagesCommandTest, AnEditedFilePastTheInputLimitIsRefused) {
    // Both sides of the boundary: a file of exactly kInputLimit bytes is accepted, one byte more
    // is not.
    for (const std::uint64_t size : {platform::kInputLimit, platform::kInputLimit + 1}) {
        editor = [size](const std::string& path) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'a');
            return 0;
        };
        auto s = services();
        MarkdownSources sources{console, s.read_stdin, s.run_editor, s.temp_dir};
        auto edited = edit_markdown_in_editor(sources, "");
        // Checked ahead of the branch, so the temporary file must be gone after a success and
        // after a refusal alike.
        EXPECT_TRUE(temp_dir_empty());
        if (size == platform::kInputLimit) {
            ASSERT_TRUE(edited) << edited.error().message();
            EXPECT_EQ(edited->size(), size);
            continue;
        }
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error().kind(), CliError::Kind::Io);
        EXPECT_EQ(edited.error().message(), "Failed to read edited content from temporary file");
        EXPECT_EQ(edited.error().cause().joined(), "larger than the 64 MiB limit");
    }
}

// Whatever the editor leaves in the file's place other than a regular file
// is refused at once, without waiting on it or reading from it.
TEST_F(PagesCommandTest, AnEditedFileThatIsNoRegularFileIsRefused) {
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so a
    // reader that did not look at the file type first would hang or run into the size limit
    // instead of giving this error.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a link to a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    };
    for (const auto& [name, leave] : cases) {
        editor = [&leave](const std::string& path) {
            // The name has to be free first: mkfifo and create_symlink both fail on a path that
            // exists.
            std::filesystem::remove(path);
            leave(path);
            return 0;
        };
        auto s = services();
        MarkdownSources sources{console, s.read_stdin, s.run_editor, s.temp_dir};
        auto edited = edit_markdown_in_editor(sources, "");
        ASSERT_FALSE(edited) << name;
        EXPECT_EQ(edited.error().message(), "Failed to read edited content from temporary file") << name;
        EXPECT_EQ(edited.error().cause().joined(), "not a regular file") << name;
    }
}

}  // namespace
}  // namespace lmr::commands::pages
