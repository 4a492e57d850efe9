// libcurl, opened on the first request. The program is not linked against it:
// a command that never talks to the network never maps it or its thirty
// dependencies. Only src/api includes this header; the rest of the program
// sends requests through api::HttpClient.
#pragma once

#include <curl/curl.h>

#include "error/cli_error.hpp"

namespace lmr::api::curl {

// The functions the HTTP layer uses, resolved once.
struct Lib {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_strerror) url_strerror;
    decltype(&::curl_free) free;

    // curl_easy_setopt is variadic: each wrapper passes the one argument type
    // the option expects (long, pointer, curl_off_t), never an int.
    CURLcode set(CURL* h, CURLoption opt, long value) const { return easy_setopt(h, opt, value); }
    CURLcode set(CURL* h, CURLoption opt, const char* value) const { return easy_setopt(h, opt, value); }
    CURLcode set(CURL* h, CURLoption opt, void* value) const { return easy_setopt(h, opt, value); }
    CURLcode set_off(CURL* h, CURLoption opt, curl_off_t value) const { return easy_setopt(h, opt, value); }
    template <class R, class... A>
    CURLcode set_fn(CURL* h, CURLoption opt, R (*fn)(A...)) const { return easy_setopt(h, opt, fn); }

    decltype(&::curl_easy_setopt) easy_setopt;
};

// The loaded and initialised library. The first call opens "libcurl.so.4"
// and runs curl_global_init; a failure is kept and returned to every later
// call. The cause names the library and what went wrong.
Step<const Lib*> lib();

}  // namespace lmr::api::curl
