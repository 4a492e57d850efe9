// The completers of `lmr api`: public API paths for PATH and the methods of
// the typed path for --method, both from the OpenAPI document (cached, or
// fetched with a short time limit on a thread of its own).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"

namespace lmr::completions {

std::vector<cli::Candidate> complete_api_path_arg(const cli::CompletionContext& context, std::string_view current);

std::vector<cli::Candidate> complete_api_method(const cli::CompletionContext& context, std::string_view current);

// The PATH given to `api` on the line being completed: the first word after
// `api` that is neither an option nor an option's value.
std::optional<std::string> api_path_on_line(std::span<const std::string> words);

}  // namespace lmr::completions
