// An in-memory keychain that records the calls made to it, for tests of
// whatever stores tokens.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keychain.hpp"

namespace lmr::testing {

// Keeps secrets in a map and logs each operation by name in `calls`, so a test can check both what
// was stored and the order of the calls. Logging comes before the failure switches are read, so a
// refused call is recorded too. `refuse_entry` affects only `open_entry`, and `fail_ops` only the
// other three.
class FakeKeychain final : public config::Keychain {
public:
    Step<void> open_entry(std::string_view, std::string_view) override {
        calls.push_back("open");
        if (refuse_entry) return std::unexpected(Cause("no keychain"));
        return {};
    }
    Step<std::optional<std::string>> get_secret(std::string_view service, std::string_view account) override {
        calls.push_back("get");
        if (fail_ops) return std::unexpected(Cause("locked"));
        auto it = secrets.find(key(service, account));
        // A missing secret is a success holding an empty optional, distinct from the `locked`
        // error.
        if (it == secrets.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Step<void> set_secret(std::string_view service, std::string_view account, std::string_view secret) override {
        calls.push_back("set");
        if (fail_ops) return std::unexpected(Cause("locked"));
        secrets[key(service, account)] = std::string(secret);
        return {};
    }
    Step<bool> delete_secret(std::string_view service, std::string_view account) override {
        calls.push_back("delete");
        if (fail_ops) return std::unexpected(Cause("locked"));
        // False means there was nothing to delete, which is not an error.
        return secrets.erase(key(service, account)) > 0;
    }

    static std::string key(std::string_view service, std::string_view account) {
        return std::string(service) + "/" + std::string(account);
    }

    std::map<std::string, std::string> secrets;
    std::vector<std::string> calls;
    bool refuse_entry = false;
    bool fail_ops = false;
};

}  // namespace lmr::testing
