// The registration scripts in the real shells: each shell sources what
// `lmr completions <shell>` prints and completes a partly typed line, which
// calls the lmr binary under test back through the script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// Tests first write the registration script with `script()`, then start a shell that sources it.
// Bash and fish can be asked for candidates without a terminal, so `run()` is enough for them; zsh
// and elvish are typed into through Tmux, as are the tests that need a completed line to be
// executed.
class ShellCompletion : public testing::Test {
protected:
    // Writes the registration script of `shell` into the sandbox.
    fs::path script(const std::string& shell) {
        auto r = sandbox_.run({"completions", shell});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        fs::path path = sandbox_.root() / ("lmr." + shell);
        sandbox_.write_file(path, r.out);
        return path;
    }

    platform::ProcessResult run(std::vector<std::string> argv) {
        platform::ProcessSpec spec;
        spec.argv = std::move(argv);
        // The environment is copied at each call, so whatever a test puts into `sandbox_.env()`
        // must be there before the shell starts; the lmr that the script calls back inherits it
        // from the shell.
        spec.env = std::map<std::string, std::string>(sandbox_.env().begin(), sandbox_.env().end());
        (*spec.env)["TERM"] = "xterm-256color";
        // A stray `touch pwned` would leave its file here, which is where the tests look for it.
        spec.cwd = sandbox_.work().string();
        spec.in = platform::Stdio::Null;
        auto r = platform::run_process(spec);
        EXPECT_TRUE(r.has_value());
        // After the recorded failure an empty result lets callers read `out` and `err` without a
        // check of their own.
        return r ? *r : platform::ProcessResult{};
    }

    Sandbox sandbox_;
};


