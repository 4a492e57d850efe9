// `workers oauth start`, `token` and `show-redirect-url`.
#include "api/worker_calls.hpp"
#include "commands/workers/oauth/command.hpp"
#include "commands/workers/steps.hpp"
#include "config/environment.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "platform/open_url.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kRedirectNotice[] =
    "Lumora recently moved the OAuth redirect URL from www.lumora.site to www.lumora.so. If reauthorization fails, "
    "update the redirect URL in your integration to the one printed by `lmr workers oauth show-redirect-url`, then "
    "re-run this command.";

}  // namespace

// Removes every trailing slash, not just one: "base//" gives "base/workers/oauth/callback". The
// loop also ends on an empty view, which gives the bare path.
std::string oauth_callback_path(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/workers/oauth/callback";
}

// Asks the service to start the flow, then delivers the address it returns according to the output
// mode. Only human mode tries to open a browser; JSON and plain modes write the reply or the
// address and return.
Result<void> run_workers_oauth_start(CommandContext& context, const OauthKeyArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::start_oauth(connection->client, *worker_id, args.key);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    // Printed before the mode is looked at, so JSON and plain runs show the notice too.
    print_warning(console, kRedirectNotice);
    auto mode = output_mode(context, args.json, args.plain);
    if (mode == output::OutputMode::Json) return records::print_json(console.out, *reply, "Failed to serialize OAuth response");
    // A reference into `reply`, so the reply must not be moved from while the address is still in
    // use.
    const std::string& url = reply->authorization_url;
    if (mode == output::OutputMode::Plain) return wrap_output_write_error(console.out.write(output::plain_cell(url, console.out.is_terminal()) + "\n"));

    // Only a web address is handed to the browser: the service names it, and
    // an opener would start whatever program another scheme belongs to.
    std::string shown = output::sanitize_for_terminal(url);
    // The order of the && matters: open_url is not called unless the address passes the web check.
    // Both take `url` as the service sent it, while the cleaned `shown` is for display only, since
    // cleaning might alter the address.
    bool opened = platform::is_web_url(url) && context.open_url(url).has_value();
    // A browser that does not open is no error for the command: the address is printed for the
    // user to visit by hand, and the function still returns success.
    if (!opened) {
        print_warning(console, "Could not open browser automatically. Please visit:");
        (void)print_note(console, "  " + shown);
    }
    print_success(console, "Opening browser to complete OAuth flow...");
    (void)print_note_after_gap(console, "If the browser did not open, visit:");
    // The link is our own escape sequence around the cleaned address: it
    // goes to the stream whole, not through a note, which would show it.
    (void)output::open_styled_stderr(console).write_all("  " + output::format_hyperlink(console, shown, true) + "\n");
    (void)print_note_after_gap(console, "After completing the flow in your browser, return to the CLI.");
    return {};
}

// Follows the same steps as run_workers_oauth_start up to the reply, but opens nothing: the token
// goes to standard output in each mode.
Result<void> run_workers_oauth_token(CommandContext& context, const OauthKeyArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::get_oauth_token(connection->client, *worker_id, args.key);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    bool terminal = console.out.is_terminal();
    switch (output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            return records::print_json(console.out, *reply, "Failed to serialize OAuth token response");
        case output::OutputMode::Plain:
            // Writes the token alone with a line feed, so that it can be piped. The cell is
            // prepared differently depending on whether standard output is a terminal.
            return wrap_output_write_error(console.out.write(output::plain_cell(reply->access_token, terminal) + "\n"));
        case output::OutputMode::Human: {
            // The labels are padded by hand to 14 characters, "ACCESS TOKEN" with 2 spaces and
            // "EXPIRES AT" with 4, so that the values line up. A new label has to keep that width.
            std::string out = "ACCESS TOKEN  " + output::sanitize_for_terminal(reply->access_token) + "\n";
            // The expiry is optional in the reply; without it the line is left out instead of
            // being printed empty.
            if (reply->expires_at) out += "EXPIRES AT    " + output::sanitize_for_terminal(*reply->expires_at) + "\n";
            return wrap_output_write_error(console.out.write(out));
        }
    }
    // Each case above returns, so this is reached only for a mode that none of them names.
    return {};
}

// Needs a token but no worker ID. The client is built from its parts here instead of through
// connect(), which keeps `base_url` at hand for the fallback below.
Result<void> run_workers_oauth_show_redirect_url(CommandContext& context) {
    auto token = context.api_token();
    if (!token) return std::unexpected(std::move(token.error()));
    std::string base_url = config::resolve_app_base_url(context.env(), context.environment);
    // `base_url` is passed without a move because the 404 branch still reads it; the token is not
    // needed again and is moved.
    auto client = api::ApiClient::from_parts(context.console, base_url, std::move(*token), context.verbose,
                                             context.unsafe_verbose);
    std::string url;
    auto reply = api::get_oauth_redirect_uri(client);
    // Only an API error with status 404 leads to the fallback address. Another status, such as
    // 500, or an error of another kind is returned, so that a passing failure does not print an
    // address the service never confirmed.
    if (reply) {
        url = std::move(reply->redirect_uri);
    } else if (reply.error().kind() == CliError::Kind::Api && reply.error().status() == 404) {
        // A service without the operation uses its own callback.
        url = oauth_callback_path(base_url);
    } else {
        return std::unexpected(std::move(reply.error()));
    }
    output::Console& console = context.console;
    // The address is cleaned before it is wrapped: cleaning the finished line would also hit the
    // escape sequence that format_hyperlink can put around it.
    return wrap_output_write_error(
        console.out.write(output::format_hyperlink(console, output::for_sink(url, console.out.is_terminal()), false) + "\n"));
}

}  // namespace lmr::commands::workers
