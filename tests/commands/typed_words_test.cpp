// Errors raised after parsing that name a word the user typed or set (an
// option's value, an environment value, a path they gave): the report shows
// each control in the word by its code point, on one line, in a pipe and on
// a terminal, where only our own styling is written raw.
#include <gtest/gtest.h>

#include <functional>

#include "commands/api/body_sources.hpp"
#include "commands/api/items.hpp"
#include "commands/api/run.hpp"
#include "commands/datasources/resolve.hpp"
#include "commands/lumora_as_code/anchor.hpp"
#include "commands/lumora_as_code/build.hpp"
#include "commands/lumora_as_code/state_file.hpp"
#include "commands/pages/markdown_input.hpp"
#include "commands/skills/skills.hpp"
#include "commands/tabrix/rows/import/mapping.hpp"
#include "commands/tabrix/tables/run.hpp"
#include "commands/workers/custom_block/make.hpp"
#include "commands/workers/env/command.hpp"
#include "commands/workers/exec/local_run.hpp"
#include "commands/workers/steps.hpp"
#include "config/experiments.hpp"
#include "config/project_file.hpp"
#include "error/report.hpp"
#include "ids/ids.hpp"
#include "output/console.hpp"
#include "projects/source_root.hpp"
#include "public_api/paths.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

// A title change (ESC ] … BEL), a line feed and an 8-bit CSI (C2 9B), in a
// word of capitals, which the method checks keep as they are.
const std::string kWord = "G\x1b]0;T\x07" "E\nT\xc2\x9bS";
const std::string kShown = "G\\u{1b}]0;T\\u{7}E\\u{a}T\\u{9b}S";

// One row of the table below. The name takes no part in a comparison; it labels a failed check,
// since the rows all run through the same lines.
struct Site {
    std::string name;
    // A function and not a ready error, so that the refusing call runs inside the loop. The `[&]`
    // lambdas borrow the test's locals, which must therefore outlive the table.
    std::function<CliError()> error;
    // The report in a pipe, the word shown as kShown.
    std::string report;
};

// Turns a call that should fail into its error, whatever the success type. The result comes by
// value, so the error can be moved out of it.
template <class T>
CliError refusal(Result<T> result) {
    EXPECT_FALSE(result);
    // An accepted word has no error to move out. The `accepted` error made here lets the loop go
    // on, and its report differs from the expected one as well.
    return result ? CliError::message_only("accepted") : std::move(result.error());
}

// Renders the error into memory. `terminal` goes to the error sink, and only that sink's text is
// returned, so a row's two reports differ in nothing else.
std::string report_of(const CliError& error, bool terminal) {
    output::StringSink out;
    output::StringSink err{terminal};
    MapEnv env;
    output::Console console{out, err, false, env};
    report_error(console, error, false);
    return err.text();
}

// The terminal's report less the styles of its labels and hints.
std::string without_our_styles(std::string text) {
    // Whole sequences are listed, not a bare ESC, so that an ESC leaking from the word stays in
    // the text and fails the comparison. kWord's own begins `ESC ]`, which matches none of these.
    for (std::string_view style : {"\x1b[1m", "\x1b[31m", "\x1b[36m", "\x1b[2m", "\x1b[0m"}) {
        // Searches from the start after every erase until none is left; each pass shortens the
        // text, so the loop ends.
        for (std::size_t at; (at = text.find(style)) != std::string::npos;) text.erase(at, style.size());
    }
    return text;
}

