/*
 * Reads, writes and removes workspace tokens in one of two stores. Each of the three token
 * operations first asks which store applies, then works on the whole auth.json map or on one
 * keychain entry, which it opens before touching the secret. As the choice is made per operation,
 * a token saved under one setting is neither found nor deleted under the other. A failed step ends
 * the operation and its error is returned.
 */
#include "config/token_store.hpp"

#include "config/config_file.hpp"
#include "config/global_config.hpp"

namespace lmr::config {

Result<bool> TokenStore::use_file_token_store() const {
    // The variable is tested first, so when it is set config.json is not loaded and cannot cause
    // an error here. With LUMORA_KEYRING=1 the keychain is used even if the configuration says
    // false.
    if (auto choice = env_.get("LUMORA_KEYRING")) return *choice == "0";
    auto config = load_config(env_);
    if (!config) return std::unexpected(config.error());
    return config->keyring == false;
}

Result<TokenFile> TokenStore::load_token_file() const {
    return load_config_dir_file<TokenFile>(env_, "auth.json", RepeatedKeys::LastWins);
}

Result<void> TokenStore::save_token_file(const TokenFile& tokens) const {
    // The tokens are secrets: only the user may read the file, also when
    // it is rewritten.
    return save_config_dir_file(env_, "auth.json", tokens, "auth.json", 0600);
}

// A separate step before each get, set or delete, so that an entry that cannot be opened is
// reported as such and not as a failed fetch, store or delete.
Result<void> TokenStore::open_keychain_entry(std::string_view workspace_id) const {
    if (auto opened = keychain_.open_entry(kKeychainService, workspace_id); !opened) {
        return fail(CliError::keychain("Failed to create keychain entry", std::move(opened.error())));
    }
    return {};
}

// There are two levels to test: an error means the store could not be read, while a success may
// still hold an empty optional, as it does for an ID that is not in auth.json.
Result<std::optional<std::string>> TokenStore::get_stored_token(std::string_view workspace_id) const {
    auto file_store = use_file_token_store();
    if (!file_store) return std::unexpected(file_store.error());
    if (*file_store) {
        auto tokens = load_token_file();
        if (!tokens) return std::unexpected(tokens.error());
        auto it = tokens->find(std::string(workspace_id));
        if (it == tokens->end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    if (auto opened = open_keychain_entry(workspace_id); !opened) return std::unexpected(opened.error());
    auto secret = keychain_.get_secret(kKeychainService, workspace_id);
    if (!secret) return fail(CliError::keychain("Failed to fetch token from keychain", std::move(secret.error())));
    return std::move(*secret);
}

Result<void> TokenStore::store_token(std::string_view workspace_id, std::string_view token) const {
    auto file_store = use_file_token_store();
    if (!file_store) return std::unexpected(file_store.error());
    if (*file_store) {
        // The file is rewritten whole, so the full map is loaded first to keep the other
        // workspaces' tokens. A load error returns before anything is saved.
        auto tokens = load_token_file();
        if (!tokens) return std::unexpected(tokens.error());
        (*tokens)[std::string(workspace_id)] = std::string(token);
        return save_token_file(*tokens);
    }
    if (auto opened = open_keychain_entry(workspace_id); !opened) return opened;
    // Set in place: deleting first would lose the old token if setting failed.
    if (auto set = keychain_.set_secret(kKeychainService, workspace_id, token); !set) {
        return fail(CliError::keychain("Failed to store token in keychain", std::move(set.error())));
    }
    return {};
}

Result<void> TokenStore::delete_stored_token(std::string_view workspace_id) const {
    auto file_store = use_file_token_store();
    if (!file_store) return std::unexpected(file_store.error());
    if (*file_store) {
        auto tokens = load_token_file();
        if (!tokens) return std::unexpected(tokens.error());
        // Erasing an absent ID leaves the map as it was; the file is saved all the same.
        tokens->erase(std::string(workspace_id));
        return save_token_file(*tokens);
    }
    if (auto opened = open_keychain_entry(workspace_id); !opened) return opened;
    if (auto removed = keychain_.delete_secret(kKeychainService, workspace_id); !removed) {
        return fail(CliError::keychain("Failed to delete token from keychain", std::move(removed.error())));
    }
    return {};
}

}  // namespace lmr::config
