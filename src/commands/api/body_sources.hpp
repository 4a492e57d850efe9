// Where a JSON request body comes from: text on the command line, a file,
// or standard input; the rule that lets only one of them give the body of
// `lmr api`, and the one that lets standard input feed only one reader.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"

namespace lmr::commands::api_command {

// Standard input as the body readers see it.
struct StdinSource {
    bool terminal = false;
    // Everything up to the end of input, as bytes.
    std::function<Step<std::string>()> read_all;

    // The process's own standard input.
    static StdinSource process(bool terminal);
};

// The reader of a `--data` JSON option with a fallback to piped standard
// input: the option's text when given, else the piped JSON; no value when
// standard input is a terminal or carries only white space.
Result<std::optional<nlohmann::json>> read_json_input(const std::optional<std::string>& text, const StdinSource& stdin_source);

// The implicit body of `lmr api`: JSON piped into standard input.
Result<std::optional<nlohmann::json>> read_stdin_request_json(const StdinSource& stdin_source);

// `--data`: JSON text, "@-" for standard input, or "@PATH" for a file.
Result<std::optional<nlohmann::json>> read_data_option(const std::optional<std::string>& data, const StdinSource& stdin_source);

// The name `--data` goes by in messages: "--data @-", "--data @" and the
// path as shown, or "--data" for JSON text.
std::string data_option_label(std::string_view data);

// Whether `--data` reads standard input: "@-", or "@PATH" where `is_stdin`
// says PATH leads to it.
bool data_reads_stdin(const std::optional<std::string>& data, const std::function<bool(const std::filesystem::path&)>& is_stdin);

// `--data` and the upload `upload` both reading standard input: one stream
// cannot feed both, so the pair is refused, naming each as the user gave it.
CliError two_stdin_readers_error(std::string_view data, const std::filesystem::path& upload);

// The one body among the standard-input, `--data` and inline-item bodies.
Result<std::optional<nlohmann::json>> choose_request_body(std::optional<nlohmann::json> from_stdin,
                                                          std::optional<nlohmann::json> from_data,
                                                          std::optional<nlohmann::json> from_items);

}  // namespace lmr::commands::api_command
