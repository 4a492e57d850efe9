/*
 * Copies text to the clipboard through the first display tool that exits with 0, or else by an OSC
 * 52 sequence on the terminal. Tools that cannot serve the display or are not on the path are
 * passed over without an error.
 */
#include "tui/term/clipboard.hpp"

#include <array>
#include <vector>

#include "base/base64.hpp"
#include "platform/process.hpp"

namespace lmr::tui {

std::string osc52_sequence(std::string_view text) { return "\x1b]52;c;" + encode_base64(text, Base64::Standard) + "\x07"; }

std::expected<void, std::string> SystemClipboard::set_text(std::string_view text) {
    if (env_.non_empty("WAYLAND_DISPLAY") || env_.non_empty("DISPLAY")) {
        const std::array<std::vector<std::string>, 3> tools{{{"wl-copy"}, {"xclip", "-selection", "clipboard"}, {"xsel", "-b"}}};
        std::string last_error;
        for (const auto& argv : tools) {
            // Under Wayland all three tools are candidates; with only an X display, the last two.
            if (argv[0] == "wl-copy" && !env_.non_empty("WAYLAND_DISPLAY")) continue;
            if (!platform::find_on_path(argv[0])) continue;
            platform::ProcessSpec spec;
            spec.argv = argv;
            spec.in = platform::Stdio::Pipe;
            // The tools keep serving the selection in the background: their
            // output must not hold us.
            spec.out = platform::Stdio::Null;
            spec.err = platform::Stdio::Null;
            spec.stdin_data = std::string(text);
            auto ran = platform::run_process(spec);
            if (ran && ran->exit_code == 0) return {};
            last_error = ran ? argv[0] + " exited with status " + std::to_string(ran->exit_code) : ran.error().text();
        }
        // A tool that ran and failed ends the call with the last error; the terminal is used only
        // when no error was recorded.
        if (!last_error.empty()) return std::unexpected(last_error);
    }
    if (!write_terminal_(osc52_sequence(text))) return std::unexpected(std::string("cannot write to the terminal"));
    return {};
}

}  // namespace lmr::tui
