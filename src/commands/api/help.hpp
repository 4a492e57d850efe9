// The forms of `lmr api` that read the OpenAPI document instead of calling
// the API: the endpoint help, the endpoint index (`ls`), the documentation
// page (`--docs`) and the reduced fragment (`--spec`); and the help of the
// command itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "commands/api/grammar.hpp"
#include "error/cli_error.hpp"
#include "public_api/paths.hpp"

namespace lmr::api {
class HttpClient;
}
namespace lmr::output {
struct Console;
}

namespace lmr::commands::api_command {

// "Heading:" and a line feed, bold and underlined when standard output is a
// terminal and NO_COLOR is absent (present but empty counts as present).
std::string help_heading_line(const output::Console& console, std::string_view text);

// `indent` spaces, "label:" padded to `width`, two spaces, the value, a line feed.
std::string help_field_line(std::size_t indent, std::string_view label, std::string_view value, std::size_t width);

// The help of `lmr api` or `lmr api ls`, rendered from the root tree.
Result<void> print_api_help(output::Console& console, const cli::Command& root);
Result<void> print_api_ls_help(output::Console& console, const cli::Command& root);

// The endpoint help of one path's operations.
Result<void> print_endpoint_help(output::Console& console, std::string_view normalized_path, std::string_view document_path,
                                 const std::vector<public_api::OpenApiOperation>& operations, std::string_view docs_base_url);

// `lmr api <PATH> --help`, `lmr api ls`, `--docs` and `--spec`, each loading
// the document first.
Result<void> run_endpoint_help(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method);
Result<void> run_endpoint_index(output::Console& console, const api::HttpClient& client, const ListArgs& args);
Result<void> run_endpoint_docs(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method);
Result<void> run_endpoint_spec(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method);

}  // namespace lmr::commands::api_command
