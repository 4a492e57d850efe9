// The service side of a multi-part file upload, shared by `files create` and
// the skills commands: the upload is created with its part count, then each
// part is sent straight from its place in the source file, one at a time and
// in order; no part is copied or held in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "error/cli_error.hpp"
#include "public_api/context.hpp"

namespace lmr::commands::files {

struct MultipartUpload {
    // The upload's ID as the service gave it.
    std::string id;
    // "/v1/file_uploads/<id>": the created upload, its ID encoded as one segment.
    std::string base_path;
    std::string file_name;
    std::string content_type;
    std::uint64_t part_size = 0;
    std::uint64_t parts = 0;
};

// POST /v1/file_uploads in multi-part mode; fails when the reply holds no
// text `id`. The returned plan's part size and count are those given.
Result<MultipartUpload> create_multipart_upload(const public_api::PublicApiContext& context, std::string file_name,
                                                std::string content_type, std::uint64_t part_size, std::uint64_t parts);

// Sends every part of `source` (the open file `source_path`, which names it
// in messages), each read from its planned offset as its request goes out;
// the last part holds what is left. `on_part` is told the size of each part
// sent.
Result<void> send_multipart_parts(const public_api::PublicApiContext& context, int source,
                                  const std::filesystem::path& source_path, const MultipartUpload& upload,
                                  const std::function<void(std::uint64_t)>& on_part = {});

}  // namespace lmr::commands::files
