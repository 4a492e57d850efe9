// `workers customblocks sample`: a data source's schema and a few of its rows,
// read through the public API, turned into a local data-source document by
// the dev shell's converter and written to a file that custom blocks can be
// developed against.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/shared/command_context.hpp"
#include "commands/workers/custom_block/command.hpp"
#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::commands::workers {

Result<void> run_custom_block_sample(CommandContext& context, const CustomBlockSampleArgs& args);

// What the converter is given, as compact JSON: {"name"?, "properties"?,
// "results"?}, "results" being the rows of the query reply `rows`. `rows`
// absent leaves "results" out; `with_properties` false leaves "properties"
// out.
Step<std::string> build_sample_input(records::Value::Ref data_source, const std::optional<std::string>& title,
                                     bool with_properties, std::optional<records::Value::Ref> rows);

// "data/<key>.json", the key made from the title ("data_source" without one).
std::filesystem::path default_sample_path(const std::optional<std::string>& title);

// Runs the converter of the project's package manager (detected from the
// output file's directory) on `input` (the compact JSON text). A converter that fails ends the
// program with its exit code; its output must be a local data-source
// document.
Result<nlohmann::json> convert_sample(std::string input, const std::filesystem::path& out_path);

}  // namespace lmr::commands::workers
