/*
 * Moves a string into shared memory before viewing it, so the view outlives moves of the LogText.
 */
#include "tui/log_text.hpp"

#include <ostream>

namespace lmr::tui {

LogText::LogText(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    text_ = *owned;
    owner_ = std::move(owned);
}

std::ostream& operator<<(std::ostream& out, const LogText& text) { return out << text.view(); }

}  // namespace lmr::tui
