/*
 * Decides from the environment and the stream's terminal state whether colour and links may be
 * written, and builds their escape sequences. The Console overloads pick the stream and hand its
 * state to the pure forms, where the first test that matches settles the answer. format_hyperlink
 * joins both decisions and registers an uncoloured link for standard error in the process-wide
 * LinkRegistry. StyledStderr uses that entry up, so a link must be formatted before it is written.
 */
#include "output/style.hpp"

#include <array>
#include <cstdint>

#include "output/console.hpp"
#include "output/link_registry.hpp"
#include "output/sanitize.hpp"

namespace lmr::output {

namespace {

bool non_empty_raw(const EnvVars& env, std::string_view name) {
    auto value = env.raw(name);
    return value && !value->empty();
}

// VTE_VERSION: an optional "+", then decimal digits that fit 32 bits.
bool vte_announces_links(const EnvVars& env) {
    auto value = env.get("VTE_VERSION");
    if (!value) return false;
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the value:
        // 4294967296 is refused at its tenth digit.
        if (n > 0xFFFFFFFFu) return false;
    }
    // "+5202" passes and "4999" does not.
    return n >= 5000;
}

bool terminal_announces_links(const EnvVars& env) {
    if (env.is_present("WT_SESSION") || env.is_present("KITTY_WINDOW_ID") || env.is_present("DOMTERM")) return true;
    static constexpr std::array<std::string_view, 11> kPrograms = {
        "rex", "Rio", "tern", "Hyper", "Tabby", "vscode", "WezTerm", "ghostty", "iTerm.app", "WarpTerminal", "WaveTerminal",
    };
    static constexpr std::array<std::string_view, 4> kTerms = {"foot", "alacritty", "foot-extra", "xterm-kitty"};
    std::string program = env.get("TERM_PROGRAM").value_or("");
    std::string term = env.get("TERM").value_or("");
    for (auto p : kPrograms) {
        if (program == p) return true;
    }
    for (auto t : kTerms) {
        if (term == t) return true;
    }
    return vte_announces_links(env);
}

// Only http(s) URLs of printable characters become links: a control
// character inside would end the escape sequence early.
bool linkable(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (control_length_at(url, i) > 0) return false;
    }
    return true;
}

const Sink& stream(const Console& console, bool to_stderr) { return to_stderr ? console.err : console.out; }

}  // namespace

void append_styled(std::string& out, std::string_view open, std::string_view text) {
    out.append(open);
    out.append(text);
    out.append(style::kReset);
}

bool colour_enabled(const EnvVars& env, bool is_terminal) {
    // The order is the precedence: NO_COLOR=1 beats CLICOLOR_FORCE=1, which in turn beats
    // CLICOLOR=0 and a stream that is no terminal.
    if (non_empty_raw(env, "NO_COLOR")) return false;
    if (non_empty_raw(env, "CLICOLOR_FORCE")) return true;
    if (env.get("CLICOLOR") == "0") return false;
    if (!is_terminal) return false;
    if (env.get("TERM") == "dumb") return env.is_present("CLICOLOR") || env.is_present("CI");
    return true;
}

bool hyperlinks_allowed(const EnvVars& env, bool is_terminal) {
    // A value here settles it before the terminal is asked: "1" gives links even in a pipe, "0" or
    // an empty value none anywhere.
    if (auto force = env.get("FORCE_HYPERLINK")) {
        return !(force->empty() || *force == "0" || *force == "off" || *force == "false");
    }
    if (auto no = env.get("NO_HYPERLINK"); no && !no->empty() && *no != "0") return false;
    if (env.is_present("NO_COLOR")) return false;
    if (!is_terminal) return false;
    return terminal_announces_links(env);
}

bool colour_enabled(const Console& console, bool to_stderr) {
    return colour_enabled(console.env, stream(console, to_stderr).is_terminal());
}

bool supports_hyperlinks(const Console& console, bool to_stderr) {
    return hyperlinks_allowed(console.env, stream(console, to_stderr).is_terminal());
}

std::string hyperlink_text(std::string_view url, bool colour, bool links) {
    if (!links || !linkable(url)) return std::string(url);
    std::string text;
    // The URL appears twice; the escapes around it take 29 bytes at most, 14 for the link and 15
    // for the colour.
    text.reserve(2 * url.size() + 40);
    text.append("\x1b]8;;").append(url).append("\x1b\\");
    if (colour) {
        // The closing codes end only the underline and the foreground colour, so a bold set around
        // the link survives, as it would not with kReset.
        text.append("\x1b[4;36m").append(url).append("\x1b[24;39m");
    } else {
        text.append(url);
    }
    text.append("\x1b]8;;\x1b\\");
    return text;
}

std::string format_hyperlink(const Console& console, std::string_view url, bool to_stderr) {
    bool colour = colour_enabled(console, to_stderr);
    std::string text = hyperlink_text(url, colour, supports_hyperlinks(console, to_stderr));
    // A text that differs from the URL means a link was made. The exact bytes are registered,
    // since StyledStderr looks up the whole sequence.
    if (to_stderr && !colour && text != url) LinkRegistry::process().add(text);
    return text;
}

}  // namespace lmr::output
