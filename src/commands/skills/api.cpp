// The requests of the skills commands and the file moves around them.
#include "commands/skills/api.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.hpp"
#include "output/visible_controls.hpp"
#include "platform/unique_fd.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Shared by the GET, POST and PATCH helpers. A request that fails returns its own error unchanged;
// `read_context` is used only once a reply has arrived and is being read.
Result<records::Value> request_json(const PublicApiContext& api, std::string method, std::string path, std::optional<json> body,
                          std::string_view read_context) {
    auto reply =
        send_skill_request(api, {.method = std::move(method), .path = std::move(path), .body = std::move(body)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(api.console, std::move(*reply), read_context, api.verbose);
}

// A 404 from the service keeps its message and status and gets `hint`.
Result<records::Value> with_not_found_hint(Result<records::Value> read, const std::string& hint) {
    // Both the kind and the status must match: any other failure, and every success, passes
    // through untouched, so the hint never appears beside an unrelated error.
    if (!read && read.error().kind() == CliError::Kind::Api && read.error().status() == 404) {
        return fail(std::move(read.error()).with_hint(hint));
    }
    return read;
}

bool is_web_link(std::string_view url) {
    std::string lower = ascii_lower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

Result<api::Response> send_skill_request(const PublicApiContext& api, public_api::PublicApiRequest request) {
    return public_api::execute_public_api_request(api, std::move(request));
}

Result<records::Value> skill_api_get(const PublicApiContext& api, std::string path, std::string_view read_context) {
    return request_json(api, "GET", std::move(path), std::nullopt, read_context);
}

Result<records::Value> skill_api_post(const PublicApiContext& api, std::string path, json body, std::string_view read_context) {
    return request_json(api, "POST", std::move(path), std::move(body), read_context);
}

Result<records::Value> skill_api_patch(const PublicApiContext& api, std::string path, json body, std::string_view read_context) {
    return request_json(api, "PATCH", std::move(path), std::move(body), read_context);
}

Result<records::Value> get_skill_page(const PublicApiContext& api, std::string_view page_id) {
    // Encoding comes first, so an ID that cannot become a path segment fails here and no request
    // is sent. The hint below shows the ID as it was given, not its encoded form.
    auto segment = public_api::encode_path_segment(page_id, "page ID");
    if (!segment) return fail(std::move(segment.error()));
    return with_not_found_hint(skill_api_get(api, "/v1/pages/" + *segment, "Failed to parse the page response"),
                               "Could not find page " + output::in_backticks(page_id) +
                                   ". Check the page ID or URL, and confirm the "
                                   "page is shared with this integration.");
}

Result<records::Value> get_skill_data_source(const PublicApiContext& api, std::string_view data_source_id) {
    // The ID may come from the service (a page's parent): one path segment
    // whatever it holds.
    auto segment = public_api::encode_path_segment(data_source_id, "data source ID");
    if (!segment) return fail(std::move(segment.error()));
    return with_not_found_hint(
        skill_api_get(api, "/v1/data_sources/" + *segment, "Failed to parse the data source response"),
        "Could not find data source `" + std::string(data_source_id) +
            "`. Check the database ID or URL, and confirm it is shared with this "
            "integration.");
}

// The steps run from cheapest to most lasting: check the link, send, check the status, and only
// then open `dest`. A refused link or an error reply therefore leaves an existing file untouched.
// Once the file is open it has been truncated, and a later failure returns without removing what
// was written.
Result<void> download_attachment(const PublicApiContext& api, const std::string& url, const fs::path& dest,
                                 std::uint64_t limit) {
    const std::string target = dest.string();
    if (!is_web_link(url)) {
        return fail(CliError::http("Failed to download " + target, std::nullopt,
                                   Cause("only http and https links are downloaded")));
    }
    // Goes straight to the HTTP client instead of through `send_skill_request`, because this link
    // is not a public API path and must not carry the API's headers.
    auto reply = api.client.send(api::Request("GET", url).reply_limit(limit));
    if (!reply)
        return fail(CliError::http("Failed to download " + target, std::nullopt, std::move(reply.error().cause)));
    // Tested before the file is opened, so the body of an error reply is never saved as if it were
    // the attachment.
    if (!reply->success()) {
        return fail(
            CliError::api_status("Failed to download " + target + " (HTTP " + std::to_string(reply->status()) + ").",
                                 std::nullopt, reply->status()));
    }
    // Never through a link planted at the destination.
    platform::UniqueFd file(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    // With O_NOFOLLOW a link as the last component of `dest` makes the open fail, and it is
    // reported here as a write failure.
    if (file.get() < 0) return fail(CliError::io("Failed to write " + target, Cause::from_errno(errno)));
    // Keeps the cause of a failed disk write apart from the result of `stream`, which would
    // otherwise be the only error to look at for both a full disk and a broken connection.
    std::optional<Cause> write_failure;
    auto streamed = reply->stream(
        [&](std::string_view chunk) -> Step<void> {
            auto written = platform::write_all(file.get(), chunk);
            if (!written) write_failure = written.error();
            return written;
        },
        limit);
    // Must come before the check of `streamed`: the callback also returns its error to `stream`,
    // so testing that first could report a disk failure as a failed download.
    if (write_failure) return fail(CliError::io("Failed to write " + target, std::move(*write_failure)));
    if (!streamed) return fail(CliError::http_body("Failed to read the download for " + target, std::move(streamed.error().cause)));
    // Closed by hand because some file systems report a failed write only at close; leaving it to
    // the destructor would turn that into a success.
    if (file.close() != 0) return fail(CliError::io("Failed to write " + target, Cause::from_errno(errno)));
    return {};
}

}  // namespace lmr::commands::skills
