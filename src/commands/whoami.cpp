#include "commands/whoami.hpp"

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "cli/help_text.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "public_api/context.hpp"
#include "public_api/current_user.hpp"
#include "public_api/version.hpp"

namespace lmr::commands {

namespace {

// The non-empty string at `pointer` ("/bot/owner/type"), or nothing.
std::optional<std::string> text_at(const nlohmann::json& value, std::string_view pointer) {
    const nlohmann::json* at = &value;
    while (!pointer.empty()) {
        pointer.remove_prefix(1);
        std::size_t slash = pointer.find('/');
        std::string key(pointer.substr(0, slash));
        pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
        if (!at->is_object()) return std::nullopt;
        auto it = at->find(key);
        if (it == at->end()) return std::nullopt;
        at = &*it;
    }
    if (!at->is_string() || at->get_ref<const std::string&>().empty()) return std::nullopt;
    return at->get<std::string>();
}

}  // namespace

void add_whoami_args(cli::Command& whoami) {
    whoami.add_arg(cli::Arg::flag("json").help("Output the raw /v1/users/me response as JSON"));
    whoami.add_arg(cli::Arg::flag("plain").help("Output as tab-separated values with no headers"));
    whoami.add_arg(cli::Arg::option("lumora_version")
                       .value_name("VERSION")
                       .env("LUMORA_API_VERSION")
                       .help("Override the Lumora-Version header"));
    whoami.set_after_long_help(cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        {"LUMORA_API_VERSION", "Lumora-Version header to send (same as --lumora-version)"},
        {"LUMORA_ENV", "Environment to target for saved workspace tokens (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root for config/auth state"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    }));
}

WhoamiArgs read_whoami_args(const cli::Matches& m) {
    return {.json = m.flag("json"), .plain = m.flag("plain"), .lumora_version = m.text("lumora_version")};
}

WhoamiSummary extract_whoami_summary(const nlohmann::json& reply) {
    WhoamiSummary s;
    s.id = text_at(reply, "/id");
    s.name = text_at(reply, "/name");
    s.type = text_at(reply, "/type");
    s.email = text_at(reply, "/person/email");
    if (!s.email) s.email = text_at(reply, "/bot/owner/user/person/email");
    s.workspace_id = text_at(reply, "/bot/workspace_id");
    s.workspace_name = text_at(reply, "/bot/workspace_name");
    if (auto owner_type = text_at(reply, "/bot/owner/type")) {
        if (*owner_type == "user") {
            s.owner_id = text_at(reply, "/bot/owner/user/id");
            s.owner_name = text_at(reply, "/bot/owner/user/name");
            s.owner_type = text_at(reply, "/bot/owner/user/type").value_or("user");
        } else if (*owner_type == "workspace") {
            s.owner_id = s.workspace_id;
            s.owner_name = s.workspace_name;
            s.owner_type = "workspace";
        } else {
            s.owner_type = std::move(owner_type);
        }
    }
    return s;
}

Result<void> check_whoami_summary(const WhoamiSummary& summary) {
    if (summary.id || summary.name || summary.type) return {};
    return fail(
        CliError::api("Unexpected /v1/users/me response.", "Run `lmr whoami --json` to inspect the raw response."));
}

std::string format_whoami_human(const WhoamiSummary& s) {
    std::string out;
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

std::string format_whoami_plain(const WhoamiSummary& s) {
    std::string out;
    bool first = true;
    for (const auto* field : {&s.id, &s.name, &s.type, &s.email, &s.workspace_id, &s.workspace_name, &s.owner_id,
                              &s.owner_name, &s.owner_type}) {
        if (!first) out += '\t';
        first = false;
        // Exactly nine fields on one line, whatever the values hold.
        for (char c : field->value_or("")) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    return out + "\n";
}

Result<void> run_whoami_command(const CommandContext& context, const WhoamiArgs& args) {
    output::Console& console = context.console;
    auto http = api::HttpClient::build(console.env);
    auto token = config::resolve_api_token(context.tokens, context.environment, context.project_file);
    if (!token) return std::unexpected(token.error());
    auto version = public_api::resolve_lumora_version(console, args.lumora_version, http);
    if (!version) return std::unexpected(version.error());
    public_api::PublicApiContext api{config::resolve_api_base_url(console.env, context.environment),
                                     std::move(*token),
                                     std::move(*version),
                                     http,
                                     console,
                                     context.verbose,
                                     context.unsafe_verbose};
    auto reply = public_api::fetch_current_user(api);
    if (!reply) return std::unexpected(reply.error());

    auto mode = output::output_mode_from_flags(args.json, args.plain, console);
    if (mode == output::OutputMode::Json)
        return output::print_json_value(console, *reply, "Failed to serialize whoami response");
    WhoamiSummary summary = extract_whoami_summary(*reply);
    if (auto checked = check_whoami_summary(summary); !checked) return checked;
    std::string text = mode == output::OutputMode::Plain ? format_whoami_plain(summary) : format_whoami_human(summary);
    return wrap_output_write_error(console.out.write(text));
}

}  // namespace lmr::commands
