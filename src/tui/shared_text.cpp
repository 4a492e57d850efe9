#include "tui/shared_text.hpp"

#include <functional>
#include <ostream>

namespace lmr::tui {

namespace {

// Bytes hashed at each end of a long text.
constexpr std::size_t kHashedEnd = 4096;

}  // namespace

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

std::size_t text_hash(std::string_view text) {
    const std::hash<std::string_view> hash;
    if (text.size() <= 2 * kHashedEnd) return hash(text);
    std::size_t h = hash(text.substr(0, kHashedEnd));
    h = h * 1000003u ^ hash(text.substr(text.size() - kHashedEnd));
    return h * 1000003u ^ std::hash<std::size_t>{}(text.size());
}

}  // namespace lmr::tui
