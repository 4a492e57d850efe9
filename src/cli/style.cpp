#include "cli/style.hpp"

namespace lmr::cli {

std::string styled(std::string_view style, std::string_view text) {
    std::string out;
    out.reserve(style.size() + text.size() + kReset.size());
    out.append(style).append(text).append(kReset);
    return out;
}

std::string strip_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b') {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 >= text.size()) break;
        char kind = text[i + 1];
        i += 2;
        if (kind == '[') {
            // Parameters and intermediates, then one final byte in @..~.
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            if (i < text.size()) ++i;
        } else if (kind == ']') {
            while (i < text.size()) {
                if (text[i] == '\a') {
                    ++i;
                    break;
                }
                if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') {
                    i += 2;
                    break;
                }
                ++i;
            }
        }
    }
    return out;
}

bool colour_enabled(bool is_terminal, const EnvVars& env) {
    if (env.non_empty("NO_COLOR")) return false;
    if (env.non_empty("CLICOLOR_FORCE")) return true;
    if (env.get("CLICOLOR") == "0") return false;
    if (!is_terminal) return false;
    if (env.get("TERM") == "dumb") return env.is_set("CLICOLOR") || env.is_set("CI");
    return true;
}

Step<void> write_styled(output::Sink& sink, std::string_view text, const EnvVars& env) {
    if (colour_enabled(sink.is_terminal(), env)) return sink.write(text);
    return sink.write(strip_escapes(text));
}

}  // namespace lmr::cli
