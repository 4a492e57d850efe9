/*
 * Declares the command line of `lmr api` and its `ls` subcommand: arguments, the rules between
 * them, shell completers, help text and the handlers to run. build_api_command is the entry point
 * and completes a command its caller has already begun, attaching ls_command on the way. Each
 * argument is bound to a field of Args or ListArgs, which is how parsed values leave the
 * declaration. Rules refer to other arguments by their string names, so renaming "path", "docs" or
 * "spec" means changing each rule that mentions it.
 */
#include "commands/api/grammar.hpp"
#include "commands/shared/env_help.hpp"

#include "cli/help_text.hpp"
#include "commands/api/run.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/output_flags.hpp"
#include "completions/api_completers.hpp"
#include "completions/completers.hpp"
#include "public_api/docs_base.hpp"

namespace lmr::commands::api_command {

namespace {

using cli::Arg;
using cli::Command;

// Builds the text shown after the argument list. It only describes the inline input syntax, method
// selection and body sources; nothing here enforces them, so a change to that behaviour needs a
// matching change in these strings.
std::string api_after_help() {
    // Built from the constant so that the help follows a change of the default address. The named
    // local also outlives the env_vars_help call below, whether an entry copies the text or only
    // views it.
    const std::string docs_default = "Base URL for OpenAPI/docs lookups (default: " + std::string(public_api::kDefaultDocsBaseUrl) + ")";
    std::string out = cli::help_heading("Request Body Sources:");
    // Each block opens with a newline to end its heading line and closes with two, which leaves
    // one blank line before the next heading.
    out += "\n  The JSON request body comes from one of these sources:"
           "\n  - stdin JSON"
           "\n  - `-d, --data <JSON|@PATH|@->`"
           "\n  - inline body inputs such as `path=value` and `path:=json`"
           "\n\n";
    out += cli::help_heading("Request Input Syntax:");
    // The precedence list matters because the forms overlap: `archived:=true` contains both a
    // colon and an equals sign, and the first rule makes it typed JSON rather than a header or a
    // string.
    out += "\n  Extra arguments after <PATH> are parsed as inline request inputs."
           "\n"
           "\n  Header:Value   Request header                 Accept:application/json"
           "\n  name==value    Query parameter                page_size==100"
           "\n  path=value     Body string assignment         parent[page_id]=abc123"
           "\n  path:=json     Body typed JSON assignment     archived:=true"
           "\n"
           "\n  Parser precedence:"
           "\n  1. path:=json"
           "\n  2. name==value"
           "\n  3. Header:Value"
           "\n  4. path=value"
           "\n"
           "\n  Body paths support nested objects and arrays:"
           "\n  properties[foo]=bar"
           "\n  properties[count]:=10"
           "\n  children[][paragraph][rich_text][0][text][content]=Hello"
           "\n"
           "\n  Method selection:"
           "\n  - GET by default"
           "\n  - POST automatically when stdin JSON, `--data`, or inline body inputs are present"
           "\n  - -X/--method always wins"
           "\n"
           "\n  Notes:"
           "\n  - Use := for numbers, booleans, arrays, objects, and null."
           "\n  - Use = to always store a JSON string."
           "\n  - Use `--data @body.json` to read JSON from a file."
           "\n  - Use `--data @-` to read JSON from stdin as the `--data` source."
           "\n  - `--data` and inline body inputs cannot be combined."
           "\n  - Implicit stdin is ignored when either is provided."
           "\n"
           "\n  Shell Completion:"
           "\n  - PATH completions come from the live or cached OpenAPI spec."
           "\n  - -X/--method only suggests methods supported by the selected path."
           "\n\n";
    // Entries taken from env_help use wording kept outside this function; the literal ones are
    // worded for this command, so the LUMORA_HOME text here differs from the one for `ls`.
    out += cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_DOCS_BASE_URL", docs_default},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        commands::env_help::kApiVersion,
        {"LUMORA_ENV", "Environment to target for other CLI commands (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root (`lmr api` cache uses LUMORA_HOME/cache)"},
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        {"LUMORA_WORKSPACE_ID", "Workspace ID override used by other CLI commands"},
        {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    });
    return out;
}

// The shorter counterpart for `ls`, listing just the variables that affect finding and caching the
// OpenAPI spec, with no token or workspace entries.
std::string ls_after_help() {
    const std::string docs_default = "Base URL for OpenAPI lookups (default: " + std::string(public_api::kDefaultDocsBaseUrl) + ")";
    std::string out = cli::help_heading("Notes:");
    out += "\n  `lmr api ls` reads the live public OpenAPI spec and does not require authentication."
           "\n  It may use a cached copy of `openapi.json` when available."
           "\n\n";
    out += cli::env_vars_help({
        {"LUMORA_API_DOCS_BASE_URL", docs_default},
        {"LUMORA_HOME", "Override the CLI state root (`lmr api ls` cache uses LUMORA_HOME/cache)"},
        {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
    });
    return out;
}

// Each of the two output flags names the other as a conflict, so `lmr api ls --json --plain` is a
// usage error and the handler need not pick a winner.
Command ls_command() {
    // Help is declared as an ordinary flag bound to ListArgs::help, in place of the standard help
    // flag, so the handler receives the request as a field and must act on it.
    return Command("ls")
        .about("List supported public API endpoints")
        .no_help_flag()
        .arg(json_flag(&ListArgs::json, "Output the live endpoint index as JSON").conflicts_with("plain"))
        .arg(plain_flag(&ListArgs::plain).conflicts_with("json"))
        .arg(Arg::flag("help").short_flag('h').help("Print help for `lmr api ls`").bind(&ListArgs::help))
        .after_help(ls_after_help())
        .runs(commands::handler(run_api_ls_command));
}

}  // namespace

// Extends `api` in place. PATH is not declared as required: a bare `lmr api` shows help, `lmr api
// --help` is valid alone, and the options that make no sense without a path ask for it themselves.
void build_api_command(Command& api) {
    // The chain starts from the caller's command, so whatever was already set on it is kept. `api`
    // is left moved-from until the assignment below puts the finished command back, so it must not
    // be read in between.
    Command declared(std::move(api));
    // The request options need PATH, so `lmr api -X POST` alone is refused. Inline inputs,
    // `--data` and `--file` conflict with `--docs` and `--spec`, which print documentation and
    // have no use for a body, while `--method` stays allowed beside them. Giving `--data` together
    // with inline inputs is not ruled out here; choose_request_body refuses that pair once the
    // bodies are read. "path" is declared before "inputs" because positionals fill in order: the
    // first word is the path and the remaining ones are inputs.
    api = std::move(declared)
              .no_help_flag()
              .help_when_bare()
              .subcommand_negates_reqs()
              .subcommand(ls_command())
              .arg(Arg::positional("path")
                       .value_name("PATH")
                       .help("The public Lumora API path to call")
                       .completer(completions::complete_api_path_arg)
                       .bind(&Args::path))
              .arg(Arg::positional("inputs")
                       .value_name("INPUT")
                       .multiple()
                       .help("Inline request inputs such as headers, query params, and body fields")
                       .requires_arg("path")
                       .conflicts_with("docs")
                       .conflicts_with("spec")
                       .bind(&Args::inputs))
              .arg(Arg::option("data")
                       .short_flag('d')
                       .value_name("JSON|@PATH|@-")
                       .help("Use a JSON string, @path, or @- as the request body")
                       .requires_arg("path")
                       .conflicts_with("docs")
                       .conflicts_with("spec")
                       .completer(completions::complete_api_data_source)
                       .bind(&Args::data))
              .arg(Arg::option("method")
                       .short_flag('X')
                       .value_name("METHOD")
                       .help("Override the inferred HTTP method")
                       .requires_arg("path")
                       .completer(completions::complete_api_method)
                       .bind(&Args::method))
              .arg(Arg::flag("spec")
                       .help("Print a reduced OpenAPI fragment for the selected endpoint")
                       .requires_arg("path")
                       .conflicts_with("docs")
                       .bind(&Args::spec))
              .arg(Arg::flag("docs")
                       .help("Print the full official markdown docs for the selected endpoint")
                       .requires_arg("path")
                       .conflicts_with("spec")
                       .bind(&Args::docs))
              .arg(Arg::option("file")
                       .value_name("PATH")
                       .help("Read the file contents into a multipart `file` form field")
                       .path(cli::PathCompletion::None)
                       .requires_arg("path")
                       .conflicts_with("docs")
                       .conflicts_with("spec")
                       .bind(&Args::file))
              // LUMORA_API_VERSION is applied by the command, not declared
              // here: an exported variable must not count as an option given
              // without its PATH (`lmr api --help` would become a usage error).
              .arg(Arg::option("lumora_version")
                       .value_name("VERSION")
                       .help("Override the Lumora-Version header")
                       .requires_arg("path")
                       .bind(&Args::lumora_version))
              .arg(Arg::flag("help").short_flag('h').help("Print help for `lmr api` or for a specific endpoint").bind(&Args::help))
              .after_help(api_after_help())
              .runs(commands::handler(run_api_command));
}

}  // namespace lmr::commands::api_command
