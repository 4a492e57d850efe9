#include "platform/line_prompt.hpp"

#include <unistd.h>

#include <algorithm>

#include "output/line_fit.hpp"
#include "output/visible_controls.hpp"

namespace lmr::platform {

namespace {

// Drops the last UTF-8 character of `text`.
void pop_character(std::string& text) {
    while (!text.empty()) {
        unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) return;
    }
}

}  // namespace

Step<std::string> run_line_prompt(const LinePrompt& prompt, const KeySource& next_key, const Draw& draw, int columns) {
    // The question and the default are shown with their controls, as the
    // rows a redraw goes back over are measured on what was drawn; the
    // default is still taken as it was handed in.
    std::string lead = output::with_visible_controls(prompt.prompt);
    if (!prompt.default_answer.empty()) lead += " (" + output::with_visible_controls(prompt.default_answer) + ")";
    lead += ": ";
    std::string typed;
    // What stands on the screen: a redraw goes back over all the rows it
    // took, as a long answer wraps.
    std::string shown = lead;
    const auto width = static_cast<std::size_t>(std::max(columns, 0));
    auto redraw = [&](std::string_view tail = {}) {
        std::string back = output::back_over(shown, width);
        shown = lead + output::with_visible_controls(typed);
        return draw(back + shown + std::string(tail));
    };
    if (auto w = draw(lead); !w) return std::unexpected(w.error());
    for (;;) {
        auto key = next_key();
        if (!key) {
            (void)draw("\n");
            return std::unexpected(key.error());
        }
        switch (key->key) {
            case Key::Enter: {
                std::string answer = typed.empty() ? prompt.default_answer : typed;
                // The line stays with the answer that was taken.
                typed = answer;
                if (auto w = redraw("\n"); !w) return std::unexpected(w.error());
                return answer;
            }
            case Key::Char:
                typed += key->text;
                break;
            case Key::Backspace:
                if (typed.empty()) continue;
                pop_character(typed);
                break;
            case Key::Interrupt:
            case Key::EndOfInput:
                (void)draw("\n");
                return std::unexpected(Cause("interrupted"));
            default:
                continue;
        }
        if (auto w = redraw(); !w) return std::unexpected(w.error());
    }
}

Step<std::string> line_prompt_on_terminal(const LinePrompt& prompt, const Draw& draw) {
    auto raw = RawMode::enter(STDIN_FILENO);
    if (!raw) return std::unexpected(raw.error());
    return run_line_prompt(
        prompt, [] { return read_key(STDIN_FILENO); }, draw, terminal_columns(STDERR_FILENO).value_or(0));
}

}  // namespace lmr::platform
