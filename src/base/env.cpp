/*
 * Looks variables up in the process environment or in a fixed map, with get building on the same
 * lookup as raw but dropping values that are not valid UTF-8.
 */
#include "base/env.hpp"

#include <cstdlib>
#include <string>

#include "base/utf8.hpp"

namespace lmr {

namespace {

class ProcessEnv final : public EnvVars {
public:
    std::optional<std::string> get(std::string_view name) const override {
        auto value = raw(name);
        if (!value || !is_valid_utf8(*value)) return std::nullopt;
        return value;
    }

    std::optional<std::string> raw(std::string_view name) const override {
        // getenv needs a terminated string, which a view does not promise, hence the temporary
        // copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }
};

}  // namespace

// Goes through the virtual get, so the UTF-8 rule of each source applies here too.
std::optional<std::string> EnvVars::non_empty(std::string_view name) const {
    auto value = get(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

const EnvVars& EnvVars::process() {
    static const ProcessEnv env;
    return env;
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
    // The map's std::less<> lets a view be looked up without building a string.
    auto it = vars_.find(name);
    if (it == vars_.end() || !is_valid_utf8(it->second)) return std::nullopt;
    return it->second;
}

std::optional<std::string> MapEnv::raw(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

}  // namespace lmr
