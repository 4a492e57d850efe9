#include "public_api/executor.hpp"

#include <algorithm>
#include <cerrno>

#include "api/verbose_log.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "output/content_type.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "public_api/replies.hpp"
#include "public_api/request_url.hpp"

namespace lmr::public_api {

namespace {

void add_fields(NameValues& fields, const std::string& name, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string: fields.emplace_back(name, value.get<std::string>()); break;
        case nlohmann::json::value_t::boolean: fields.emplace_back(name, value.get<bool>() ? "true" : "false"); break;
        case nlohmann::json::value_t::null: fields.emplace_back(name, "null"); break;
        case nlohmann::json::value_t::array:
            for (std::size_t i = 0; i < value.size(); ++i) add_fields(fields, name + "[" + std::to_string(i) + "]", value[i]);
            break;
        case nlohmann::json::value_t::object:
            for (const auto& [key, member] : value.items()) add_fields(fields, name + "[" + key + "]", member);
            break;
        default: fields.emplace_back(name, output::compact_json_value_text(value).value_or("")); break;
    }
}

// The file name the upload is sent under: the path's last component when it
// names a file ("." and trailing slashes aside) and is valid UTF-8.
std::optional<std::string> upload_name_of(const std::filesystem::path& path) {
    std::optional<std::string> last;
    for (const auto& part : path) {
        std::string text = part.string();
        if (text.empty() || text == ".") continue;
        last = text;
    }
    if (!last || *last == ".." || *last == "/" || !is_valid_utf8(*last)) return std::nullopt;
    return last;
}

// "type/subtype", then any "; name=value" parameters.
std::optional<std::string> mime_type_problem(std::string_view type) {
    // The type is written into the part's head as it is: no line break may
    // end that line, anywhere in its parameters either.
    if (!api::is_header_value(type)) return "invalid media type: control character";
    std::string_view essence = type.substr(0, type.find(';'));
    essence = trim_whitespace(essence);
    std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos) return "invalid media type: no slash";
    if (!is_http_token(essence.substr(0, slash)) || !is_http_token(essence.substr(slash + 1))) return "invalid media type: invalid token";
    return std::nullopt;
}

// The form's type is the last content type the caller gives. One that does
// not read as HTTP reads a content type is refused before the file is read,
// naming the header as it was given; one with a control is left to the
// build, which refuses every such header alike.
Result<void> check_form_content_type(const NameValues& headers) {
    const std::pair<std::string, std::string>* named = nullptr;
    for (const auto& header : headers) {
        if (ascii_lower(header.first) == "content-type") named = &header;
    }
    if (!named || !api::is_header_value(named->second)) return {};
    if (auto problem = api::form_content_type_problem(named->second)) {
        return fail(CliError::api_message("Failed to infer a multipart content type from " +
                                          output::in_backticks(named->first + ":" + named->second) + ": " + *problem));
    }
    return {};
}

}  // namespace

Result<void> check_upload_content_type(std::string_view content_type, std::string_view shown_as) {
    if (auto problem = mime_type_problem(content_type)) {
        return fail(CliError::api_message("Failed to infer a multipart content type for " + std::string(shown_as) + ": " + *problem));
    }
    return {};
}

Result<NameValues> build_multipart_fields(const std::optional<nlohmann::json>& body) {
    NameValues fields;
    if (!body) return fields;
    if (!body->is_object()) {
        return fail(CliError::api("Multipart uploads require a top-level JSON object body.",
                                  "Pass fields such as `{\"part_number\":\"1\"}` on stdin, or use inline inputs like `part_number=1`."));
    }
    for (const auto& [key, member] : body->items()) add_fields(fields, key, member);
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return fields;
}

