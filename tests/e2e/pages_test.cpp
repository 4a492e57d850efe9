// `lmr pages` through the real binary: exit codes of the main failures,
// `get` output read back by PyYAML, a huge numeric title on stdin, editors
// given as small scripts, a signal while the editor is open, and on a real
// terminal the trash prompt and a real vi.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "background_run.hpp"
#include "failure_table.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class PagesE2e : public ::testing::Test {
protected:
    PagesE2e() {
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        sandbox.env()["NO_COLOR"] = "1";
        // Editor files land here, so a test can see that none is left.
        fs::create_directories(temp_dir());
        sandbox.env()["TMPDIR"] = temp_dir().string();
        svc.on("GET", "/v1/pages/p-1/markdown", Reply::json(R"({"markdown":"Old body\n"})"));
        svc.on("PATCH", "/v1/pages/p-1/markdown", Reply::json(R"({"id":"p-1","object":"page_markdown"})"));
        svc.on("PATCH", "/v1/pages/p-1", Reply::json(R"({"id":"p-1","object":"page"})"));
    }

    fs::path temp_dir() const { return sandbox.root() / "tmp"; }
    bool temp_dir_empty() const { return fs::is_empty(temp_dir()); }

    // A shell script in the sandbox, made executable.
    fs::path script(const std::string& name, const std::string& body) const {
        fs::path path = sandbox.root() / "bin" / name;
        sandbox.write_file(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // The `new_str` of the last replacement sent, or nothing.
    std::optional<std::string> replacement() const {
        auto sent = svc.requests_to("/v1/pages/p-1/markdown");
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->method == "PATCH") return json::parse(it->body)["replace_content"]["new_str"].get<std::string>();
        }
        return std::nullopt;
    }

    std::size_t patches() const {
        std::size_t n = 0;
        for (const auto& r : svc.requests()) n += r.method == "PATCH";
        return n;
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(PagesE2e, ExitCodesOfTheMainFailures) {
    svc.on("GET", "/v1/pages/p-2/markdown", Reply::json(R"({"truncated":false})"));
    svc.on("GET", "/v1/pages/p-2", Reply::json(R"({"properties":{}})"));
    const FailureCase failures[] = {
        {"trash without a terminal", {"pages", "trash", "p-1"}, "", 1,
         "error: Cannot confirm in a non-interactive environment.\n  hint: Use --yes to skip the confirmation prompt.\n"},
        {"page not found", {"pages", "get", "p-404"}, "", 5, ""},
        {"markdown missing", {"pages", "get", "p-2"}, "", 5, "error: Page markdown response did not include `markdown`.\n"},
        {"blank content", {"pages", "create", "--content", "   "}, "", 5,
         "error: Markdown content cannot be empty.\n  hint: Provide non-empty Markdown with `--content` or stdin.\n"},
        {"two sources", {"pages", "edit", "p-1", "--content", "x"}, " \n", 5,
         "error: Markdown content can come from only one source, but got both `--content` and stdin.\n"
         "  hint: Use either `--content '<markdown>'` or redirect stdin, for example: `lmr pages create < page.md`.\n"},
        {"no source and no terminal", {"pages", "create"}, "", 5,
         "error: No Markdown content provided.\n"
         "  hint: Provide `--content '<markdown>'` or redirect stdin, for example: `lmr pages edit <page-id> < page.md`.\n"},
        {"stdin not UTF-8", {"pages", "edit", "p-1"}, "\xff\xfe", 1, "error: Failed to read Markdown from stdin\n"},
        {"bad parent", {"pages", "create", "--parent", "folder:x", "--content", "x"}, "", 2, ""},
        {"empty page id", {"pages", "get", ""}, "", 2, ""},
    };
    expect_failures(sandbox, failures);
    EXPECT_EQ(patches(), 0u);
}

TEST_F(PagesE2e, GetOutputReadsBackWithPyYaml) {
    if (!platform::find_on_path("python3")) GTEST_SKIP() << "python3 is not installed";
    // Texts that a careless writer would leave plain and a reader would turn
    // into another type, split, or refuse.
    const std::vector<std::string> texts = {
        "123", "-7", "1.5", "1e3", "0x1F", "0o17", ".inf", "true", "False", "yes", "off", "null", "~", "",
        "a: b", "-x", "- item", "? q", "#tag", "x #y", "[list]", "{map}", "&anchor", "*alias", "!tag", "|", ">",
        "'single'", "\"double\"", "%percent", "@at", "`tick`", "2024-01-02", "12:30:00", "  padded  ",
        "line\nbreak", "tab\there", "caf\u00e9", "x\u2028y", "del\x7f", "nel\u0085x", "\ufeffbom", "Plain Title",
    };
    json properties = json::object();
    properties["title"] = {{"type", "title"}, {"title", {{{"plain_text", "123"}}}}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "t%02zu", i);
        properties[key] = {{"type", "rich_text"}, {"rich_text", {{{"plain_text", texts[i]}}}}};
    }
    svc.on("GET", "/v1/pages/p-1", Reply::json(json{{"properties", properties}}.dump()));
    auto got = sandbox.run({"pages", "get", "p-1"});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    ASSERT_TRUE(got.out.ends_with("\n---\n\nOld body\n")) << got.out;

    platform::ProcessSpec python;
    python.argv = {"python3", "-c",
                   "import json, sys, yaml\n"
                   "text = sys.stdin.read()\n"
                   "assert text.startswith('---\\n')\n"
                   "block = text[4:text.index('\\n---\\n\\n')]\n"
                   "print(json.dumps(yaml.safe_load(block), sort_keys=True))\n"};
    python.in = platform::Stdio::Pipe;
    python.stdin_data = got.out;
    auto read = platform::run_process(python);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->exit_code, 0) << read->err << got.out;
    json back = json::parse(read->out);
    EXPECT_EQ(back["title"], "123");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "t%02zu", i);
        EXPECT_EQ(back[key], texts[i]) << key << " in\n" << got.out;
    }

    // And our own reader takes the same block back: the title survives a
    // round trip through `create`.
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"p-new"})"));
    RunOptions feed;
    feed.stdin_data = got.out;
    auto created = sandbox.run({"pages", "create"}, feed);
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.out, "p-new\n");
    json body = json::parse(svc.requests_to("/v1/pages").at(0).body);
    EXPECT_EQ(body["properties"]["title"]["title"][0]["text"]["content"], "123");
    EXPECT_EQ(body["markdown"], "Old body\n");
}

