// Producing the intents of an apply: building an as-code project (an npm
// package whose `build` script writes dist/intents.json) and reading an
// intents file, whether the build wrote it or the user names it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "platform/process.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::lumora_as_code {

using ProcessRunner = std::function<Step<platform::ProcessResult>(const platform::ProcessSpec& spec)>;

// Checks the project, runs `npm run build` in it (no shell, standard input
// closed, both outputs captured) under a spinner, and gives the path of the
// intents file it wrote.
Result<std::filesystem::path> build_as_code_project(output::Console& console, const ProcessRunner& run,
                                                    const std::filesystem::path& dir);

// What a failed build shows: the last 30 lines of its standard error, or of
// its standard output when standard error holds nothing but white space.
std::string build_failure_excerpt(const platform::ProcessResult& result);

// The intents of a file holding an array, or an object with an `intents`
// array; at least one.
Result<std::vector<nlohmann::json>> read_intents_file(const std::filesystem::path& path);

}  // namespace lmr::commands::lumora_as_code
