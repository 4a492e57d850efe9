// Opt-in command groups. The set of enabled names is built once at start-up
// from LUMORA_CLI_EXPERIMENTS or the `experiments` list of config.json.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

enum class Experiment : std::uint8_t { Apps, Skills, AgentTools, Tabrix };

inline constexpr std::array<Experiment, 4> kExperiments = {Experiment::Apps, Experiment::Skills,
                                                           Experiment::AgentTools, Experiment::Tabrix};

std::string_view name(Experiment experiment);

// Accepts exactly one of the known names (case matters); otherwise the
// "Unknown experiment" error with the list of known names as its hint.
Result<Experiment> parse_experiment(std::string_view text);

// The enabled names, sorted and without repeats. Names from config.json are
// taken unchecked and may enable nothing.
using ExperimentSet = std::set<std::string, std::less<>>;
Result<ExperimentSet> load_experiments(const EnvVars& env);

}  // namespace lmr::config
