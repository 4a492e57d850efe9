// One access token per signed-in workspace, kept either in the system
// keychain (service "lumora-cli", the workspace ID as account) or, when the
// user opts out of it, in auth.json in the configuration directory. The
// store is chosen anew for every operation; there is no fallback from one
// to the other.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "config/keychain.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

// The record of auth.json: workspace ID to token.
using TokenFile = std::map<std::string, std::string>;

inline constexpr std::string_view kKeychainService = "lumora-cli";

class TokenStore {
public:
    // `keychain` is reached only when the keychain store is chosen.
    explicit TokenStore(const EnvVars& env, Keychain& keychain = system_keychain()) : env_(env), keychain_(keychain) {}

    // True when tokens live in auth.json: LUMORA_KEYRING, when set, decides
    // ("0" and nothing else selects the file); otherwise `keyring` of
    // config.json (false selects the file).
    Result<bool> use_file_token_store() const;

    Result<TokenFile> load_token_file() const;
    Result<void> save_token_file(const TokenFile& tokens) const;

    // The token stored for the workspace, or nothing.
    Result<std::optional<std::string>> get_stored_token(std::string_view workspace_id) const;

    // Stores the token, replacing any earlier one for the workspace.
    Result<void> store_token(std::string_view workspace_id, std::string_view token) const;

    // Deleting a token that is not there succeeds.
    Result<void> delete_stored_token(std::string_view workspace_id) const;

    const EnvVars& env() const { return env_; }

private:
    Result<void> open_keychain_entry(std::string_view workspace_id) const;

    const EnvVars& env_;
    Keychain& keychain_;
};

}  // namespace lmr::config
