/*
 * Connects a command's context to the real system. The constructor fills the replaceable functions
 * with the platform's own, and the other methods build services from the console's environment and
 * the start-up choices. The token store and HTTP client are made on first request and then kept,
 * so a replacement has to be set before the first use to serve the whole run. Token lookups go
 * through tokens(); api_client() resolves its own token, while public_api() is handed one.
 */
#include "commands/shared/command_context.hpp"

#include "api/api_client.hpp"
#include "api/http.hpp"
#include "config/pending_login.hpp"
#include "platform/open_url.hpp"
#include "public_api/context.hpp"
#include "public_api/version.hpp"

namespace lmr::commands {

// The prompt lambdas capture the console by reference, not this context, so the console must
// outlive them and their copies. Writing questions to `c.err` keeps them out of standard output.
CommandContext::CommandContext(output::Console& c)
    : console(c),
      now(config::unix_seconds_now),
      open_url(platform::open_url),
      select([&c](const platform::SelectPrompt& prompt) {
          return platform::select_on_terminal(prompt, [&c](std::string_view text) { return c.err.write(text); });
      }),
      confirm([&c](const platform::ConfirmPrompt& prompt) {
          return platform::confirm_on_terminal(prompt, [&c](std::string_view text) { return c.err.write(text); });
      }),
      read_line([&c](const platform::LinePrompt& prompt) {
          return platform::line_prompt_on_terminal(prompt, [&c](std::string_view text) { return c.err.write(text); });
      }),
      run_process(platform::run_process) {}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
CommandContext::~CommandContext() = default;

const config::TokenStore& CommandContext::tokens() {
    if (!tokens_) tokens_ = std::make_unique<config::TokenStore>(console.env);
    return *tokens_;
}

void CommandContext::set_tokens(std::unique_ptr<config::TokenStore> tokens) { tokens_ = std::move(tokens); }

const api::HttpClient& CommandContext::http() {
    if (!http_) http_ = std::make_unique<api::HttpClient>(api::HttpClient::build(console.env));
    return *http_;
}

// Destroys the client held before, so references from earlier http() calls dangle; a null argument
// makes the next http() build a new one.
void CommandContext::set_http(std::unique_ptr<api::HttpClient> http) { http_ = std::move(http); }

Result<config::ServiceCredentials> CommandContext::credentials(const std::optional<std::string>& workspace_id) {
    return config::resolve_service_credentials(tokens(), environment, project_file, workspace_id);
}

Result<std::string> CommandContext::api_token() { return config::resolve_api_token(tokens(), environment, project_file); }

Result<api::ApiClient> CommandContext::api_client() {
    auto token = api_token();
    if (!token) return std::unexpected(std::move(token.error()));
    return api::ApiClient::from_parts(console, config::resolve_app_base_url(console.env, environment), std::move(*token),
                                      verbose, unsafe_verbose);
}

Result<public_api::PublicApiContext> CommandContext::public_api(std::string token,
                                                                const std::optional<std::string>& version_override) {
    return public_api::open_public_api(console, http(), config::resolve_api_base_url(console.env, environment),
                                       std::move(token), version_override, verbose, unsafe_verbose);
}

}  // namespace lmr::commands
