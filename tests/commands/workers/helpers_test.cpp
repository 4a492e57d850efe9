// The smaller pieces of the workers commands: usage texts and table, the
// webhook-key cache and its completer, webhook entries, the pager's command
// line, and the line prompt.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/workers/pager.hpp"
#include "commands/workers/usage/report.hpp"
#include "commands/workers/webhooks/entries.hpp"
#include "completions/completers.hpp"
#include "completions/id_caches.hpp"
#include "platform/line_prompt.hpp"
#include "support/screen_sink.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

// Has the hyphenated UUID form that the cache path requires of a worker ID.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

TEST(WorkersUsage, Texts) {
    struct Case { double credits; const char* text; };
    // Whole numbers print without decimals and others with two. The double nearest to 0.005 lies
    // slightly above it, so it rounds up to 0.01. NaN passes through as text instead of failing.
    for (auto [credits, text] : {Case{3, "3"}, Case{2.5, "2.50"}, Case{0, "0"}, Case{0.005, "0.01"}, Case{NAN, "nan"}}) {
        EXPECT_EQ(credits_text(credits), text) << credits;
    }
    // A megabyte is 1048576 bytes here, so 1572864 bytes are exactly 1.5. Unlike credits, whole
    // values keep their two decimals.
    EXPECT_EQ(megabytes_text(1572864), "1.50 MB");
    EXPECT_EQ(megabytes_text(0), "0.00 MB");
}

TEST(WorkersUsage, TableWidthsAreBytes) {
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    records::GetWorkerUsageResponse one;
    one.worker.worker_id = "a";
    one.worker.name = "é";
    one.days = 7;
    // Three decimals, to show the rounding to 12.35 in the table. Credits and executions are
    // aligned to the right under their headings.
    one.usage.credits = 12.345;
    one.usage.sandbox_count = 3;
    ASSERT_TRUE(print_worker_usage_table(console, {one}));
    // "é" is two bytes wide: NAME stays 4 characters, the ID column 2.
    EXPECT_EQ(out.text(), "ID  NAME  EST. CREDITS  EXECUTIONS  WINDOW\n"
                          "a   é            12.35           3  7d\n");
    out.clear();
    // An empty list prints no header. The notice goes to the error stream, even though this
    // console is not a terminal.
    ASSERT_TRUE(print_worker_usage_table(console, {}));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "No workers found in this workspace.\n");
}

class WebhookKeys : public ::testing::Test {
protected:
    // The caches live under LUMORA_HOME, so a temporary directory keeps the tests away from the
    // user's own.
    WebhookKeys() { env.set("LUMORA_HOME", home.path().string()); }
    testing::TempDir home;
    MapEnv env;
    // Sets the three fields these tests depend on and leaves the others at their defaults. Without
    // urls it makes a capability that has a key but nothing to list.
    static records::Capability capability(std::string tag, std::string key, std::vector<std::string> urls = {}) {
        records::Capability c;
        c.tag = std::move(tag);
        c.key = std::move(key);
        c.webhook_urls = std::move(urls);
        return c;
    }
};

TEST_F(WebhookKeys, CacheIsSortedUniqueAndNamedOnlyByCheckedIds) {
    using config::Environment;
    // Environment and worker ID are both part of the file name, so the keys of different workers
    // or environments never mix.
    auto path = completions::webhook_key_cache_path(env, Environment::Dev, kWorker);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), std::string("webhook-keys-dev-") + kWorker + ".json");
    EXPECT_EQ(path->parent_path().filename(), "workers");
    // The ID becomes part of a path, so anything but the hyphenated form is refused. Even the same
    // 32 digits without hyphens give no path.
    for (const char* bad : {"../../x", "3f2504e04f8911d39a0c0305e82c3301", "", "a/b"}) {
        EXPECT_FALSE(completions::webhook_key_cache_path(env, Environment::Dev, bad)) << bad;
    }

    // Of the four capabilities the sync one is dropped, and the second "zeta" merges with the
    // first. The rest is sorted, whatever order it came in.
    completions::save_webhook_keys_from_capabilities(
        env, Environment::Dev, kWorker, {capability("webhook", "zeta"), capability("sync", "s"), capability("webhook", "alpha"),
                                         capability("webhook", "zeta")});
    EXPECT_EQ(testing::TempDir::read(*path), R"(["alpha","zeta"])");
    // "beta" is put in its sorted place, and adding "alpha" again changes nothing.
    completions::add_cached_webhook_key(env, Environment::Dev, kWorker, "beta");
    completions::add_cached_webhook_key(env, Environment::Dev, kWorker, "alpha");
    EXPECT_EQ(completions::load_cached_webhook_keys(env, Environment::Dev, kWorker),
              (std::vector<std::string>{"alpha", "beta", "zeta"}));
    EXPECT_TRUE(completions::load_cached_webhook_keys(env, Environment::Prod, kWorker).empty());

    // TempDir takes paths relative to its root, hence the conversion. A cache that cannot be
    // parsed counts as empty, and the next add replaces it with a valid file.
    home.write(path->lexically_relative(home.path()).string(), "not json");
    EXPECT_TRUE(completions::load_cached_webhook_keys(env, Environment::Dev, kWorker).empty());
    completions::add_cached_webhook_key(env, Environment::Dev, kWorker, "only");
    EXPECT_EQ(testing::TempDir::read(*path), R"(["only"])");
}

