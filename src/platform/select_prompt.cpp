#include "platform/select_prompt.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "output/line_fit.hpp"
#include "output/visible_controls.hpp"

namespace lmr::platform {

namespace {

constexpr std::string_view kMarker = "\u276f";
constexpr std::string_view kBoldGreen = "\x1b[1;32m";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// An item on one line: control characters would move the cursor and break
// the redraw, so they are dropped from what is shown. Items are the
// service's names and our own labels; the question, which may name a word
// the user gave, shows its controls instead.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x20 || c == 0x7f) continue;
        // C1 controls are U+0080 to U+009F, encoded as C2 80 to C2 9F.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) < 0xa0) {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

class SelectView {
public:
    SelectView(const SelectPrompt& prompt, int rows, int columns)
        : prompt_(prompt),
          columns_(columns > 0 ? static_cast<std::size_t>(columns) : SIZE_MAX),
          active_(std::min(prompt.default_index, prompt.items.size() - 1)),
          visible_(std::min<std::size_t>(prompt.items.size(), static_cast<std::size_t>(std::max(rows - 2, 1)))) {
        scroll_into_view();
    }

    // Moving past either end wraps around to the other.
    void up() {
        active_ = active_ == 0 ? prompt_.items.size() - 1 : active_ - 1;
        scroll_into_view();
    }
    void down() {
        active_ = (active_ + 1) % prompt_.items.size();
        scroll_into_view();
    }

    std::size_t active() const { return active_; }

    // The prompt line and the visible items; the cursor ends on the last
    // line. Each line is cut to the terminal's width: erasing moves up one
    // row a line, which a wrapped line would outgrow.
    std::string frame() const {
        std::string out = output::fit_width(output::with_visible_controls(prompt_.prompt), columns_);
        for (std::size_t i = offset_; i < offset_ + visible_; ++i) {
            out += '\n';
            const std::string item = printable(prompt_.items[i]);
            const bool active = i == active_;
            const std::array<output::LinePiece, 3> pieces = {{
                {active ? kMarker : std::string_view(" "), kBoldGreen},
                {" ", {}},
                {item, {}},
            }};
            out += output::fit_line(pieces, columns_, prompt_.colour && active);
        }
        return out;
    }

    // Moves back to the start of the frame and clears it.
    std::string erase() const {
        std::string out = "\r";
        if (visible_ > 0) out += "\x1b[" + std::to_string(visible_) + "A";
        out += "\x1b[J";
        return out;
    }

private:
    void scroll_into_view() {
        if (active_ < offset_) offset_ = active_;
        if (active_ >= offset_ + visible_) offset_ = active_ + 1 - visible_;
    }

    const SelectPrompt& prompt_;
    std::size_t columns_;
    std::size_t active_;
    std::size_t visible_;
    std::size_t offset_ = 0;
};

}  // namespace

Step<std::size_t> run_select(const SelectPrompt& prompt, const KeySource& next_key, const Draw& draw, int rows,
                             int columns) {
    if (prompt.items.empty()) return std::unexpected(Cause("nothing to choose from"));
    SelectView view(prompt, rows, columns);
    if (auto w = draw(std::string(kHideCursor) + view.frame()); !w) return std::unexpected(w.error());

    auto finish = [&](std::string tail) -> Step<void> { return draw(view.erase() + tail + std::string(kShowCursor)); };

    for (;;) {
        auto key = next_key();
        if (!key) {
            (void)finish("");
            return std::unexpected(key.error());
        }
        switch (key->key) {
            case Key::Up:
                view.up();
                break;
            case Key::Down:
                view.down();
                break;
            case Key::Enter: {
                std::size_t chosen = view.active();
                if (auto w = finish(output::with_visible_controls(prompt.prompt) + ": " + printable(prompt.items[chosen]) + "\n"); !w) {
                    return std::unexpected(w.error());
                }
                return chosen;
            }
            case Key::Escape:
                (void)finish("");
                return std::unexpected(Cause(std::string(kQuitNotAllowed)));
            case Key::Interrupt:
                (void)finish("");
                return std::unexpected(Cause("interrupted"));
            default:
                continue;
        }
        if (auto w = draw(view.erase() + view.frame()); !w) {
            (void)draw(std::string(kShowCursor));
            return std::unexpected(w.error());
        }
    }
}

Step<std::size_t> select_on_terminal(const SelectPrompt& prompt, const Draw& draw) {
    auto raw = RawMode::enter(STDIN_FILENO);
    if (!raw) return std::unexpected(raw.error());
    int rows = terminal_rows(STDERR_FILENO).value_or(24);
    int columns = terminal_columns(STDERR_FILENO).value_or(0);
    return run_select(prompt, [] { return read_key(STDIN_FILENO); }, draw, rows, columns);
}

}  // namespace lmr::platform
