// The one context every command handler is given: the console (standard
// input inside it), the choices made at start-up (environment, project file,
// verbose flags), and the services a command reaches, made on first use.
// A test builds one over a string console and replaces what it fakes before
// the run: `context.set_tokens(...)`, `context.now = ...`, `context.confirm = ...`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/confirm_prompt.hpp"
#include "platform/line_prompt.hpp"
#include "platform/process.hpp"
#include "platform/select_prompt.hpp"

namespace lmr::api {
class ApiClient;
class HttpClient;
}  // namespace lmr::api
namespace lmr::public_api {
struct PublicApiContext;
}

namespace lmr::commands {

class CommandContext {
public:
    explicit CommandContext(output::Console& console);
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    output::Console& console;
    config::Environment environment = config::Environment::Prod;
    // The project file (for apps, the app configuration); absent means the
    // default lookup of workers.json.
    config::ProjectFileOverride project_file;
    bool verbose = false;
    bool unsafe_verbose = false;
    // The first process argument, for the completion scripts.
    std::string program;
    // The command words that were chosen: "lmr workers sync status".
    std::string command_words;
    // The whole command tree, for help texts drawn from it.
    std::function<cli::Command()> command_tree;

    const EnvVars& env() const { return console.env; }

    // The token store of this run (keychain or auth.json), made once.
    const config::TokenStore& tokens();
    void set_tokens(std::unique_ptr<config::TokenStore> tokens);
    // The HTTP client of this run, made once.
    const api::HttpClient& http();
    void set_http(std::unique_ptr<api::HttpClient> http);

    // Base URL, workspace and token for the service's internal API.
    Result<config::ServiceCredentials> credentials(const std::optional<std::string>& workspace_id = std::nullopt);
    // The token the API-host requests are signed with.
    Result<std::string> api_token();
    // A client of the app host signed with api_token().
    Result<api::ApiClient> api_client();
    // What public-API calls need: `token` (from api_token()) and the
    // Lumora-Version header (`version_override`, else the latest published).
    Result<public_api::PublicApiContext> public_api(std::string token, const std::optional<std::string>& version_override);

    // Reached outside the program: the system's own unless a test replaces them.
    // Whole seconds since the Unix epoch.
    std::function<std::uint64_t()> now;
    std::function<Step<void>(std::string_view url)> open_url;
    // Lets the user choose one item (on standard error); the chosen index.
    std::function<Step<std::size_t>(const platform::SelectPrompt& prompt)> select;
    // Asks a yes/no question (on standard error).
    std::function<Step<bool>(const platform::ConfirmPrompt& prompt)> confirm;
    // Asks for a line of text (on standard error).
    std::function<Step<std::string>(const platform::LinePrompt& prompt)> read_line;
    std::function<Step<platform::ProcessResult>(const platform::ProcessSpec& spec)> run_process;

private:
    std::unique_ptr<config::TokenStore> tokens_;
    std::unique_ptr<api::HttpClient> http_;
};

}  // namespace lmr::commands
