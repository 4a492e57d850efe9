// `workers exec KEY`: the run on the service, its streamed form, or the run
// on this machine.
#include <nlohmann/json.hpp>

#include "api/exec_stream.hpp"
#include "api/worker_calls.hpp"
#include "commands/api/body_sources.hpp"
#include "commands/workers/exec/command.hpp"
#include "commands/workers/exec/stream_line.hpp"
#include "commands/workers/exec/local_run.hpp"
#include "commands/workers/steps.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

namespace {

// `--data`, else piped standard input, else the empty object. An env file
// named as standard input (read by a local run only) is that stream's one
// reader: the input then never falls back to it.
Result<nlohmann::json> read_exec_input(CommandContext& context, const ExecArgs& args) {
    const bool dotenv_from_stdin = args.local && !args.no_dotenv && args.dotenv && context.console.is_stdin(*args.dotenv);
    if (!args.data && dotenv_from_stdin) return nlohmann::json::object();
    const api_command::StdinSource stdin_source{context.console.stdin_terminal, context.console.read_stdin};
    auto input = api_command::read_json_input(args.data, stdin_source);
    if (!input) return std::unexpected(std::move(input.error()));
    return input->value_or(nlohmann::json::object());
}

// Every line shown as it comes; the run fails once the stream has ended
// when any line was an error.
Result<void> stream_run(CommandContext& context, const api::ApiClient& client, std::string worker_id, const ExecArgs& args,
                        nlohmann::json input) {
    output::StyledStderr err = output::open_styled_stderr(context.console);
    ExecStreamShower shower(context.console, err, output::style::kDimmed);
    auto streamed = api::stream_run_capability(
        client, std::move(worker_id), args.key, std::move(input), [&](std::string_view raw) { shower.line(raw); },
        [&] { shower.piece_done(); });
    if (!streamed) return streamed;
    if (shower.failed()) {
        return fail(CliError::api("Run failed.",
                                  "Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs."));
    }
    return {};
}

}  // namespace

Result<void> run_workers_exec(CommandContext& context, const ExecArgs& args) {
    if (args.local) {
        auto input = read_exec_input(context, args);
        if (!input) return std::unexpected(std::move(input.error()));
        return run_capability_locally(context, {args.key, std::move(*input), args.dotenv, args.no_dotenv});
    }
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto credentials = context.credentials();
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    auto input = read_exec_input(context, args);
    if (!input) return std::unexpected(std::move(input.error()));
    api::ApiClient client = make_client(context, *credentials);
    if (args.stream) return stream_run(context, client, std::move(*worker_id), args, std::move(*input));
    auto result = api::run_capability(client, std::move(*worker_id), args.key, std::move(*input));
    if (!result) return std::unexpected(std::move(result.error()));
    return records::print_value(context.console, *result, "Failed to format result", output::JsonLayout::Pretty);
}

}  // namespace lmr::commands::workers
