// ASCII case folding, for the protocol words that compare without case
// (header names, URL schemes and hosts, charset labels).
#pragma once

#include <string>
#include <string_view>

namespace lmr {

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace lmr
