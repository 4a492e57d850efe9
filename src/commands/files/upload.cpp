// `lmr files create`: an import by address in one request, or standard input
// spooled to disk and sent as a multipart upload, one part at a time.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/files/files.hpp"
#include "commands/files/multipart_plan.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "commands/files/upload_output.hpp"
#include "commands/files/upload_progress.hpp"
#include "output/console.hpp"
#include "output/content_type.hpp"
#include "output/upload_name.hpp"
#include "platform/unique_fd.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"

namespace lmr::commands::files {

namespace {

constexpr std::string_view kCreateContext = "Failed to parse the create file upload response";

Result<nlohmann::json> post_json(const public_api::PublicApiContext& context, std::string path,
                                 std::optional<nlohmann::json> body, std::string_view read_context) {
    auto reply = public_api::execute_public_api_request(
        context, {.method = "POST", .path = std::move(path), .body = std::move(body)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_response(context.console, std::move(*reply), read_context, context.verbose);
}

Result<void> import_from_address(const public_api::PublicApiContext& context, const CreateArgs& args) {
    const std::string& url = *args.external_url;
    std::optional<std::string> name = args.filename;
    if (!name) name = file_name_from_url(url);
    if (!name && args.content_type) name = output::default_upload_file_name(*args.content_type);
    auto type = guess_content_type_from_name(args.content_type, name);

    nlohmann::json body{{"mode", "external_url"}, {"external_url", url}};
    if (name) body["filename"] = *name;
    if (type) body["content_type"] = *type;
    auto record = post_json(context, "/v1/file_uploads", std::move(body), kCreateContext);
    if (!record) return std::unexpected(std::move(record.error()));
    return print_file_upload(context.console, *record, args.json, args.plain);
}

// Up to `size` bytes from `offset`; fewer only at the end of the file.
Step<std::size_t> read_at(int fd, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

struct PartUpload {
    std::string send_path;
    std::string file_name;
    std::string content_type;
    std::uint64_t part_size = 0;
    std::uint64_t parts = 0;
};

// Parts reach their files through this much memory, so that only the
// request itself holds a whole part.
constexpr std::size_t kCopyBlock = 1 << 20;

// Copies part `number` of the spool into `part`: every part but the last
// holds the plan's part size. The bytes copied.
Result<std::uint64_t> fill_part_file(const StdinUpload& spool, const PartUpload& plan, std::uint64_t number,
                                     const TempUploadFile& part, std::vector<char>& block) {
    const std::uint64_t start = (number - 1) * plan.part_size;
    const std::uint64_t size = start < spool.size ? std::min(plan.part_size, spool.size - start) : 0;
    std::uint64_t copied = 0;
    while (copied < size) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - copied));
        auto count = read_at(spool.file.fd(), block.data(), want, start + copied);
        if (!count) return fail(CliError::io("Failed to read " + spool.file.path().string(), std::move(count.error())));
        if (*count == 0) break;
        if (auto written = platform::write_all(part.fd(), std::string_view(block.data(), *count)); !written)
            return fail(CliError::io("Failed to write " + part.path().string(), std::move(written.error())));
        copied += *count;
    }
    return copied;
}

// Every part in order, each through its own private file, removed after its
// request; the bar is advanced after each part and left standing on failure.
Result<void> send_parts(const public_api::PublicApiContext& context, const StdinUpload& spool, const PartUpload& plan,
                        const std::filesystem::path& temp_dir, std::optional<UploadProgress>& progress) {
    std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, spool.size)));
    for (std::uint64_t number = 1; number <= plan.parts; ++number) {
        auto part = wrap_io(create_private_temp_file(temp_dir), "Failed to create a temporary multipart chunk");
        if (!part) return std::unexpected(std::move(part.error()));
        auto count = fill_part_file(spool, plan, number, *part, block);
        if (!count) return std::unexpected(std::move(count.error()));
        auto sent = public_api::execute_public_api_request(context, {.method = "POST",
                                                                     .path = plan.send_path,
                                                                     .body = nlohmann::json{{"part_number", number}},
                                                                     .upload_path = part->path(),
                                                                     .upload_file_name = plan.file_name,
                                                                     .upload_content_type = plan.content_type});
        if (!sent) return std::unexpected(std::move(sent.error()));
        if (progress) progress->advance(*count);
    }
    return {};
}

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
        name = output::default_upload_file_name(output::resolve_content_type(std::nullopt, std::nullopt, spool->head));
    }
    std::optional<std::string_view> explicit_type;
    if (args.content_type) explicit_type = *args.content_type;
    std::string type = output::resolve_content_type(explicit_type, std::filesystem::path(name), spool->head);

    auto part_size = plan_multipart_parts(spool->size);
    if (!part_size) return std::unexpected(std::move(part_size.error()));
    std::uint64_t parts = multipart_part_count(spool->size, *part_size);

    auto created = post_json(
        context, "/v1/file_uploads",
        nlohmann::json{{"mode", "multi_part"}, {"filename", name}, {"content_type", type}, {"number_of_parts", parts}},
        kCreateContext);
    if (!created) return std::unexpected(std::move(created.error()));
    const nlohmann::json* id = created->is_object() && created->contains("id") ? &(*created)["id"] : nullptr;
    if (!id || !id->is_string())
        return fail(CliError::api_message("Create file upload response did not include an `id`."));
    // The service's ID goes into the path as one segment whatever it holds.
    auto segment = public_api::encode_path_segment(id->get_ref<const std::string&>(), "file upload ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    const std::string base = "/v1/file_uploads/" + *segment;

    auto progress = start_upload_progress(context.console, spool->size, name, context.verbose);
    PartUpload plan{base + "/send", name, type, *part_size, parts};
    if (auto sent = send_parts(context, *spool, plan, source.temp_dir, progress); !sent) {
        if (progress) progress->abandon();
        return sent;
    }
    if (progress) progress->finish_and_clear();
    auto completed =
        post_json(context, base + "/complete", std::nullopt, "Failed to parse the complete file upload response");
    if (!completed) return std::unexpected(std::move(completed.error()));
    return print_file_upload(context.console, *completed, args.json, args.plain);
}

}  // namespace

Result<void> upload_file(const datasources::LookupInputs& inputs, const CreateArgs& args, const UploadSource& source) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    if (args.external_url) return import_from_address(*context, args);
    return upload_from_stdin(*context, args, source);
}

}  // namespace lmr::commands::files
