// Reading environment variables. A value that is not valid UTF-8 counts as
// unset everywhere in the program.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lmr {

class EnvVars {
public:
    virtual ~EnvVars() = default;

    // The value; nothing when unset or not valid UTF-8.
    virtual std::optional<std::string> get(std::string_view name) const = 0;

    // The value when set and not empty.
    std::optional<std::string> non_empty(std::string_view name) const;

    // True when the variable is set, whatever its value.
    bool is_set(std::string_view name) const { return get(name).has_value(); }

    // The process's own environment.
    static const EnvVars& process();
};

// A fixed set of variables, for tests and for child processes.
class MapEnv final : public EnvVars {
public:
    MapEnv() = default;
    MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(const std::string& name) { vars_.erase(name); }

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace lmr
