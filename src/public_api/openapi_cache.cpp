/*
 * Loads the OpenAPI document from a cache file or from the documentation host. load_openapi_spec
 * works out the base URL once and uses it both to name the cache file and to fetch, so copies from
 * different hosts stay apart. It tries a fresh cache, then the host, then a cache of whatever age,
 * and marks only that last result as stale. Cache trouble does not fail a load: an unreadable copy
 * counts as absent, and a failed write is ignored.
 */
#include "public_api/openapi_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "config/dirs.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "public_api/docs_base.hpp"
#include "public_api/replies.hpp"
#include "records/record.hpp"

namespace lmr::public_api {

namespace {

// Seconds from the file's modification to now; none for a time in the
// future or a file that cannot be examined.
struct Age {
    // False when stat failed. True with no seconds means a modification time in the future, which
    // read_fresh_openapi_cache treats as fresh.
    bool examined = false;
    std::optional<long long> seconds;
};

Age file_age(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    using namespace std::chrono;
    auto modified = system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                                    nanoseconds(st.st_mtim.tv_nsec)));
    auto now = system_clock::now();
    if (modified > now) return {true, std::nullopt};
    // The cast drops fractions, so an age of 3599.9 seconds counts as 3599.
    return {true, duration_cast<seconds>(now - modified).count()};
}

}  // namespace

std::optional<std::filesystem::path> openapi_cache_path(const EnvVars& env, std::string_view docs_base_url) {
    auto dir = config::resolve_cache_dir(env);
    if (!dir) return std::nullopt;
    std::string message(docs_base_url);
    message.push_back('\xff');
    // The hash uses a fixed zero key, so every run finds the same file for the same URL. Changing
    // the key, the trailing byte or the 16-digit zero-padded format would leave existing cache
    // files unused.
    return *dir / "public-api" / fmt::format("openapi-{:016x}.json", siphash13(0, 0, message));
}

std::optional<nlohmann::json> read_fresh_openapi_cache(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    Age age = file_age(*path);
    if (!age.examined) return std::nullopt;
    // An age of 3599 seconds is still fresh, 3600 is not.
    if (age.seconds && *age.seconds >= kOpenApiFreshSeconds) return std::nullopt;
    auto cached = read_openapi_cache(*path);
    // A read or parse error is dropped here, so a damaged cache leads to a live fetch instead of a
    // failure.
    if (!cached) return std::nullopt;
    return std::move(*cached);
}

Result<std::optional<nlohmann::json>> read_openapi_cache(const std::filesystem::path& path) {
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    // No file, or a plain file where a directory was expected, means no cache. Other errors go on
    // to the read below.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return std::optional<nlohmann::json>{};
    auto bytes = platform::read_file_if_exists(path);
    // Invalid UTF-8 is turned into a read error, so it is reported as an I/O failure and not as a
    // JSON one.
    if (bytes && *bytes && !is_valid_utf8(**bytes)) bytes = std::unexpected(Cause("stream did not contain valid UTF-8"));
    if (!bytes) return fail(CliError::io("Failed to read " + output::shown_path(path), std::move(bytes.error())));
    if (!*bytes) return std::optional<nlohmann::json>{};
    auto document = records::read_value(**bytes);
    if (!document) return fail(CliError::json("Failed to parse " + output::shown_path(path), Cause(document.error().message)));
    return std::optional<nlohmann::json>(std::move(*document));
}

void write_openapi_cache(const std::optional<std::filesystem::path>& path, const nlohmann::json& document) {
    if (!path) return;
    if (!platform::make_private_dirs(path->parent_path())) return;
    auto text = output::compact_json_value_text(document);
    if (!text) return;
    (void)platform::write_file_atomic(*path, *text);
}

Result<LoadedSpec> load_openapi_spec(const EnvVars& env, const api::HttpClient& client) {
    const std::string base = resolve_docs_base_url(env);
    const auto path = openapi_cache_path(env, base);
    if (auto fresh = read_fresh_openapi_cache(path)) return LoadedSpec{std::move(*fresh), false};

    // Fetching and parsing share one result, so a reply that is not valid JSON falls back to the
    // old cache just as a failed request does.
    auto live = [&]() -> Result<nlohmann::json> {
        auto text = fetch_text(client, join_url_path(base, "openapi.json"), "Failed to fetch OpenAPI spec");
        if (!text) return std::unexpected(std::move(text.error()));
        auto document = records::read_value(*text);
        if (!document) return fail(CliError::json("Failed to parse OpenAPI spec", Cause(document.error().message)));
        return std::move(*document);
    }();
    if (live) {
        // Must come before the return, which moves the document away.
        write_openapi_cache(path, *live);
        return LoadedSpec{std::move(*live), false};
    }
    if (path) {
        // If the old copy cannot be read either, its error is dropped and the caller gets the live
        // failure.
        if (auto cached = read_openapi_cache(*path); cached && *cached) return LoadedSpec{std::move(**cached), true};
    }
    return std::unexpected(std::move(live.error()));
}

}  // namespace lmr::public_api