TEST_F(WebhookKeys, CompleterReadsTheLinesWorkerAndEnvironment) {
    // Saved under Stg, while the command line below says "staging", so the completer has to map
    // the name to the same environment.
    completions::save_cached_webhook_keys(env, config::Environment::Stg, kWorker, {"hook-a", "hook-b", "other"});
    std::vector<std::string> words{"lmr", "workers", "webhooks", "verification", "enable", "--env", "staging",
                                   "--worker-id", kWorker, "ho"};
    cli::CompletionContext context{.words = words, .env = env, .cwd = std::nullopt};
    auto found = completions::complete_webhook_keys(context, "ho");
    // "hook-a" and "hook-b" start with "ho"; "other" does not and is left out.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].value, "hook-a");
    // Word 8 is the value after --worker-id. The empty prefix would match every key, so an empty
    // result shows that the bad ID stopped the lookup.
    words[8] = "../../etc";
    cli::CompletionContext unsafe{.words = words, .env = env, .cwd = std::nullopt};
    EXPECT_TRUE(completions::complete_webhook_keys(unsafe, "").empty());
}

TEST_F(WebhookKeys, EntriesOfWebhooksWithUrls) {
    // One pair for each webhook that has a URL, holding its first one. "b" has none and "c" is not
    // a webhook, so both are skipped.
    auto pairs = collect_webhook_urls({capability("webhook", "a", {"https://h/1", "https://h/2"}), capability("webhook", "b"),
                                       capability("sync", "c", {"https://h/3"})});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, "https://h/1");
    // Without a worker name the entry has no worker_name key at all, rather than a null.
    auto entries = webhook_list_entries(pairs, "w", std::nullopt, "ws");
    EXPECT_EQ(entries.dump(), R"([{"key":"a","url":"https://h/1","worker_id":"w","workspace_id":"ws"}])");
    EXPECT_EQ(webhook_list_entry(pairs[0].first, "u", "w", "Name", "ws")["worker_name"], "Name");
}

TEST(Pager, CommandLine) {
    using V = std::vector<std::string>;
    // An unset PAGER gives less with -R, which lets colour codes through. A less command of the
    // user's own gets -R added unless a flag group such as -FRX already contains R.
    EXPECT_EQ(pager_command(std::nullopt), (V{"less", "-R"}));
    EXPECT_EQ(pager_command("less -FX"), (V{"less", "-FX", "-R"}));
    EXPECT_EQ(pager_command("less -FRX"), (V{"less", "-FRX"}));
    // Other pagers are left without -R. Runs of spaces and tabs separate words, and so does the
    // no-break space in the next case, written as its UTF-8 bytes C2 A0.
    EXPECT_EQ(pager_command("  more\t-d  "), (V{"more", "-d"}));
    EXPECT_EQ(pager_command("most\xC2\xA0-s"), (V{"most", "-s"}));
    // A blank PAGER gives an empty command, which differs from an unset one and its default.
    EXPECT_TRUE(pager_command("   ").empty());
    EXPECT_TRUE(pager_command("").empty());
}

