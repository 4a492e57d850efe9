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

    // True when the variable is set to valid UTF-8, whatever its value.
    bool is_set(std::string_view name) const { return get(name).has_value(); }

    // The value's bytes, valid UTF-8 or not: for the few rules where a
    // variable counts as soon as it is present (NO_COLOR, terminal names).
    // Sources that hold only valid UTF-8 need not override it.
    virtual std::optional<std::string> raw(std::string_view name) const { return get(name); }

    // True when the variable is in the environment at all, even empty or
    // not valid UTF-8.
    bool is_present(std::string_view name) const { return raw(name).has_value(); }

    // The process's own environment.
    static const EnvVars& process();
};

// A fixed set of variables, for tests and for child processes.
class MapEnv final : public EnvVars {
public:
    MapEnv() = default;
    MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

    std::optional<std::string> get(std::string_view name) const override;
    std::optional<std::string> raw(std::string_view name) const override;
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(const std::string& name) { vars_.erase(name); }

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace lmr
