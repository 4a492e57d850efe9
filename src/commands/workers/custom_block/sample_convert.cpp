// The sample's conversion: the converter of the dev-shell package reads the
// sample as JSON on standard input and answers with a local data-source
// document on standard output; its standard error is the user's to read.
#include <string>
#include <vector>

#include "commands/workers/custom_block/dev.hpp"
#include "commands/workers/custom_block/sample.hpp"
#include "commands/workers/custom_block/sample_write.hpp"
#include "output/json_print.hpp"
#include "platform/process_input.hpp"
#include "projects/package_manager.hpp"

namespace lmr::commands::workers {

Result<nlohmann::json> convert_sample(std::string input, const std::filesystem::path& out_path) {
    std::filesystem::path start = out_path.parent_path();
    if (start.empty()) start = ".";
    const auto manager = projects::detect_package_manager(start);

    platform::ProcessSpec spec;
    spec.argv.emplace_back(projects::runner_program(manager));
    for (auto leading : projects::runner_arguments(manager)) spec.argv.emplace_back(leading);
    spec.argv.emplace_back(kDevShellPackage);
    spec.argv.emplace_back("convert");
    spec.in = platform::Stdio::Pipe;
    spec.out = platform::Stdio::Pipe;
    spec.err = platform::Stdio::Inherit;
    spec.stdin_data = std::move(input);
    auto ran = platform::run_process_with_input(spec);
    if (!ran) return fail(runner_start_error(manager, std::move(ran.error())));
    // A converter that failed has said why on standard error; that it left
    // its input unread follows from its failure and is not the news.
    if (ran->result.exit_code != 0) return fail(child_exit_error(ran->result.exit_code));
    if (ran->input_error) {
        return fail(CliError::io("Failed to send the sample to the convert command", std::move(*ran->input_error)));
    }

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(ran->result.out);
    } catch (const nlohmann::json::exception& e) {
        return fail(CliError::json("Failed to parse the convert command output", Cause(e.what())));
    }
    if (!is_data_source_document(document)) {
        return fail(CliError::user(
            "The convert command returned an unexpected data source document.",
            "Update @vodevodo/ravuda-vevuru-rav-ezuvo and retry; re-run with --verbose to inspect the output."));
    }
    return document;
}

}  // namespace lmr::commands::workers