// Builds each row's error once and reports it twice: the piped text must equal the expected
// report, and so must the terminal's once the known styles are taken out.
TEST(TypedWords, ErrorsShowTheirControlsOnOneLine) {
    testing::TempDir dir;
    const std::string d = dir.path().string();
    // Not created, so the calls given this path fail on it. A Linux file name may hold any byte
    // but `/` and NUL, so the word is a valid one.
    const auto missing = dir / kWord;
    // This one exists: the unfinished `{` makes the parser fail, which is another route by which a
    // path gets into a message.
    const auto broken = dir.write("broken" + kWord, "{");
    const api_command::StdinSource no_stdin{true, [] { return Step<std::string>(std::string()); }};
    const nlohmann::json no_paths = {{"paths", nlohmann::json::object()}};
    // The path matches and only `get` exists under it, so the refusal is about the method and the
    // hint lists `GET`.
    const nlohmann::json get_only = {{"paths", {{"/v1/x", {{"get", nlohmann::json::object()}}}}}};

    const std::vector<Site> sites = {
        {"api method", [] { return refusal(api_command::resolve_api_method(kWord, false, false)); },
         "error: Invalid HTTP method `" + kShown + "`.\n"
         "  hint: Use a standard method such as GET, POST, PATCH, PUT, or DELETE.\n"},
        {"api request item", [] { return refusal(api_command::parse_inline_inputs(std::vector{kWord})); },
         "error: Failed to parse inline request input: unexpected input: " + kShown + "\n"
         "  hint: Use `Header:Value`, `name==value`, `path=value`, or `path:=json`.\n"},
        {"api --data file", [&] { return refusal(api_command::read_data_option("@" + missing.string(), no_stdin)); },
         "error: Failed to read request JSON from " + d + "/" + kShown + "\n"},
        {"endpoint path", [&] { return refusal(public_api::resolve_path(no_paths, "/v1/" + kWord)); },
         "error: No OpenAPI operation matched `/v1/" + kShown + "`.\n"
         "  hint: Run `lmr api ls` to inspect available endpoints.\n"},
        {"endpoint method", [&] { return refusal(public_api::select_operation(get_only, "/v1/x", kWord)); },
         "error: `/v1/x` does not support `" + kShown + "`.\n  hint: Available methods: GET\n"},
        {"worker ID", [] { return refusal(ids::validate_worker_id(kWord)); },
         "error: Invalid worker ID `" + kShown + "`. Expected a UUID.\n  hint: " + std::string(ids::kWorkerIdHint) + "\n"},
        {"database ID in a hint",
         [] { return datasources::add_database_not_found_hint(CliError::api_status("Not found", std::nullopt, 404), kWord); },
         "error: Not found\n  hint: Could not find a database with ID `" + kShown +
             "`. `lmr datasources resolve` takes a Lumora database ID. If `" + kShown +
             "` is already a data source ID, query it directly with `lmr datasources query " + kShown + "`.\n"},
        {"env assignment", [] { return refusal(workers::parse_env_assignment(kWord)); },
         "error: Invalid format '" + kShown + "': expected KEY=VALUE\n"},
        {"custom block key", [] { return refusal(workers::select_custom_block_key({}, kWord)); },
         "error: Custom block key `" + kShown + "` was not found.\n"
         "  hint: Run `lmr workers capabilities list` to list this worker's custom block keys.\n"},
        {"experiment name", [] { return refusal(config::parse_experiment(kWord)); },
         "error: Unknown experiment: " + kShown + "\n  hint: Known experiments: apps, skills, agent-tools, tabrix\n"},
        {"state name", [] { return refusal(lumora_as_code::validate_state_name(kWord)); },
         "error: Invalid state name '" + kShown + "'.\n"
         "  hint: State names may only contain letters, digits, '.', '_', and '-'.\n"},
        {"current workspace",
         [] {
             // The state belongs to `ws-1`, so kWord as the current workspace is a mismatch.
             const lumora_as_code::AsCodeState state{{}, lumora_as_code::StateMeta{"ws-1", 1, {}, {}}};
             return refusal(lumora_as_code::check_state_workspace(state, kWord));
         },
         "error: The state file was written for workspace 'ws-1', but the current workspace is '" + kShown + "'.\n"
         "  hint: Pass a state file for this workspace, or log in to the matching workspace.\n"},
        {"editor command",
         [&] {
             // The editor is only asked for on a terminal.
             output::StringSink out;
             output::StringSink err{true};
             // The single quote is never closed, so splitting the command fails and no editor is
             // started.
             MapEnv env{{"VISUAL", "vi '" + kWord}};
             output::Console console{out, err, true, env};
             const pages::MarkdownSources sources{console, {}, {}, dir.path()};
             return refusal(pages::edit_markdown_in_editor(sources, ""));
         },
         "error: Failed to parse editor command `vi '" + kShown + "`.\n"
         "  hint: Set $VISUAL or $EDITOR to a valid shell-style command, for example `code --wait`.\n"},
        {"skill directory", [&] { return refusal(skills::open_skill_directory(missing)); },
         "error: `" + d + "/" + kShown + "` is not a directory.\n  hint: Pass a skill directory containing a SKILL.md file.\n"},
        {"project file path", [&] { return refusal(config::load_workers_config(broken)); },
         "error: Failed to parse " + d + "/broken" + kShown + "\n"},
        {"project file name",
         [&] { return refusal(workers::resolve_worker_id(std::nullopt, dir / ("w" + kWord + ".json"))); },
         "error: No worker ID found. Provide a worker ID or run from a directory with w" + kShown + ".json.\n"
         "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n"},
        {"dotenv file", [&] { return refusal(workers::load_local_run_env(missing, false, dir.path())); },
         "error: Failed to read " + d + "/" + kShown + "\n"},
        {"intents file", [&] { return refusal(lumora_as_code::read_intents_file(missing)); },
         "error: Failed to read intents file " + d + "/" + kShown + "\n"},
        {"mapping file", [&] { return refusal(tabrix::import::parse_import_mapping(missing.string(), {}, {})); },
         "error: Failed to read mapping file " + d + "/" + kShown + "\n"},
        {"project directory", [&] { return refusal(projects::SourceRoot::open(missing)); },
         "error: Failed to resolve project directory " + d + "/" + kShown + "\n"},
        {"table declaration", [&] { return refusal(tabrix::read_table_declaration(missing)); },
         "error: Failed to read table declaration " + d + "/" + kShown + "\n"},
    };
    for (const auto& site : sites) {
        const CliError error = site.error();
        EXPECT_EQ(report_of(error, false), site.report) << site.name;
        const std::string styled = report_of(error, true);
        // Proves that the terminal report is styled. Without this, a report written with no styles
        // would pass the comparison below.
        EXPECT_TRUE(styled.starts_with("\x1b[1m\x1b[31merror:\x1b[0m ")) << site.name;
        EXPECT_EQ(without_our_styles(styled), site.report) << site.name;
    }
}

}  // namespace
}  // namespace lmr::commands
