// Suggestions for mistyped names: the candidates most like the typed word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lmr::cli {

// Jaro similarity of two texts, from 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b);

// The candidates whose similarity to `typed` exceeds 0.7, most similar
// first (ties keep the candidates' order).
std::vector<std::string> suggestions(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace lmr::cli
