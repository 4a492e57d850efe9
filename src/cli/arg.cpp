/*
 * Derives the names of an argument shown to users from its id, unless they were declared. display
 * builds on long_name and display_value_name, so a declared name shows up there too.
 */
#include "cli/arg.hpp"

#include <algorithm>

namespace lmr::cli {

std::string Arg::long_name() const {
    if (kind_ == Kind::Positional) return {};
    if (long_) return std::string(long_->view());
    std::string name(id_.view());
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

bool Arg::has_long(std::string_view name) const {
    if (kind_ == Kind::Positional) return false;
    // A declared long flag replaces the derived one and is compared as written. The rest must
    // match the spelling long_name gives, but compares in place without building a string:
    // worker_id matches "worker-id", not "worker_id".
    if (long_) return long_->view() == name;
    std::string_view id = id_.view();
    if (id.size() != name.size()) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        char c = id[i] == '_' ? '-' : id[i];
        if (c != name[i]) return false;
    }
    return true;
}

std::string Arg::display_value_name() const {
    if (value_name_) return std::string(value_name_->view());
    std::string name(id_.view());
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string Arg::display() const {
    switch (kind_) {
        case Kind::Flag:
            return "--" + long_name();
        case Kind::Option:
            return "--" + long_name() + " <" + display_value_name() + ">";
        case Kind::Positional:
            return "<" + display_value_name() + ">" + (multiple_ ? "..." : "");
    }
    return {};
}

}  // namespace lmr::cli