Result<api::Response> execute_public_api_request(const PublicApiContext& context, PublicApiRequest request) {
    auto url = build_request_url(context.base_url, request.path, request.query, request.keep_trailing_slash);
    if (!url) return fail(CliError::api_message("Failed to construct the public API request URL: " + url.error()));

    api::Request http(request.method, *url);
    if (request.repeatable) http.repeatable();
    // A header the caller gives stands in for the default of the same name;
    // every header the caller gives goes out, repeated names with all their
    // values, in order.
    auto given = [&](std::string_view name) {
        return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& h) { return ascii_lower(h.first) == name; });
    };
    // An upload's form type is judged before the headers are handed on, and
    // reported after the form's fields, before the file is read.
    const Result<void> form_type = request.upload_path ? check_form_content_type(request.headers) : Result<void>{};
    if (!given("authorization")) http.header("Authorization", "Bearer " + context.token);
    if (!given("lumora-version")) http.header("Lumora-Version", context.lumora_version);
    for (auto& [name, value] : request.headers) http.header(name, std::move(value));

    // A request without a body (HEAD) reads no upload file and writes no
    // body: nothing of either would go out.
    const bool sends_body = http.sends_body();
    if (request.upload_path && sends_body) {
        const std::filesystem::path& path = *request.upload_path;
        auto built = build_multipart_fields(request.body);
        if (!built) return std::unexpected(std::move(built.error()));
        if (!form_type) return std::unexpected(form_type.error());
        // The form parts only borrow the upload's bytes and fields; the
        // request keeps them for as long as the reply is read, since a
        // service may answer before the upload is all sent.
        struct Upload {
            NameValues fields;
            std::string file_bytes;
        };
        auto upload = std::make_shared<Upload>();
        upload->fields = std::move(*built);
        if (!request.upload_range) {
            auto read = platform::read_input_file(path, platform::kUploadLimit);
            if (!read) return fail(CliError::io("Failed to open " + output::shown_path(path), std::move(read.error())));
            upload->file_bytes = std::move(*read);
        }
        const NameValues& fields = upload->fields;
        const std::string& file_bytes = upload->file_bytes;

        std::optional<std::string> file_name = request.upload_file_name;
        if (!file_name) file_name = upload_name_of(path).value_or("upload.bin");
        std::string content_type;
        if (request.upload_content_type) {
            content_type = *request.upload_content_type;
        } else {
            std::optional<std::string_view> found;
            if (auto name = upload_name_of(path)) {
                std::string extension = std::filesystem::path(*name).extension().string();
                if (extension.size() > 1) found = output::type_for_extension(extension.substr(1));
            }
            content_type = std::string(found.value_or("application/octet-stream"));
        }
        auto checked = check_upload_content_type(content_type, output::shown_path(path));
        if (!checked) return std::unexpected(std::move(checked.error()));
        std::vector<api::FormPart> parts;
        parts.push_back(api::FormPart{"file", file_bytes, std::move(file_name), std::move(content_type), request.upload_range});
        for (const auto& [name, value] : fields) parts.push_back(api::FormPart{name, value, std::nullopt, std::nullopt});
        http.form(std::move(parts));
        http.keep(std::move(upload));
    } else if (request.body && sends_body) {
        http.json(output::compact_json_value_text(*request.body));
    }

    if (auto checked = context.client.check(http); !checked) {
        return fail(CliError::http("Failed to build public API request", std::nullopt, std::move(checked.error().cause)));
    }
    if (context.verbose) {
        api::log_request(context.console, http.method(), http.url(), http.headers(), context.unsafe_verbose);
        if (request.body && sends_body) api::log_json_body(context.console, *request.body, ">");
    }
    auto reply = context.client.send(std::move(http));
    if (!reply) {
        return fail(CliError::http("Failed to execute public API request", std::move(reply.error().hint), std::move(reply.error().cause)));
    }
    if (context.verbose) api::log_response(context.console, reply->status(), reply->headers(), context.unsafe_verbose);
    return map_public_api_error(context.console, std::move(*reply), "Public API request failed", context.verbose);
}

}  // namespace lmr::public_api
