/*
 * Loads libcurl at run time and hands out a table of pointers to its functions. The first call of
 * lib() runs load(), which opens the library, binds each name and then runs curl's global
 * initialisation. The outcome is kept either way: after a failure, later calls get the same Cause
 * and nothing is tried again.
 */
#include "api/curl_lib.hpp"

#include <mutex>

#include "platform/dynlib.hpp"

namespace lmr::api::curl {

namespace {

// A loader error as a cause: its message ("Failed to load libcurl"), then
// the loader's own reason.
Cause as_cause(const CliError& error) {
    Cause cause(error.message());
    if (!error.cause().empty()) cause = std::move(cause).caused_by(error.cause());
    return cause;
}

Step<const Lib*> load() {
    auto dl = platform::DynLib::open("libcurl", {"libcurl.so.4"});
    if (!dl) return std::unexpected(as_cause(dl.error()));

    // Static because the pointer returned is used long after load() has ended.
    static Lib lib{};
    Result<void> bound;
    auto bind = [&](auto*& out, const char* name) {
        // Once a name fails to bind, the later ones are skipped, so the error reported is the
        // first.
        if (bound) bound = dl->bind(out, name);
    };
    bind(lib.global_init, "curl_global_init");
    bind(lib.easy_strerror, "curl_easy_strerror");
    bind(lib.easy_init, "curl_easy_init");
    bind(lib.easy_cleanup, "curl_easy_cleanup");
    bind(lib.easy_getinfo, "curl_easy_getinfo");
    bind(lib.easy_pause, "curl_easy_pause");
    bind(lib.easy_setopt, "curl_easy_setopt");
    bind(lib.slist_append, "curl_slist_append");
    bind(lib.slist_free_all, "curl_slist_free_all");
    bind(lib.multi_init, "curl_multi_init");
    bind(lib.multi_add_handle, "curl_multi_add_handle");
    bind(lib.multi_remove_handle, "curl_multi_remove_handle");
    bind(lib.multi_perform, "curl_multi_perform");
    bind(lib.multi_poll, "curl_multi_poll");
    bind(lib.multi_info_read, "curl_multi_info_read");
    bind(lib.multi_strerror, "curl_multi_strerror");
    bind(lib.multi_setopt, "curl_multi_setopt");
    bind(lib.share_init, "curl_share_init");
    bind(lib.share_setopt, "curl_share_setopt");
    bind(lib.share_cleanup, "curl_share_cleanup");
    bind(lib.url, "curl_url");
    bind(lib.url_set, "curl_url_set");
    bind(lib.url_get, "curl_url_get");
    bind(lib.url_cleanup, "curl_url_cleanup");
    bind(lib.url_strerror, "curl_url_strerror");
    bind(lib.free, "curl_free");
    // Must come before the first call through the table, whose pointers may be unset after a
    // failure.
    if (!bound) return std::unexpected(as_cause(bound.error()));

    CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        return std::unexpected(Cause("Failed to initialise libcurl").caused_by(Cause(lib.easy_strerror(rc))));
    }
    return &lib;
}

}  // namespace

Step<const Lib*> lib() {
    static std::once_flag once;
    // A placeholder that no caller sees: call_once makes concurrent first callers wait until
    // load() has replaced it.
    static Step<const Lib*> loaded = std::unexpected(Cause());
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace lmr::api::curl
