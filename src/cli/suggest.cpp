/*
 * Ranks candidate names by how much they resemble a typed word. Each candidate gets a Jaro score
 * from a byte-by-byte, case-sensitive comparison; weak ones are dropped and the rest sorted.
 */
#include "cli/suggest.hpp"

#include <algorithm>
#include <utility>

namespace lmr::cli {

double jaro_similarity(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // Equal bytes pair up only within this distance. Sizes below 2 are caught first because the
    // unsigned 0 - 1 would wrap.
    const std::size_t window = std::max(a.size(), b.size()) / 2 == 0 ? 0 : std::max(a.size(), b.size()) / 2 - 1;
    std::vector<bool> a_hit(a.size()), b_hit(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t lo = i > window ? i - window : 0;
        std::size_t hi = std::min(i + window + 1, b.size());
        for (std::size_t j = lo; j < hi; ++j) {
            if (b_hit[j] || a[i] != b[j]) continue;
            a_hit[i] = b_hit[j] = true;
            ++matches;
            break;
        }
    }
    if (matches == 0) return 0.0;
    std::size_t transpositions = 0;
    // Walks the paired bytes of both texts in order. Each pair marked one byte on both sides, so
    // the inner loop finds a hit before b ends.
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_hit[i]) continue;
        while (!b_hit[j]) ++j;
        if (a[i] != b[j]) ++transpositions;
        ++j;
    }
    double m = static_cast<double>(matches);
    // For "stauts" and "status", 6 bytes pair and 2 are out of order: (1 + 1 + 5/6) / 3, about
    // 0.94.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transpositions) / 2.0) / m) /
           3.0;
}

std::vector<std::string> suggestions(std::string_view typed, const std::vector<std::string>& candidates) {
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& c : candidates) {
        double score = jaro_similarity(typed, c);
        if (score > 0.7) scored.emplace_back(score, c);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::string> out;
    for (auto& s : scored) out.push_back(std::move(s.second));
    return out;
}

}  // namespace lmr::cli
