/*
 * Builds a Markdown report of local state in memory, section by section, and writes it out in one
 * call. One Report object passes through the print functions, which append their lines in the
 * order the reader sees them. A section that cannot read its source says so in a line and lets the
 * next one run, and the command returns success whatever the sections found.
 */
#include "commands/debug.hpp"

#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "config/dirs.hpp"
#include "config/global_config.hpp"
#include "config/project_file.hpp"
#include "config/token_claims.hpp"
#include "config/workspaces.hpp"
#include "output/sanitize.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::commands {

namespace {

// The report is built whole and written once.
class Report {
public:
    explicit Report(bool terminal) : terminal_(terminal) {}
    // Text is added as given, so anything from a file or the service must go through cell() first.
    // A call without text makes the blank line that Markdown needs between blocks.
    void line(std::string_view text = {}) {
        text_ += text;
        text_ += '\n';
    }
    // Names recorded from the service and the files' texts are shown as
    // data, never as terminal controls.
    std::string cell(std::string_view text) const {
        // Redirected output keeps the exact text, so a saved report matches the files; only a
        // terminal gets the sanitized form.
        return terminal_ ? output::sanitize_for_terminal(text) : std::string(text);
    }
    const std::string& text() const { return text_; }

private:
    bool terminal_;
    std::string text_;
};

// Shown as it is, except on a terminal, where a file from someone else's
// project (a cloned workers.json) must not steer it.
void print_file_block(Report& r, const std::filesystem::path& path) {
    // A path is shown as every path is, U+FFFD for bytes that are no UTF-8.
    r.line("**Path:** `" + r.cell(to_utf8_lossy(path.string())) + "`");
    r.line();
    auto text = platform::read_file_if_exists(path);
    // The order matters: the first test covers a failed read, the second an absent file, and only
    // then is there a text whose encoding can be checked.
    if (!text || !*text || !is_valid_utf8(**text)) {
        r.line("File not found.");
        return;
    }
    // The content is not parsed, so a file with broken JSON is shown as it stands, which helps
    // when another section cannot load it.
    r.line("```json");
    r.line(r.cell(**text));
    r.line("```");
}

void print_config_dir_file(Report& r, const EnvVars& env, std::string_view name) {
    auto dir = config::resolve_config_dir(env);
    if (!dir) {
        r.line("**Path:** N/A");
    } else {
        print_file_block(r, *dir / name);
    }
    // print_file_block ends without a blank line, so it is added here on both paths to keep the
    // next heading apart.
    r.line();
}

void print_debug_configuration(Report& r, const EnvVars& env) {
    r.line("## Configuration");
    r.line();
    r.line("The global configuration file stores the CLI version and default workspace IDs per environment.");
    r.line();
    print_config_dir_file(r, env, "config.json");
}

void print_debug_experiments(Report& r, const EnvVars& env) {
    r.line("## Experiments");
    r.line();
    // The file is loaded as configuration here, separately from the raw copy shown under
    // Configuration, so this step can fail although that section printed the text.
    auto config = config::load_config(env);
    if (!config) {
        r.line("Could not read config.");
    } else if (config->experiments.empty()) {
        r.line("No experiments enabled.");
    } else {
        for (const auto& name : config->experiments) r.line("- `" + r.cell(name) + "`");
    }
    r.line();
}

void print_debug_tokens(Report& r, const config::TokenStore& tokens) {
    r.line("## Authentication \u2014 Tokens");
    r.line();
    r.line(
        "Note: Only tokens referenced by the workspace cache are shown. Additional tokens may exist in the system "
        "keychain that are not listed here.");
    r.line();
    // The cache supplies the workspace IDs under which tokens are looked up; without it there is
    // nothing to list, so the section ends before the table header.
    auto cache = config::load_workspaces(tokens.env());
    if (!cache) {
        r.line("Could not read workspace cache.");
        r.line();
        return;
    }
    r.line("| Environment | Token ID | Space ID | Workspace Name |");
    r.line("|-------------|----------|----------|----------------|");

    struct Row {
        std::string environment, token_id, space_id, name;
    };
    std::vector<Row> rows;
    for (const auto& [environment, workspaces] : cache->environments) {
        for (const auto& [id, entry] : workspaces) {
            // The placeholders stay when the store fails or holds no token for this workspace, so
            // a known workspace still gets a row.
            config::TokenClaims claims{"N/A", "N/A"};
            if (auto token = tokens.get_stored_token(id); token && *token)
                claims = config::decode_token_claims(**token);
            rows.push_back({environment, std::move(claims.token_id), std::move(claims.space_id), entry.name});
        }
    }
    // Sorting by environment, then name, makes the order independent of how the cache stores its
    // entries; the two IDs settle equal names. Rows equal in all four fields print the same, so an
    // unstable sort does no harm.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.environment, a.name, a.space_id, a.token_id) <
               std::tie(b.environment, b.name, b.space_id, b.token_id);
    });
    for (const auto& row : rows) {
        r.line("| " + r.cell(row.environment) + " | " + r.cell(row.token_id) + " | " + r.cell(row.space_id) + " | " +
               r.cell(row.name) + " |");
    }
    r.line();
}

void print_debug_workspace_cache(Report& r, const EnvVars& env) {
    r.line("## Workspace Cache");
    r.line();
    r.line(
        "The workspace cache stores known workspaces per environment, used for the interactive workspace picker "
        "during login.");
    r.line();
    print_config_dir_file(r, env, "workspaces.json");
}

void print_debug_workers_config(Report& r, const config::ProjectFileOverride& project_file) {
    auto path = config::resolve_workers_config_path(project_file);
    // Without a path the section is left out altogether, heading included.
    if (!path) return;
    r.line("## Workers Config");
    r.line();
    r.line("The workers config file stores the local worker configuration for the current project.");
    r.line();
    print_file_block(r, *path);
}

}  // namespace

namespace {

Result<void> run_debug(CommandContext& context) {
    run_debug_command(context.console, context.tokens(), context.project_file, context.environment);
    return {};
}

}  // namespace

void add_debug_args(cli::Command& debug) {
    debug.set_after_long_help(cli::Text::borrowed(configuration_env_vars_help()));
    debug.set_runs(handler(run_debug));
}

void run_debug_command(output::Console& console, const config::TokenStore& tokens,
                       const config::ProjectFileOverride& project_file, config::Environment environment) {
    // The terminal test is made on the stream that receives the report, so sanitizing follows
    // where the text really goes.
    Report r(console.out.is_terminal());
    r.line("## Resolved Environment");
    r.line();
    // This names the environment in effect, but it does not filter what follows: the token table
    // covers all environments in the cache.
    r.line("**Environment:** `" + std::string(config::name(environment)) + "`");
    r.line();
    print_debug_configuration(r, console.env);
    print_debug_experiments(r, console.env);
    print_debug_tokens(r, tokens);
    print_debug_workspace_cache(r, console.env);
    print_debug_workers_config(r, project_file);
    (void)console.out.write(r.text());
}

}  // namespace lmr::commands
