// Python writes some of the import's fixtures at test time: its csv module is
// the CSV writer most files come from.
#pragma once

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace lmr::commands::tabrix::import {

inline Step<platform::ProcessResult> run_python(std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {"python3"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    return platform::run_process(spec);
}

}  // namespace lmr::commands::tabrix::import
