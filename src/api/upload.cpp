/*
 * Posts a source archive as an HTML form and reports whether the storage side accepted it. Both
 * public functions build only the file part, from memory or from a file range, and share post_form
 * for the rest.
 */
#include "api/upload.hpp"

#include "api/status_check.hpp"

namespace lmr::api {

namespace {

Result<void> post_form(const HttpClient& http, const std::string& url, const std::map<std::string, std::string>& fields,
                       FormPart file) {
    // The form is sent before this returns, so `fields` and the archive's bytes need to live only
    // as long as the call.
    std::vector<FormPart> parts;
    parts.reserve(fields.size() + 1);
    for (const auto& [name, value] : fields) parts.push_back(FormPart{name, value, std::nullopt, std::nullopt});
    parts.push_back(std::move(file));
    Request request("POST", url);
    request.form(std::move(parts));
    auto reply = http.send(std::move(request));
    if (!reply) return fail(CliError::http("Failed to upload source archive", std::nullopt, reply.error().cause));
    // Here a reply did arrive, so the error is made from it rather than from a transport cause.
    if (!reply->success()) return fail(plain_status_error("Failed to upload source archive: ", *reply));
    return {};
}

}  // namespace

Result<void> upload_source_archive(const HttpClient& http, const std::string& url,
                                   const std::map<std::string, std::string>& fields, std::string_view bytes) {
    return post_form(http, url, fields, FormPart{"file", bytes, "archive.tar.gz", "application/gzip"});
}

Result<void> upload_source_archive(const HttpClient& http, const std::string& url,
                                   const std::map<std::string, std::string>& fields, FileRange file) {
    return post_form(http, url, fields, FormPart{"file", {}, "archive.tar.gz", "application/gzip", file});
}

}  // namespace lmr::api
