/*
 * Turns a part plan into requests: one call registers the upload and builds its path from the ID
 * in the reply, a second posts the parts to that path in ascending order. The `MultipartUpload`
 * returned by the first carries the part size and count to the second, so the number of parts sent
 * matches the number announced. The first failing request ends the work. Neither function
 * completes or cancels the upload; completing it is left to the caller.
 */
#include "commands/files/multipart_send.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::files {

Result<MultipartUpload> create_multipart_upload(const public_api::PublicApiContext& context, std::string file_name,
                                                std::string content_type, std::uint64_t part_size,
                                                std::uint64_t parts) {
    // Copies the name and type into the body, as both strings are moved into the returned upload
    // further down.
    nlohmann::json body{
        {"mode", "multi_part"}, {"filename", file_name}, {"content_type", content_type}, {"number_of_parts", parts}};
    auto reply = public_api::execute_public_api_request(
        context, {.method = "POST", .path = "/v1/file_uploads", .body = std::move(body)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto created = public_api::read_public_api_value(
        context.console, std::move(*reply), "Failed to parse the create file upload response", context.verbose);
    if (!created) return std::unexpected(std::move(created.error()));
    auto id = records::string_member(created->root(), "id");
    if (!id) return fail(CliError::api_message("Create file upload response did not include an `id`."));
    // The service's ID goes into the path as one segment whatever it holds.
    auto segment = public_api::encode_path_segment(*id, "file upload ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    return MultipartUpload{std::string(*id),
                           "/v1/file_uploads/" + *segment,
                           std::move(file_name),
                           std::move(content_type),
                           part_size,
                           parts};
}

Result<void> send_multipart_parts(const public_api::PublicApiContext& context, int source,
                                  const std::filesystem::path& source_path, const MultipartUpload& upload,
                                  const std::function<void(std::uint64_t)>& on_part) {
    // The size is taken afresh from the descriptor, so the ranges follow the file as it stands now
    // and not the size the plan was made from.
    struct stat st {};
    if (::fstat(source, &st) != 0) return fail(CliError::io("Failed to read " + source_path.string(), Cause::from_errno(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    for (std::uint64_t number = 1; number <= upload.parts; ++number) {
        // Each part is read from its place in the source as it is sent.
        const std::uint64_t start = (number - 1) * upload.part_size;
        // A file of 12 MiB in 5 MiB parts gives lengths of 5, 5 and 2 MiB. The test on `start`
        // comes first because `size - start` is unsigned and would wrap past the end; an empty
        // file planned as one part sends that part with length 0.
        const std::uint64_t length = start < size ? std::min(upload.part_size, size - start) : 0;
        auto sent = public_api::execute_public_api_request(context, {.method = "POST",
                                                                     .path = upload.base_path + "/send",
                                                                     .body = nlohmann::json{{"part_number", number}},
                                                                     .upload_path = source_path,
                                                                     .upload_range = api::FileRange{source, start, length},
                                                                     .upload_file_name = upload.file_name,
                                                                     .upload_content_type = upload.content_type});
        // Later parts are not attempted after a failure, and `on_part` is not told of the part
        // that failed.
        if (!sent) return std::unexpected(std::move(sent.error()));
        // The callback may be left out, and calling an empty `std::function` would throw.
        if (on_part) on_part(length);
    }
    return {};
}

}  // namespace lmr::commands::files
