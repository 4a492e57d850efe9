// `lmr files create`: an import by address in one request, or standard input
// spooled to disk and sent as a multipart upload, one part at a time, each
// straight from the spool.
#include <nlohmann/json.hpp>

#include "commands/files/files.hpp"
#include "commands/files/multipart_plan.hpp"
#include "commands/files/multipart_send.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "commands/files/upload_output.hpp"
#include "commands/files/upload_progress.hpp"
#include "output/console.hpp"
#include "output/content_type.hpp"
#include "output/upload_name.hpp"
#include "public_api/executor.hpp"
#include "public_api/replies.hpp"

namespace lmr::commands::files {

namespace {

constexpr std::string_view kCreateContext = "Failed to parse the create file upload response";

// Shared by the create request of an import and the complete request of a multipart upload; the
// latter passes no body. A failed request returns its own error, and `read_context` goes to the
// reader of the reply.
Result<records::Value> post_json(const public_api::PublicApiContext& context, std::string path,
                                 std::optional<nlohmann::json> body, std::string_view read_context) {
    auto reply = public_api::execute_public_api_request(
        context, {.method = "POST", .path = std::move(path), .body = std::move(body)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(context.console, std::move(*reply), read_context, context.verbose);
}

// Needs `external_url` to be set, which `upload_file` checks before calling. The name is settled
// before the type, because the type may be guessed from the name's extension.
Result<void> import_from_address(const public_api::PublicApiContext& context, const CreateArgs& args) {
    const std::string& url = *args.external_url;
    // The name falls from the one given, to the last segment of the URL, to one made from the
    // given content type. A URL path of `/a/cat.png` yields `cat.png`, whose extension then serves
    // for the type guess.
    std::optional<std::string> name = args.filename;
    if (!name) name = file_name_from_url(url);
    if (!name && args.content_type) name = output::default_upload_file_name(*args.content_type);
    auto type = guess_content_type_from_name(args.content_type, name);

    nlohmann::json body{{"mode", "external_url"}, {"external_url", url}};
    // A name or type that could not be found is left out of the body rather than sent as null.
    if (name) body["filename"] = *name;
    if (type) body["content_type"] = *type;
    auto record = post_json(context, "/v1/file_uploads", std::move(body), kCreateContext);
    if (!record) return std::unexpected(std::move(record.error()));
    return print_file_upload(context.console, *record, args.json, args.plain);
}

// The spool comes first, because the name, the type and the part plan may all rest on its head and
// size. It stays in this frame until the end, so its descriptor is open while the parts are sent
// and the file is removed on return, whether that is a success or an error.
Result<void> upload_from_stdin(const public_api::PublicApiContext& context, const CreateArgs& args,
                               const UploadSource& source) {
    auto spool = snapshot_stdin_upload(source.fd, source.is_terminal, source.temp_dir);
    if (!spool) return std::unexpected(std::move(spool.error()));

    std::string name;
    if (args.filename) {
        name = *args.filename;
    } else if (auto redirected =
                   source.read_link ? stdin_source_file_name(source.read_link) : stdin_source_file_name()) {
        name = *redirected;
    } else {
        // With neither a given nor a redirected name, a type is worked out from the bytes alone
        // and the name is made from that type.
        name = output::default_upload_file_name(output::resolve_content_type(std::nullopt, std::nullopt, spool->head));
    }
    std::optional<std::string_view> explicit_type;
    if (args.content_type) explicit_type = *args.content_type;
    // Resolved once more for the upload itself, now with the given type and the final name beside
    // the head.
    std::string type = output::resolve_content_type(explicit_type, std::filesystem::path(name), spool->head);

    // The check inside the snapshot covers regular files and keeps no result, so the real size is
    // planned here. Oversized input from a pipe is refused at this point, after the copy but
    // before the upload is created.
    auto part_size = plan_multipart_parts(spool->size);
    if (!part_size) return std::unexpected(std::move(part_size.error()));
    std::uint64_t parts = multipart_part_count(spool->size, *part_size);

    auto upload = create_multipart_upload(context, name, type, *part_size, parts);
    if (!upload) return std::unexpected(std::move(upload.error()));

    // Started after the upload exists, so a failed create request leaves no progress line behind.
    // It is empty under `verbose` or when the error stream is no terminal, hence the tests below.
    auto progress = start_upload_progress(context.console, spool->size, name, context.verbose);
    auto sent = send_multipart_parts(context, spool->file.fd(), spool->file.path(), *upload,
                                     [&](std::uint64_t bytes) {
                                         if (progress) progress->advance(bytes);
                                     });
    if (!sent) {
        // Ends the progress line with a line break, so that what is printed next starts on its own
        // row.
        if (progress) progress->abandon();
        return sent;
    }
    if (progress) progress->finish_and_clear();
    // Sent once the last part has gone through; the record printed is the one in this reply, not
    // the one from creation.
    auto completed =
        post_json(context, upload->base_path + "/complete", std::nullopt, "Failed to parse the complete file upload response");
    if (!completed) return std::unexpected(std::move(completed.error()));
    return print_file_upload(context.console, *completed, args.json, args.plain);
}

}  // namespace

Result<void> upload_file(const datasources::LookupInputs& inputs, const CreateArgs& args, const UploadSource& source) {
    // Each part's head carries the type given: one that cannot go there is
    // refused before any request and before standard input is read.
    if (!args.external_url && args.content_type) {
        if (auto given = output::given_content_type(*args.content_type)) {
            if (auto checked = public_api::check_upload_content_type(*given, "standard input"); !checked) return checked;
        }
    }
    // Declared before the context that is opened with it, and so destroyed after it.
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    if (args.external_url) return import_from_address(*context, args);
    return upload_from_stdin(*context, args, source);
}

}  // namespace lmr::commands::files
