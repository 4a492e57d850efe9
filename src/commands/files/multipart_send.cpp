#include "commands/files/multipart_send.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/files/stdin_snapshot.hpp"
#include "platform/unique_fd.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::files {

namespace {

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

}  // namespace

Result<MultipartUpload> create_multipart_upload(const public_api::PublicApiContext& context, std::string file_name,
                                                std::string content_type, std::uint64_t part_size,
                                                std::uint64_t parts) {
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
                                  const std::filesystem::path& temp_dir,
                                  const std::function<void(std::uint64_t)>& on_part) {
    // Parts reach their files through one block of at most this much, so that
    // only the request itself holds a whole part.
    constexpr std::uint64_t kCopyBlock = 1 << 20;
    struct stat st {};
    std::uint64_t size = ::fstat(source, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : upload.part_size;
    std::vector<char> block(static_cast<std::size_t>(std::min({kCopyBlock, upload.part_size, size})));
    for (std::uint64_t number = 1; number <= upload.parts; ++number) {
        auto part = wrap_io(create_private_temp_file(temp_dir), "Failed to create a temporary multipart chunk");
        if (!part) return std::unexpected(std::move(part.error()));
        const std::uint64_t start = (number - 1) * upload.part_size;
        std::uint64_t copied = 0;
        while (copied < upload.part_size && !block.empty()) {
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), upload.part_size - copied));
            auto count = read_at(source, block.data(), want, start + copied);
            if (!count) return fail(CliError::io("Failed to read " + source_path.string(), std::move(count.error())));
            if (*count == 0) break;
            if (auto written = platform::write_all(part->fd(), std::string_view(block.data(), *count)); !written)
                return fail(CliError::io("Failed to write " + part->path().string(), std::move(written.error())));
            copied += *count;
        }
        auto sent = public_api::execute_public_api_request(context, {.method = "POST",
                                                                     .path = upload.base_path + "/send",
                                                                     .body = nlohmann::json{{"part_number", number}},
                                                                     .upload_path = part->path(),
                                                                     .upload_file_name = upload.file_name,
                                                                     .upload_content_type = upload.content_type});
        if (!sent) return std::unexpected(std::move(sent.error()));
        if (on_part) on_part(copied);
    }
    return {};
}

}  // namespace lmr::commands::files
