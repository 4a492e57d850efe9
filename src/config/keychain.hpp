// The system credential store as the token store sees it: one secret per
// entry, an entry being named by a service and an account. On Linux it is
// the Secret Service, reached through libsecret, which is loaded only when
// an entry is first opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::config {

class Keychain {
public:
    virtual ~Keychain() = default;

    // Makes the entry usable: the store's library is loaded and the names
    // are acceptable to it. Every other call comes after this one succeeds.
    virtual Step<void> open_entry(std::string_view service, std::string_view account) = 0;

    // The entry's secret, or nothing when the store has no such entry.
    virtual Step<std::optional<std::string>> get_secret(std::string_view service, std::string_view account) = 0;

    // Sets the entry's secret; an existing secret is replaced in place.
    virtual Step<void> set_secret(std::string_view service, std::string_view account, std::string_view secret) = 0;

    // Deletes the entry; false when there was no such entry.
    virtual Step<bool> delete_secret(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the user's session.
Keychain& system_keychain();

}  // namespace lmr::config
