// The Secret Service keychain, through libsecret opened with dlopen. Only
// libsecret's headers are used at build time; its functions (and glib's,
// which it brings) are resolved into one table the first time an entry is
// opened.
#include <libsecret/secret.h>

#include <string>

#include "base/utf8.hpp"
#include "config/keychain.hpp"
#include "platform/dynlib.hpp"

namespace lmr::config {

namespace {

struct SecretLib {
    decltype(&secret_password_store_sync) password_store_sync = nullptr;
    decltype(&secret_password_lookup_binary_sync) password_lookup_binary_sync = nullptr;
    decltype(&secret_password_clear_sync) password_clear_sync = nullptr;
    decltype(&secret_value_get) value_get = nullptr;
    decltype(&secret_value_unref) value_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;

    static constexpr std::string_view kWhat = "libsecret";
    static constexpr const char* kSoname = "libsecret-1.so.0";
    static constexpr auto symbols() {
        return std::tuple{
            platform::Symbol{&SecretLib::password_store_sync, "secret_password_store_sync"},
            platform::Symbol{&SecretLib::password_lookup_binary_sync, "secret_password_lookup_binary_sync"},
            platform::Symbol{&SecretLib::password_clear_sync, "secret_password_clear_sync"},
            platform::Symbol{&SecretLib::value_get, "secret_value_get"},
            platform::Symbol{&SecretLib::value_unref, "secret_value_unref"},
            // glib is a dependency of libsecret, so it resolves through the same handle.
            platform::Symbol{&SecretLib::error_free, "g_error_free"},
        };
    }
};

const Result<SecretLib>& secret_lib() { return platform::library_table<SecretLib>(); }

// Entries are found by their two attributes alone, whatever schema name
// another tool stored them under.
const SecretSchema kSchema = {
    "so.lumora.cli.Token",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Takes ownership of a GError and turns it into a cause.
Cause take_error(const SecretLib& lib, GError* error) {
    Cause cause(error && error->message ? error->message : "unknown Secret Service error");
    if (error) lib.error_free(error);
    return cause;
}

// Attribute values go to glib as C strings, which must be UTF-8 without NUL.
bool acceptable(std::string_view text) { return is_valid_utf8(text) && text.find('\0') == std::string_view::npos; }

class SecretServiceKeychain final : public Keychain {
public:
    Step<void> open_entry(std::string_view service, std::string_view account) override {
        const auto& lib = secret_lib();
        if (!lib) return std::unexpected(Cause(lib.error().display()).caused_by(lib.error().cause()));
        if (!acceptable(service) || !acceptable(account)) {
            return std::unexpected(Cause("the entry name is not valid text"));
        }
        return {};
    }

    Step<std::optional<std::string>> get_secret(std::string_view service, std::string_view account) override {
        const SecretLib& lib = *secret_lib();
        std::string s(service), a(account);
        GError* error = nullptr;
        SecretValue* value =
            lib.password_lookup_binary_sync(&kSchema, nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) {
            if (value) lib.value_unref(value);
            return std::unexpected(take_error(lib, error));
        }
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = lib.value_get(value, &length);
        std::string secret(bytes ? bytes : "", bytes ? length : 0);
        lib.value_unref(value);
        if (!is_valid_utf8(secret)) return std::unexpected(Cause("the stored secret is not valid UTF-8"));
        return std::optional<std::string>(std::move(secret));
    }

    Step<void> set_secret(std::string_view service, std::string_view account, std::string_view secret) override {
        const SecretLib& lib = *secret_lib();
        if (secret.find('\0') != std::string_view::npos) return std::unexpected(Cause("the secret holds a NUL character"));
        std::string s(service), a(account), value(secret);
        std::string label = s + " (" + a + ")";
        GError* error = nullptr;
        // Storing under the same attributes replaces the existing item, so
        // the old secret stays until the new one is safely stored.
        gboolean ok = lib.password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                              &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error || !ok) return std::unexpected(take_error(lib, error));
        return {};
    }

    Step<bool> delete_secret(std::string_view service, std::string_view account) override {
        const SecretLib& lib = *secret_lib();
        std::string s(service), a(account);
        GError* error = nullptr;
        gboolean removed =
            lib.password_clear_sync(&kSchema, nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) return std::unexpected(take_error(lib, error));
        return removed != FALSE;
    }
};

}  // namespace

Keychain& system_keychain() {
    static SecretServiceKeychain keychain;
    return keychain;
}

}  // namespace lmr::config
