#include "commands/skills/skill_name.hpp"

#include "base/utf8.hpp"

namespace lmr::commands::skills {

namespace {

// The ASCII letters and digits of a character's full lower-case form, the
// only part a skill name keeps: everything else becomes a hyphen. Beyond
// ASCII, exactly two characters lower-case to something holding ASCII:
// the dotted capital I (to "i" and a combining dot above) and the Kelvin
// sign (to "k"). Locale rules (Turkish dotless i) do not apply.
std::string_view ascii_of_lowercase(char32_t c, std::string_view ascii_upper) {
    if (c < 0x80) return ascii_upper;
    if (c == 0x0130) return "i";
    if (c == 0x212A) return "k";
    return {};
}

}  // namespace

std::string skill_name_from_title(std::string_view title) {
    std::string out;
    auto append_other = [&] {
        if (!out.empty() && out.back() != '-') out.push_back('-');
    };
    for (std::size_t pos = 0; pos < title.size();) {
        Utf8Char ch = decode_utf8(title, pos);
        char32_t c = ch.code_point.value_or(0xFFFD);
        char lowered[1] = {static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : (c < 0x80 ? c : 0))};
        std::string_view kept = ascii_of_lowercase(c, std::string_view(lowered, 1));
        for (char k : kept) {
            if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9')) {
                out.push_back(k);
            } else {
                append_other();
            }
        }
        // Characters whose lower-case form goes on beyond ASCII (the dotted
        // capital I's combining dot) or has no ASCII at all.
        if (kept.empty() || c == 0x0130) append_other();
        pos += ch.length;
    }
    if (out.size() > 64) out.resize(64);
    std::size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return "untitled-skill";
    std::size_t last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

}  // namespace lmr::commands::skills