TEST(Pager, FallsBackToStandardOutput) {
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    // A pager that cannot be started must not lose the text: it goes to standard output unchanged,
    // with no line feed added.
    env.set("PAGER", "lmr-no-such-pager-program");
    page_output(context, "text without line feed");
    EXPECT_EQ(out.text(), "text without line feed");
    out.clear();
    env.set("PAGER", "cat");
    int started = 0;
    // Replaces the real process start, so cat never runs. The text must arrive as standard input,
    // and a default result counts as success, so nothing is printed a second time.
    context.run_process = [&](const platform::ProcessSpec& spec) -> Step<platform::ProcessResult> {
        ++started;
        EXPECT_EQ(spec.stdin_data, "paged");
        return platform::ProcessResult{};
    };
    page_output(context, "paged");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(out.text(), "");
}

TEST(LinePrompt, EditsAndDefaults) {
    // Feeds the keys one by one and collects what is drawn. When the keys run out the reader
    // returns an error, so a prompt that reads too far ends instead of waiting forever.
    auto run = [](std::vector<platform::KeyPress> keys, std::string fallback, std::string* drawn = nullptr) {
        std::size_t next = 0;
        std::string screen;
        auto answer = platform::run_line_prompt(
            {"Worker name", std::move(fallback)},
            [&]() -> Step<platform::KeyPress> {
                if (next == keys.size()) return std::unexpected(Cause("end"));
                return keys[next++];
            },
            [&](std::string_view text) -> Step<void> {
                screen += text;
                return {};
            });
        if (drawn) *drawn = screen;
        return answer;
    };
    using platform::Key;
    platform::KeyPress enter{Key::Enter, {}}, back{Key::Backspace, {}};
    std::string screen;
    // Enter on an empty line accepts the default. The prompt is then redrawn from the start of the
    // line, with the accepted value written out after it.
    EXPECT_EQ(run({enter}, "my-worker", &screen).value(), "my-worker");
    EXPECT_EQ(screen, "Worker name (my-worker): \r\x1b[KWorker name (my-worker): my-worker\n");
    // Backspace removes a whole character: "é" is two bytes, and taking away one would leave
    // broken UTF-8 before the "b".
    EXPECT_EQ(run({{Key::Char, "a"}, {Key::Char, "é"}, back, {Key::Char, "b"}, enter}, "d").value(), "ab");
    // Erasing an empty answer does nothing, and with no default the result is an empty string, not
    // an error.
    EXPECT_EQ(run({back, enter}, "").value(), "");
    // An interrupt is an error even though a default exists, so the caller cannot mistake it for
    // an accepted answer.
    EXPECT_EQ(run({{Key::Interrupt, {}}}, "d").error().text(), "interrupted");
}

// An answer longer than the terminal is wide wraps; each redraw goes back
// over all its rows, so typing and erasing leave the one line.
TEST(LinePrompt, ALongAnswerRedrawsInPlace) {
    using platform::Key;
    std::vector<platform::KeyPress> keys;
    // 36 characters are typed and 12 erased, which leaves 24, ending in "tha".
    for (char c : std::string("a-worker-name-longer-than-the-screen")) keys.push_back({Key::Char, std::string(1, c)});
    for (int i = 0; i < 12; ++i) keys.push_back({Key::Backspace, {}});
    keys.push_back({Key::Enter, {}});
    // The prompt takes 13 columns, so the line grows to 49 and shrinks to 37. At width 20 that is
    // three rows and then two, at 30 two rows both times, and at 80 it never wraps.
    for (std::size_t width : {20u, 30u, 80u}) {
        SCOPED_TRACE(width);
        lmr::testing::ScreenSink screen(width);
        std::size_t next = 0;
        // The prompt is told the same width as the sink. It needs that number to know how many
        // rows to go back over before it redraws.
        auto answer = platform::run_line_prompt(
            {"Worker name", ""},
            [&]() -> Step<platform::KeyPress> {
                if (next == keys.size()) return std::unexpected(Cause("end"));
                return keys[next++];
            },
            [&](std::string_view text) { return screen.write(text); }, static_cast<int>(width));
        ASSERT_EQ(answer.value(), "a-worker-name-longer-tha");
        // Compares the final screen and not the bytes sent, so rows left behind by an earlier,
        // longer answer would show up here.
        EXPECT_EQ(screen.screen(), lmr::testing::ScreenSink::wrapped("Worker name: a-worker-name-longer-tha", width));
    }
}

}  // namespace
}  // namespace lmr::commands::workers
