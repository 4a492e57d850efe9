#include "tui/shared_text.hpp"

#include <functional>
#include <ostream>

namespace lmr::tui {

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace lmr::tui
