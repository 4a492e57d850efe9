// Uploads of deploy artifacts to the targets the service names: an HTML form
// post to a storage URL, not a call of the service's API (no token, no
// status check, not logged).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {

// Posts the target's form fields, then `bytes` as the file field "file"
// ("archive.tar.gz", application/gzip). The bytes are streamed from the
// caller's buffer, not copied.
Result<void> upload_source_archive(const HttpClient& http, const std::string& url,
                                   const std::map<std::string, std::string>& fields, std::string_view bytes);

// The same post with the file field's bytes read from `file` as they are
// sent, so that an archive of any size takes no more memory than a buffer.
Result<void> upload_source_archive(const HttpClient& http, const std::string& url,
                                   const std::map<std::string, std::string>& fields, FileRange file);

}  // namespace lmr::api
