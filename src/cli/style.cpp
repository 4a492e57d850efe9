/*
 * Adds terminal styles to text, and strips them again when the sink gets no colour.
 */
#include "cli/style.hpp"

#include "output/escape_strip.hpp"

namespace lmr::cli {

std::string styled(std::string_view style, std::string_view text) {
    std::string out;
    output::append_styled(out, style, text);
    return out;
}

std::string strip_escapes(std::string_view text) {
    std::string out;
    output::EscapeStripper().strip(text, out);
    return out;
}

Step<void> write_styled(output::Sink& sink, std::string_view text, const EnvVars& env) {
    // Colour is decided per sink, from the environment and whether it is a terminal.
    if (output::colour_enabled(env, sink.is_terminal())) return sink.write(text);
    return sink.write(strip_escapes(text));
}

}  // namespace lmr::cli
