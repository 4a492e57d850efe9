// A child process given input on a pipe, for a caller that must know whether
// the child took all of it: a child that ends, or closes its input, before
// reading everything makes the write fail, and that failure is kept.
#pragma once

#include <optional>

#include "error/cli_error.hpp"
#include "platform/process.hpp"

namespace lmr::platform {

struct FedProcessResult {
    ProcessResult result;
    // Why `stdin_data` could not be written whole.
    std::optional<Cause> input_error;
};

// run_process, keeping the failure to write the child's input.
Step<FedProcessResult> run_process_with_input(const ProcessSpec& spec);

// Whether a start failure of run_process means the program was not found.
bool is_program_not_found(const Cause& cause);

}  // namespace lmr::platform