// A title of 200,000 digits is a number, not a title: the page is created
// from the body alone, and reading it takes no deeper stack than a short one.
TEST_F(PagesE2e, CreateWithAHugeNumericTitleSendsTheBodyAlone) {
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"p-new"})"));
    RunOptions feed;
    feed.stdin_data = "---\ntitle: " + std::string(200'000, '1') + "\n---\n\nBody\n";
    auto created = sandbox.run({"pages", "create"}, feed);
    EXPECT_EQ(created.exit_code, 0);
    EXPECT_EQ(created.out, "p-new\n");
    EXPECT_EQ(created.err, "");
    auto sent = svc.requests_to("/v1/pages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(json::parse(sent[0].body), json({{"markdown", "Body\n"}}));
}

// Front matter that an older reader built whole as a tree: one %TAG prefix
// used by 16,000 nodes, and 10 MB of keys. Each is read as it comes, within
// an address space of 256 MiB. A prefix of 20 KB is longer than any
// directive may be: that block is no YAML, so it stays in the body, and the
// page is made all the same; one of 1,000 characters is read.
TEST_F(PagesE2e, LargeFrontMatterIsReadWithinItsSize) {
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"p-new"})"));
    const fs::path capped = script("capped-lmr", "ulimit -v 262144\nexec " + shell_quote(lmr_binary()) + " \"$@\"\n");
    auto tagged = [](std::size_t prefix) {
        std::string text = "---\n%TAG !e! tag:" + std::string(prefix, 'p') + ":\n--- \ntitle: Tagged\nk: [";
        for (int i = 0; i < 16'000; ++i) text += i == 0 ? "!e!a a" : ",!e!a a";
        return text + "]\n---\n\nBody\n";
    };
    std::string keys = "---\ntitle: Keys\n";
    for (int i = 0; keys.size() < 10'000'000; ++i) keys += "k" + std::to_string(i) + ": v\n";
    keys += "---\n\nBody\n";
    const std::string refused = tagged(20'000);
    struct Case {
        std::string text;
        std::optional<std::string> title;
        std::string markdown;
    };
    for (const Case& c : {Case{refused, std::nullopt, refused}, Case{tagged(1'000), "Tagged", "Body\n"},
                          Case{keys, "Keys", "Body\n"}}) {
        SCOPED_TRACE(c.text.substr(0, 40));
        RunOptions feed;
        feed.stdin_data = c.text;
        feed.program = capped.string();
        const std::size_t before = svc.requests_to("/v1/pages").size();
        auto created = sandbox.run({"pages", "create"}, feed);
        EXPECT_EQ(created.exit_code, 0) << created.err;
        EXPECT_EQ(created.out, "p-new\n");
        EXPECT_EQ(created.err, "");
        auto sent = svc.requests_to("/v1/pages");
        ASSERT_EQ(sent.size(), before + 1);
        json body = json::parse(sent.back().body);
        if (c.title) {
            EXPECT_EQ(body["properties"]["title"]["title"][0]["text"]["content"], *c.title);
        } else {
            EXPECT_FALSE(body.contains("properties"));
        }
        EXPECT_EQ(body["markdown"], c.markdown);
    }
}

TEST_F(PagesE2e, EditorsGivenAsScripts) {
    // Records its arguments, then writes a new page with a front matter block.
    fs::path args_file = sandbox.root() / "editor-args";
    fs::path writer = script("my editor.sh",
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + shell_quote(args_file.string()) +
                                 "\n"
                                 "eval \"f=\\${$#}\"\n"
                                 "printf -- '---\\ntitle: Kept\\n---\\n\\nNew body\\n' > \"$f\"\n");
    fs::path failing = script("fail.sh", "exit 3\n");
    // Editors that leave no regular file in its place.
    fs::path fifo = script("fifo.sh", "eval \"f=\\${$#}\"\nrm -f \"$f\" && mkfifo \"$f\"\n");
    fs::path removing = script("rm.sh", "eval \"f=\\${$#}\"\nrm -f \"$f\"\n");
    const std::string quoted_writer = shell_quote(writer.string());
    const std::string unreadable = "error: Failed to read edited content from temporary file\n";

    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        int exit_code;
        std::string err_line;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"VISUAL first", {{"VISUAL", quoted_writer}, {"EDITOR", failing.string()}}, {}, 0, "", "New body\n"},
        {"EDITOR with a word before the file", {{"EDITOR", quoted_writer + " --wait"}}, {"VISUAL"}, 0, "", "New body\n"},
        {"editor fails",
         {{"VISUAL", failing.string()}},
         {},
         5,
         "error: Editor `" + failing.string() + "` exited with status 3.\n  hint: Set $VISUAL or $EDITOR to your preferred editor.\n",
         std::nullopt},
        {"unchanged", {{"VISUAL", "true"}}, {}, 5, "error: Aborted \u2014 no changes made in editor.\n", std::nullopt},
        {"empty VISUAL", {{"VISUAL", ""}, {"EDITOR", quoted_writer}}, {}, 5, "error: Editor command cannot be empty.\n", std::nullopt},
        {"unsplittable", {{"VISUAL", "vi \"x"}}, {}, 5, "error: Failed to parse editor command `vi \"x`.\n", std::nullopt},
        {"missing program", {{"VISUAL", "/nowhere/ed"}}, {}, 1, "error: Failed to launch editor `/nowhere/ed`\n", std::nullopt},
        {"a FIFO left behind", {{"VISUAL", fifo.string()}}, {}, 1, unreadable, std::nullopt},
        {"the file removed", {{"VISUAL", removing.string()}}, {}, 1, unreadable, std::nullopt},
    };
    for (const auto& c : cases) {
        std::size_t before = patches();
        RunOptions options;
        options.env = c.env;
        options.unset = c.unset;
        auto r = run_in_terminal(sandbox, {"pages", "edit", "p-1", "--plain"}, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out;
        if (!c.err_line.empty()) {
            EXPECT_TRUE(r.out.starts_with(c.err_line)) << c.name << "\n" << r.out;
        }
        if (c.sent) {
            EXPECT_EQ(replacement(), c.sent) << c.name;
        } else {
            EXPECT_EQ(patches(), before) << c.name;
        }
        EXPECT_TRUE(temp_dir_empty()) << c.name << ": the editor's file is removed";
    }
    // The words of the command, then the file: a private ".tmp…md" in TMPDIR.
    std::string args = sandbox.read_file(args_file);
    ASSERT_TRUE(args.starts_with("--wait\n" + (temp_dir() / ".tmp").string())) << args;
    EXPECT_TRUE(args.ends_with(".md\n")) << args;
}

// The program ended from outside while the editor is open removes the
// editor's file (the page being written) and ends by that very signal.
TEST_F(PagesE2e, ASignalWhileTheEditorIsOpenRemovesItsFile) {
    const fs::path ready = sandbox.root() / "editor-pid";
    // Tells the test it runs (its process ID), then waits like an editor.
    fs::path waiting = script("waiting editor.sh", "echo $$ > " + shell_quote(ready.string() + ".tmp") + " && mv " +
                                                       shell_quote(ready.string() + ".tmp") + " " +
                                                       shell_quote(ready.string()) + "\nexec sleep 600\n");
    RunOptions options;
    options.env["VISUAL"] = shell_quote(waiting.string());
    for (const EndSignal& end : kEndSignals) {
        SCOPED_TRACE(end.name);
        fs::remove(ready);
        // The editor is only started when standard error is a terminal.
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        platform::UniqueFd master_fd(master), slave_fd(slave);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        platform::UniqueFd no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));

        BackgroundRun run(sandbox, {"pages", "create"}, options, no_input.get(), slave);
        ASSERT_TRUE(poll_until([&] { return fs::exists(ready); })) << "the editor never started";
        const pid_t editor = std::stoi(sandbox.read_file(ready));
        EXPECT_FALSE(temp_dir_empty()) << "the editor's file is there while it is open";
        ASSERT_TRUE(run.send(end.number));
        const int status = run.wait();
        ::kill(editor, SIGKILL);
        EXPECT_EQ(how_it_ended(status), std::string("ended by ") + end.name);
        EXPECT_TRUE(temp_dir_empty()) << "the editor's file is removed";
    }
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(PagesE2e, TrashPromptOnATerminal) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    {
        TmuxLmr term(sandbox);
        term.start({"pages", "trash", "p-1"});
        ASSERT_TRUE(term.wait_for_screen("Trash page p-1?")) << term.screen();
        term.keys({"n"});
        ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
        EXPECT_EQ(patches(), 0u);
    }
    TmuxLmr term(sandbox);
    term.start({"pages", "trash", "p-1"});
    ASSERT_TRUE(term.wait_for_screen("Trash page p-1?")) << term.screen();
    term.keys({"y"});
    ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
    EXPECT_TRUE(term.wait_for_screen("Page trashed")) << term.screen();
    auto trashed = svc.requests_to("/v1/pages/p-1");
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(json::parse(trashed[0].body), json::parse(R"({"in_trash":true})"));
}

TEST_F(PagesE2e, EditsInARealVi) {
    if (!TmuxLmr::available() || !platform::find_on_path("vi")) GTEST_SKIP() << "tmux or vi is not installed";
    TmuxLmr term(sandbox);
    // Neither variable set: the program "vi" from PATH.
    std::map<std::string, std::string> env;
    term.start({"pages", "edit", "p-1", "--plain"}, env);
    ASSERT_TRUE(term.wait_for_screen("Old body")) << term.screen();
    term.keys({"G"});
    term.keys({"o"});
    term.keys({"-l", "Added in vi"});
    term.keys({"Escape"});
    term.keys({"-l", ":wq"});
    term.keys({"Enter"});
    ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
    EXPECT_EQ(replacement(), "Old body\nAdded in vi\n");
    EXPECT_TRUE(temp_dir_empty());
}

}  // namespace
}  // namespace lmr::e2e
