// `workers env set|list|unset`, and the subcommands' mount.
#include "api/secret_calls.hpp"
#include "api/worker_calls.hpp"
#include "commands/workers/env/command.hpp"
#include "commands/workers/steps.hpp"
#include "error/report.hpp"
#include "output/table.hpp"
#include "output/visible_controls.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

// For "A=b=c" the first "=" is at 1, so the key is "A" and the value is "b=c", taken from 2 on.
// "A=" is accepted and gives an empty value; "A" alone and "=x" are errors that quote the
// argument.
Result<EnvAssignment> parse_env_assignment(std::string_view argument) {
    std::size_t eq = argument.find('=');
    if (eq == std::string_view::npos) {
        return fail(CliError::api_message("Invalid format " + output::in_single_quotes(argument) + ": expected KEY=VALUE"));
    }
    if (eq == 0) return fail(CliError::api_message("Invalid format " + output::in_single_quotes(argument) + ": key must not be empty"));
    return EnvAssignment{std::string(argument.substr(0, eq)), std::string(argument.substr(eq + 1))};
}

// Every assignment is parsed before the connection is made, so one malformed argument among
// several stops the command with none of them sent. The accepted ones go out together in a single
// call.
Result<void> run_env_set(CommandContext& context, const env_set::Args& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    std::vector<records::SecretEntry> secrets;
    for (const auto& text : args.vars) {
        auto pair = parse_env_assignment(text);
        if (!pair) return std::unexpected(std::move(pair.error()));
        secrets.push_back({std::move(pair->key), std::move(pair->value)});
    }
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // Built before the call below, which moves `secrets` away; reading its size or first key
    // afterwards would be wrong. The number counts arguments, so A=1 and A=2 together give "Set 2
    // environment variables".
    std::string message = secrets.size() == 1 ? "Set environment variable " + output::in_single_quotes(secrets.front().key)
                                              : "Set " + std::to_string(secrets.size()) + " environment variables";
    if (auto sent = api::upsert_secrets(connection->client, *worker_id, std::move(secrets)); !sent) return sent;
    print_success(context.console, message);
    return {};
}

// Makes one request, then lets the output mode choose the form: JSON prints the records, the other
// modes a table of key and creation time.
Result<void> run_env_list(CommandContext& context, const env_list::Args& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::list_secrets(connection->client, *worker_id);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);
    if (mode == output::OutputMode::Json) {
        return records::print_json(console.out, reply->secrets, "Failed to serialize environment variables");
    }
    // JSON has already returned above, so an empty list is still printed there as JSON. Here the
    // human mode gets a note, and any other mode prints nothing, not even the column headings.
    if (reply->secrets.empty()) {
        if (mode == output::OutputMode::Human) (void)print_note(console, "No environment variables found for this worker.");
        return {};
    }
    output::Table table({"KEY", "CREATED AT"});
    table.measure_in_characters();
    for (const auto& secret : reply->secrets) table.add_row({secret.key, secret.created_at});
    return table.print(console.out, mode);
}

// Deletes one key without asking first. A failed delete is returned as it is, so the success line
// appears only when the service call went through.
Result<void> run_env_unset(CommandContext& context, const env_unset::Args& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (auto deleted = api::delete_secret(connection->client, *worker_id, args.key); !deleted) return deleted;
    print_success(context.console, "Unset environment variable " + output::in_single_quotes(args.key));
    return {};
}

// The shared builder supplies the subcommands and this table supplies what each one runs.
// Designated initializers must follow the declaration order of the fields, so a new handler has to
// go in at its field's place.
void build_workers_env_subcommands(cli::Command& env) {
    build_env_subcommands(env, {
                                   .set = workers_handler(run_env_set),
                                   .list = workers_handler(run_env_list),
                                   .unset = workers_handler(run_env_unset),
                                   .pull = workers_handler(run_env_pull),
                                   .push = workers_handler(run_env_push),
                               });
}

}  // namespace lmr::commands::workers