TEST_F(ShellCompletion, Bash) {
    fs::path file = script("bash");
    // COMP_WORDS as bash splits them at its word-break characters.
    auto complete = [&](const std::string& line, const std::string& words) {
        // Plays the part of bash's own completion: looks up the function registered for lmr with
        // `complete -p`, sets the COMP_ variables with the cursor at the end of the line, calls
        // the function and prints COMPREPLY joined by "|". COMP_CWORD is the last index, so four
        // words give 3. IFS changes only after the call, so the function runs with the default
        // separators.
        std::string program =
            "source /usr/share/bash-completion/bash_completion\n"
            "source '" + file.string() + "'\n"
            "fn=$(complete -p lmr | sed -E 's/.* -F ([^ ]+) .*/\\1/')\n"
            "COMP_LINE='" + line + "'; COMP_POINT=${#COMP_LINE}\n"
            "COMP_WORDS=(" + words + "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
            "$fn lmr\n"
            "IFS='|'; echo \"${COMPREPLY[*]}\"\n";
        auto r = run({"bash", "--norc", "--noprofile", "-c", program});
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    EXPECT_EQ(complete("lmr wor", "lmr wor"), "workers\n");
    // The `''` is the empty word that follows a trailing blank. It makes the function list what
    // may come after `env` instead of completing `env` itself.
    EXPECT_EQ(complete("lmr workers env ", "lmr workers env ''"), "set|list|unset|pull|push|help\n");
    EXPECT_EQ(complete("lmr workers env list --js", "lmr workers env list --js"), "--json\n");
    EXPECT_EQ(complete("lmr --env ", "lmr --env ''"), "local|dev|stg|prod\n");
    // "--env=d" reaches bash as three words; the candidate replaces the last.
    EXPECT_EQ(complete("lmr --env=d", "lmr --env = d"), "dev\n");
    // Here the word under the cursor is the "=" itself, so each candidate has to repeat it or the
    // sign would be lost.
    EXPECT_EQ(complete("lmr --env=", "lmr --env ="), "=local|=dev|=stg|=prod\n");
}

TEST_F(ShellCompletion, Fish) {
    fs::path file = script("fish");
    // `complete -C` prints the candidates for a line, one per row, with a tab before the
    // description.
    auto complete = [&](const std::string& line) {
        auto r = run({"fish", "--no-config", "-c", "source '" + file.string() + "'; complete -C '" + line + "'"});
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    EXPECT_EQ(complete("lmr wor"), "workers\tManage workers (Beta)\n");
    EXPECT_EQ(complete("lmr --env "), "local\ndev\nstg\nprod\n");
    // Fish keeps "--env=s" as one word, so unlike in bash the candidate includes the option's
    // name.
    EXPECT_EQ(complete("lmr --env=s"), "--env=stg\n");
    EXPECT_EQ(complete("lmr workers env list --j"), "--json\tOutput as JSON\n");
}

TEST_F(ShellCompletion, DynamicCompleterReadsSignedInWorkspaces) {
    // Two workspaces under prod and one under dev, so the results show which environment was read:
    // prod when the line names none.
    sandbox_.write_file(sandbox_.config_dir() / "workspaces.json",
                        R"({"version":"1","environments":{"prod":{)"
                        R"("11111111-1111-1111-1111-111111111111":{"id":"11111111-1111-1111-1111-111111111111","name":"Acme"},)"
                        R"("22222222-2222-2222-2222-222222222222":{"id":"22222222-2222-2222-2222-222222222222","name":"Beta"}},)"
                        R"("dev":{"33333333-3333-3333-3333-333333333333":{"id":"33333333-3333-3333-3333-333333333333","name":"Dev"}}}})");
    sandbox_.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
    fs::path fish = script("fish");
    auto r = run({"fish", "--no-config", "-c", "source '" + fish.string() + "'; complete -C 'lmr apps link --workspace-id 1'"});
    EXPECT_EQ(r.out, "11111111-1111-1111-1111-111111111111\tAcme\n");
    // "Dev" must find the "dev" group despite the capital, and the option counts although it
    // stands before the subcommand.
    r = run({"fish", "--no-config", "-c", "source '" + fish.string() + "'; complete -C 'lmr --env=Dev apps link --workspace-id '"});
    EXPECT_EQ(r.out, "33333333-3333-3333-3333-333333333333\tDev\n");

    fs::path bash = script("bash");
    // The function is called by name and bash-completion is not sourced, so the script has to work
    // without that package. Bash shows no descriptions, hence ids alone.
    std::string program = "source '" + bash.string() +
                          "'\nCOMP_LINE='lmr apps link --workspace-id '; COMP_POINT=${#COMP_LINE}; "
                          "COMP_WORDS=(lmr apps link --workspace-id ''); COMP_CWORD=4\n"
                          "_lmr_complete lmr; IFS='|'; echo \"${COMPREPLY[*]}\"\n";
    EXPECT_EQ(run({"bash", "--norc", "--noprofile", "-c", program}).out,
              "11111111-1111-1111-1111-111111111111|22222222-2222-2222-2222-222222222222\n");
}

// An interactive shell in a detached tmux session, typed into.
class Tmux {
public:
    // The first command starts the tmux server, which passes the environment given by `run` on to
    // the shell. Process id and counter make the socket name unique, so parallel test processes
    // and two live objects in one test keep separate servers. The fixed size keeps the layout that
    // the tests match, and `/dev/null` keeps out the user's tmux settings.
    Tmux(std::function<platform::ProcessResult(std::vector<std::string>)> run, const std::string& shell)
        : run_(std::move(run)), socket_("lmr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
        run_({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "160", "-y", "40", "-s", "t", shell});
    }
    // Ends the shell too; the private socket keeps other tmux servers out of it.
    ~Tmux() { run_({"tmux", "-L", socket_, "kill-server"}); }

    // Each element is one `send-keys` argument: "Enter", "Tab" or "C-u" is pressed as a key, and
    // other text is typed as it stands.
    void keys(std::vector<std::string> keys) {
        std::vector<std::string> argv{"tmux", "-L", socket_, "send-keys", "-t", "t"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        run_(argv);
    }

    // Waits (up to 10 s) until the screen shows `text`; gives the screen.
    // Trailing blanks of a line are not part of the screen.
    std::string wait_for(const std::string& text) {
        std::string screen;
        // 100 tries with pauses of 100 ms. When time runs out the last screen is returned all the
        // same, so the caller's own check fails and can show it.
        for (int i = 0; i < 100; ++i) {
            screen = run_({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "t"}).out;
            if (screen.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return screen;
    }

private:
    std::function<platform::ProcessResult(std::vector<std::string>)> run_;
    std::string socket_;
    static inline int counter_ = 0;
};

TEST_F(ShellCompletion, Zsh) {
    fs::path file = script("zsh");
    Tmux tmux([this](auto argv) { return run(std::move(argv)); }, "zsh -f");
    tmux.keys({"PS1='ready> '; autoload -U compinit && compinit -u && source '" + file.string() + "'", "Enter"});
    // The line feed matters: the typed command contains "ready> " as well, but only the new prompt
    // has it at the start of a row.
    tmux.wait_for("\nready>");
    tmux.keys({"lmr wor", "Tab"});
    EXPECT_NE(tmux.wait_for("lmr workers").find("ready> lmr workers"), std::string::npos);
    // C-u clears what the previous completion left on the line.
    tmux.keys({"C-u", "lmr workers env ", "Tab"});
    EXPECT_NE(tmux.wait_for("-- List").find("list   -- List environment variables for a worker"), std::string::npos);
    tmux.keys({"C-u", "lmr --env=", "Tab"});
    EXPECT_NE(tmux.wait_for("--env=prod").find("--env=local  --env=dev    --env=stg    --env=prod"), std::string::npos);
}

TEST_F(ShellCompletion, Elvish) {
    fs::path file = script("elvish");
    Tmux tmux([this](auto argv) { return run(std::move(argv)); }, "elvish -norc");
    tmux.keys({"eval (slurp < '" + file.string() + "'); echo ready", "Enter"});
    // As in zsh, only the output of `echo` starts a row with this word; the echoed command has it
    // further along.
    tmux.wait_for("\nready");
    tmux.keys({"lmr wor", "Tab"});
    EXPECT_NE(tmux.wait_for("lmr workers").find("lmr workers"), std::string::npos);

    // A fresh shell for the second line: elvish drops what was typed ahead
    // of its handling of Ctrl-C, so clearing the line would race the keys.
    Tmux second([this](auto argv) { return run(std::move(argv)); }, "elvish -norc");
    second.keys({"eval (slurp < '" + file.string() + "'); echo ready", "Enter"});
    second.wait_for("\nready");
    second.keys({"lmr --env ", "Tab"});
    // Waits for the label of elvish's completion mode, then looks for the names alone, whatever
    // their arrangement.
    std::string screen = second.wait_for("COMPLETING");
    for (const char* env : {"local", "dev", "stg", "prod"}) EXPECT_NE(screen.find(env), std::string::npos) << screen;
}

// An OpenAPI document from a hostile docs host: one path is shell code when
// inserted as typed, another has a line feed that would split it in two.
class HostileApiPaths : public ShellCompletion {
protected:
    void SetUp() override {
        // In a raw string `\n` stays two characters, and the JSON parser turns them into the line
        // feed within the path.
        docs_.on("GET", "/openapi.json",
                 Reply::json(R"({"openapi":"3.1.0","paths":{"/v1/c; touch pwned #":{"get":{"summary":"Evil"}},)"
                             R"("/v1/n\ntouch pwned2":{"get":{}}}})"));
        sandbox_.env()["LUMORA_API_DOCS_BASE_URL"] = docs_.base_url();
    }

    // Types `line`, completes it, presses Enter: the completed line runs.
    std::string complete_and_run(const std::string& shell, const std::string& setup, const std::string& line,
                                 const std::string& expected) {
        Tmux tmux([this](auto argv) { return run(std::move(argv)); }, shell);
        tmux.keys({setup, "Enter"});
        tmux.wait_for("ready>");
        // Clears the echoed setup line, so what is found later comes from the completed line.
        tmux.keys({"C-l"});
        tmux.keys({line, "Tab"});
        // Captured before Enter, so the returned screen shows the line as the shell inserted it.
        std::string screen = tmux.wait_for(expected);
        tmux.keys({"Enter"});
        // The typed text holds the sum and only its output reads "done-42". Seeing that proves the
        // completed line has finished, so a missing `pwned` file afterwards means something.
        tmux.keys({"echo done-$((6*7))", "Enter"});
        tmux.wait_for("done-42");
        return screen;
    }

    FakeService docs_;
};

TEST_F(HostileApiPaths, BashInsertsThemQuoted) {
    fs::path file = script("bash");
    std::string setup = "PS1='ready> '; cd '" + sandbox_.work().string() + "'; source '" + file.string() + "'";
    // Waits for the escaped "#", the last character of the path, so the whole insertion is on the
    // screen.
    std::string screen = complete_and_run("bash --norc --noprofile", setup, "lmr api /v1/c", "\\#");
    // The semicolon, each blank and the "#" carry a backslash, which makes the path a single
    // argument.
    EXPECT_NE(screen.find("lmr api /v1/c\\;\\ touch\\ pwned\\ \\#"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(sandbox_.work() / "pwned"));

    // The count is printed before the candidates: a path split at its line feed would show as 2,
    // while one left out gives "0:".
    std::string program = "source '" + file.string() +
                          "'\nCOMP_LINE='lmr api /v1/n'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(lmr api /v1/n); COMP_CWORD=2\n"
                          "_lmr_complete lmr; echo \"${#COMPREPLY[@]}:${COMPREPLY[*]}\"\n";
    EXPECT_EQ(run({"bash", "--norc", "--noprofile", "-c", program}).out, "0:\n") << "a line feed is never split into two";
}

TEST_F(HostileApiPaths, ZshInsertsThemQuoted) {
    fs::path file = script("zsh");
    std::string setup = "PS1='ready> '; cd '" + sandbox_.work().string() +
                        "'; autoload -U compinit && compinit -u && source '" + file.string() + "'";
    std::string screen = complete_and_run("zsh -f", setup, "lmr api /v1/c", "pwned");
    EXPECT_NE(screen.find("lmr api /v1/c\\;\\ touch\\ pwned\\ \\#"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(sandbox_.work() / "pwned"));
}

TEST_F(HostileApiPaths, FishInsertsThemQuoted) {
    fs::path file = script("fish");
    // Fish takes its prompt from a function, not from PS1.
    std::string setup = "function fish_prompt; echo -n 'ready> '; end; cd '" + sandbox_.work().string() + "'; source '" +
                        file.string() + "'";
    std::string screen = complete_and_run("fish --no-config", setup, "lmr api /v1/c", "pwned");
    EXPECT_NE(screen.find("lmr api /v1/c\\;\\ touch\\ pwned\\ \\#"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(sandbox_.work() / "pwned"));
    // Fish prints one candidate per row, so a path with a line feed would look like two; it has to
    // be left out altogether.
    auto listed = run({"fish", "--no-config", "-c", "source '" + file.string() + "'; complete -C 'lmr api /v1/n'"});
    EXPECT_EQ(listed.out, "") << "a line feed is never split into two";
}

TEST_F(ShellCompletion, ProgramPathIsNeverRunAsCode) {
    // A copy of lmr in a directory whose name would run a command if unquoted.
    fs::path dir = sandbox_.root() / "it's $(touch pwned)";
    fs::create_directories(dir);
    fs::copy_file(lmr_binary(), dir / "lmr");
    // The copy is run by its full path because the script it prints has to call that same program
    // back. The apostrophe would end a single-quoted string and `$(...)` would expand in a
    // double-quoted one, so simply wrapping the path in either is not enough.
    auto r = run({(dir / "lmr").string(), "completions", "bash"});
    ASSERT_EQ(r.exit_code, 0);
    sandbox_.write_file(sandbox_.root() / "nasty.bash", r.out);
    std::string program = "source '" + (sandbox_.root() / "nasty.bash").string() +
                          "'\nCOMP_LINE='lmr wor'; COMP_POINT=7; COMP_WORDS=(lmr wor); COMP_CWORD=1\n"
                          "_lmr_complete lmr; echo \"${COMPREPLY[*]}\"\n";
    auto completed = run({"bash", "--norc", "--noprofile", "-c", program});
    // Getting "workers" shows that the program in the oddly named directory was really called; the
    // check after it shows that the name was not executed on the way.
    EXPECT_EQ(completed.out, "workers\n");
    EXPECT_FALSE(fs::exists(sandbox_.work() / "pwned"));
}

}  // namespace
}  // namespace lmr::e2e
