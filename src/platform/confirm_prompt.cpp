#include "platform/confirm_prompt.hpp"

#include <unistd.h>

#include <algorithm>

#include "output/line_fit.hpp"
#include "output/visible_controls.hpp"

namespace lmr::platform {

Step<bool> run_confirm(const ConfirmPrompt& prompt, const KeySource& next_key, const Draw& draw, int columns) {
    // The question may name a word the user gave: its controls are shown,
    // so it stays on its line and the rows gone back over are the ones drawn.
    const std::string question = output::with_visible_controls(prompt.prompt);
    const std::string asked = question + (prompt.default_yes ? " [Y/n] " : " [y/N] ");
    if (auto w = draw(asked); !w) return std::unexpected(w.error());

    // The question stays with the answer given, in place of the asking
    // one, all of whose rows are gone over when it wrapped.
    auto answer = [&](bool yes) -> Step<bool> {
        std::string back = output::back_over(asked, static_cast<std::size_t>(std::max(columns, 0)));
        if (auto w = draw(back + question + (yes ? " yes\n" : " no\n")); !w) return std::unexpected(w.error());
        return yes;
    };
    for (;;) {
        auto key = next_key();
        if (!key) {
            (void)draw("\n");
            return std::unexpected(key.error());
        }
        switch (key->key) {
            case Key::Enter:
                return answer(prompt.default_yes);
            case Key::Char:
                if (key->text == "y" || key->text == "Y") return answer(true);
                if (key->text == "n" || key->text == "N") return answer(false);
                continue;
            case Key::Escape:
                (void)draw("\n");
                return std::unexpected(Cause(std::string(kQuitNotAllowed)));
            case Key::Interrupt:
            case Key::EndOfInput:
                (void)draw("\n");
                return std::unexpected(Cause("interrupted"));
            default:
                continue;
        }
    }
}

Step<bool> confirm_on_terminal(const ConfirmPrompt& prompt, const Draw& draw) {
    auto raw = RawMode::enter(STDIN_FILENO);
    if (!raw) return std::unexpected(raw.error());
    return run_confirm(
        prompt, [] { return read_key(STDIN_FILENO); }, draw, terminal_columns(STDERR_FILENO).value_or(0));
}

}  // namespace lmr::platform
