#include "platform/line_prompt.hpp"

#include <unistd.h>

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

Step<std::string> run_line_prompt(const LinePrompt& prompt, const KeySource& next_key, const Draw& draw) {
    std::string lead = prompt.prompt;
    if (!prompt.default_answer.empty()) lead += " (" + prompt.default_answer + ")";
    lead += ": ";
    std::string typed;
    auto redraw = [&] { return draw("\r\x1b[K" + lead + typed); };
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
                if (auto w = draw("\r\x1b[K" + lead + answer + "\n"); !w) return std::unexpected(w.error());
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
        prompt, [] { return read_key(STDIN_FILENO); }, draw);
}

}  // namespace lmr::platform
