/*
 * Fetches the current user from the public API and prints it as raw JSON, as aligned lines for a
 * person, or as one tab-separated line. The JSON path prints the reply untouched. The other two
 * first reduce it to a summary of optional texts, check that the summary identifies someone, and
 * only then format it. The formatters work on the summary alone and do no input or output, so the
 * run function does the writing.
 */
#include "commands/whoami.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/output_flags.hpp"
#include "cli/help_text.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "public_api/context.hpp"
#include "public_api/current_user.hpp"
#include "public_api/version.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"

namespace lmr::commands {

namespace {

// The non-empty string at `pointer` ("/bot/owner/type"), or nothing.
std::optional<std::string> text_at(records::Value::Ref value, std::string_view pointer) {
    // Walks one key per round. For "/person/email" the first round looks up "person" and leaves
    // "/email"; the second looks up "email" and leaves nothing. The first character is dropped
    // unseen, so a pointer must begin with a slash, and escape sequences in keys are not decoded.
    std::optional<records::Value::Ref> at = value;
    while (at && !pointer.empty()) {
        pointer.remove_prefix(1);
        std::size_t slash = pointer.find('/');
        std::string_view key = pointer.substr(0, slash);
        pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
        at = records::find(*at, key);
    }
    // A missing key, a value that is no string and an empty string all come out as absent, so
    // callers have one case to handle.
    if (!at || !records::is_string(*at) || at->string().empty()) return std::nullopt;
    return std::string(at->string());
}

}  // namespace

void add_whoami_args(cli::Command& whoami) {
    whoami.add_arg(json_flag(&WhoamiArgs::json, "Output the raw /v1/users/me response as JSON"));
    whoami.add_arg(plain_flag(&WhoamiArgs::plain));
    whoami.add_arg(cli::Arg::option("lumora_version")
                       .value_name("VERSION")
                       .env("LUMORA_API_VERSION")
                       .help("Override the Lumora-Version header")
                       .bind(&WhoamiArgs::lumora_version));
    whoami.set_runs(handler(run_whoami_command));
    whoami.set_after_long_help(cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        commands::env_help::kApiVersion,
        {"LUMORA_ENV", "Environment to target for saved workspace tokens (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root for config/auth state"},
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    }));
}

WhoamiSummary extract_whoami_summary(records::Value::Ref reply) {
    WhoamiSummary s;
    s.id = text_at(reply, "/id");
    s.name = text_at(reply, "/name");
    s.type = text_at(reply, "/type");
    s.email = text_at(reply, "/person/email");
    // A person's reply has the address under "person"; for a bot it is taken from the user who
    // owns it.
    if (!s.email) s.email = text_at(reply, "/bot/owner/user/person/email");
    s.workspace_id = text_at(reply, "/bot/workspace_id");
    s.workspace_name = text_at(reply, "/bot/workspace_name");
    if (auto owner_type = text_at(reply, "/bot/owner/type")) {
        if (*owner_type == "user") {
            s.owner_id = text_at(reply, "/bot/owner/user/id");
            s.owner_name = text_at(reply, "/bot/owner/user/name");
            // The outer type already says the owner is a user, so that word stands in when the
            // user object has no type of its own.
            s.owner_type = text_at(reply, "/bot/owner/user/type").value_or("user");
        } else if (*owner_type == "workspace") {
            // A workspace owner has no separate object read here; its ID and name are the bot's
            // workspace fields, which must therefore be filled in before this point.
            s.owner_id = s.workspace_id;
            s.owner_name = s.workspace_name;
            s.owner_type = "workspace";
        } else {
            // An owner type not known here is still shown, but without an ID or name.
            s.owner_type = std::move(owner_type);
        }
    }
    return s;
}

Result<void> check_whoami_summary(const WhoamiSummary& summary) {
    // One of the three is enough. A reply with only an email or workspace is refused, since it
    // does not look like a user.
    if (summary.id || summary.name || summary.type) return {};
    return fail(
        CliError::api("Unexpected /v1/users/me response.", "Run `lmr whoami --json` to inspect the raw response."));
}

std::string format_whoami_human(const WhoamiSummary& s) {
    std::string out;
    // Absent values print no line at all. The width of 12 leaves room for the longest labels,
    // which have ten characters.
    auto line = [&](std::string_view label, const std::optional<std::string>& value) {
        if (!value) return;
        output::append_padded(out, label, 12);
        // What the service says is shown as text, never as terminal controls.
        out += " " + output::sanitize_for_terminal(*value) + "\n";
    };
    line("Name", s.name);
    line("ID", s.id);
    line("Type", s.type);
    line("Email", s.email);
    // With both present they share a line, as in "Acme (w1)". With one, that one stands alone;
    // with neither, the line is left out.
    if (s.workspace_name && s.workspace_id) {
        line("Workspace", *s.workspace_name + " (" + *s.workspace_id + ")");
    } else {
        line("Workspace", s.workspace_name ? s.workspace_name : s.workspace_id);
    }
    line("Owner Name", s.owner_name);
    line("Owner ID", s.owner_id);
    line("Owner Type", s.owner_type);
    return out;
}

std::string format_whoami_plain(const WhoamiSummary& s, bool terminal) {
    std::string out;
    bool first = true;
    // The order is the output format, so scripts depend on it. Absent values become empty cells
    // and keep the later columns in place: with only an ID and a name, the name is followed by
    // seven tabs.
    for (const auto* field : {&s.id, &s.name, &s.type, &s.email, &s.workspace_id, &s.workspace_name, &s.owner_id,
                              &s.owner_name, &s.owner_type}) {
        if (!first) out += '\t';
        first = false;
        // Exactly nine fields on one line, whatever the values hold.
        out += output::plain_cell(field->value_or(""), terminal);
    }
    return out + "\n";
}

Result<void> run_whoami_command(CommandContext& context, const WhoamiArgs& args) {
    output::Console& console = context.console;
    auto token = context.api_token();
    if (!token) return std::unexpected(token.error());
    auto api = context.public_api(std::move(*token), args.lumora_version);
    if (!api) return std::unexpected(api.error());
    auto reply = public_api::fetch_current_user(*api);
    if (!reply) return std::unexpected(reply.error());

    auto mode = output::output_mode_from_flags(args.json, args.plain, console);
    // Returns before the summary check, so an unexpected reply can still be inspected with --json,
    // as that check's error advises.
    if (mode == output::OutputMode::Json)
        return records::print_value(console, *reply, "Failed to serialize whoami response", output::JsonLayout::Pretty);
    WhoamiSummary summary = extract_whoami_summary(reply->root());
    if (auto checked = check_whoami_summary(summary); !checked) return checked;
    std::string text = mode == output::OutputMode::Plain ? format_whoami_plain(summary, console.out.is_terminal())
                                                                   : format_whoami_human(summary);
    return wrap_output_write_error(console.out.write(text));
}

}  // namespace lmr::commands
