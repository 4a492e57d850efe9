/*
 * Writes a shared text's bytes to a stream through its view.
 */
#include "tui/shared_text.hpp"

#include <ostream>

namespace lmr::tui {

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace lmr::tui
