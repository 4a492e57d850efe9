/*
 * Counts registrations per link text under one mutex, which add takes itself and take_locked
 * expects its caller to hold.
 */
#include "output/link_registry.hpp"

namespace lmr::output {

LinkRegistry& LinkRegistry::process() {
    static LinkRegistry registry;
    return registry;
}

void LinkRegistry::add(std::string_view link) {
    std::lock_guard guard(mutex_);
    auto it = counts_.find(link);
    if (it == counts_.end()) {
        counts_.emplace(std::string(link), 1);
    } else {
        ++it->second;
    }
}

bool LinkRegistry::take_locked(std::string_view link) {
    auto it = counts_.find(link);
    if (it == counts_.end()) return false;
    // Erased at zero, so that empty_locked means no registration is left.
    if (--it->second == 0) counts_.erase(it);
    return true;
}

}  // namespace lmr::output
