// Help, usage and version texts, rendered from the command tree. The texts
// come out styled; writers strip the escape sequences when the stream has no
// colour (see write_styled).
#pragma once

#include <string>

#include "cli/command_path.hpp"

namespace lmr::cli {

enum class HelpKind {
    Short,  // -h, and a command run bare
    Long,   // --help and the `help` command: adds the after-long-help text
};

std::string render_help(const CommandPath& path, HelpKind kind);

// "lmr workers env set [OPTIONS] <VARS>..."
std::string render_usage(const CommandPath& path);

// "lmr 0.23.25", "lmr-workers 0.23.25", with its line break.
std::string render_version(const CommandPath& path);

}  // namespace lmr::cli
