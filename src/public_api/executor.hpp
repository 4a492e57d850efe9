// The one road of every public-API call (`/v1/…`): the URL from the base URL,
// the path and the query pairs; the token, the Lumora-Version header and the
// caller's headers; a JSON body or a multipart upload; the verbose log; one
// send; and the status check. A 2xx reply comes back with its body unread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "public_api/context.hpp"

namespace lmr::public_api {

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct PublicApiRequest {
    // Any method token; the body is sent whatever the method, but for HEAD,
    // which carries none: neither its JSON body nor its upload file is read.
    std::string method{};
    // As the caller has it ("v1/pages", "/v1/pages/…"); normalised here.
    std::string path{};
    NameValues query{};
    // All sent, in order, a name given twice with both values; a name given
    // here (Authorization, Lumora-Version) goes out without its default.
    NameValues headers{};
    // The JSON body; with an upload, the source of the form's text fields.
    std::optional<nlohmann::json> body{};
    // A file sent as the multipart part "file": read whole before sending,
    // or, with `upload_range`, only that range of it, read as the request
    // goes out (the path then only names the file).
    std::optional<std::filesystem::path> upload_path{};
    std::optional<api::FileRange> upload_range{};
    std::optional<std::string> upload_file_name{};
    std::optional<std::string> upload_content_type{};
    // A path that ends in "/" keeps it (an empty last segment names a
    // resource); otherwise trailing slashes are dropped.
    bool keep_trailing_slash = false;
    // A request that changes nothing though its method may (a query sent
    // with POST): it may take a kept-alive connection. Every other request
    // but GET and HEAD goes out on a new one, so that it is never sent twice.
    bool repeatable = false;
};

// Sends the request once. Errors raised after the reply arrived carry its
// status (an Api error) or are Auth errors; nothing is sent when an error is
// raised before the sending step.
Result<api::Response> execute_public_api_request(const PublicApiContext& context, PublicApiRequest request);

// Whether an upload's content type can go into its part's head: a
// "type/subtype" of tokens, then any parameters, and no control anywhere.
// Otherwise the Api error "Failed to infer a multipart content type for "
// + `shown_as` + ": " + the problem, where `shown_as` names the upload as
// the user gave it (a path as typed, "standard input"). The executor judges
// each upload by it before sending; a command that knows the type sooner
// (`files create`, from its option) judges it before its first request.
Result<void> check_upload_content_type(std::string_view content_type, std::string_view shown_as);

// The text fields of a multipart upload from a JSON object body: nested
// members and elements named "a[k]" and "list[0]", sorted by name.
Result<NameValues> build_multipart_fields(const std::optional<nlohmann::json>& body);

}  // namespace lmr::public_api
