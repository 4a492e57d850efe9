// Filling a skill page's properties: the description as one rich-text
// element, and the skill's other files as one archive uploaded in parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "commands/files/multipart_plan.hpp"
#include "commands/files/multipart_send.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "commands/skills/api.hpp"
#include "commands/skills/archive.hpp"
#include "error/report.hpp"
#include "output/content_type.hpp"
#include "output/visible_controls.hpp"
#include "platform/temp_dir.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kSniffSize = 8192;

// One read of up to `size` bytes.
Step<std::string> read_head(int fd, std::size_t size) {
    std::string head(size, '\0');
    ssize_t n;
    do {
        n = ::read(fd, head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(Cause::from_errno(errno));
    head.resize(static_cast<std::size_t>(n));
    return head;
}

json description_value(const std::string& description) {
    return {{"rich_text", json::array({{{"type", "text"}, {"text", {{"content", description}}}}})}};
}

}  // namespace

Result<std::string> upload_skill_file(const PublicApiContext& api, const fs::path& path) {
    const std::string shown = output::shown_path(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(CliError::io("Failed to read " + shown, Cause::from_errno(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string last = path.filename().string();
    std::string file_name = is_valid_utf8(last) && !last.empty() ? last : "file";

    std::string head;
    {
        platform::UniqueFd first(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (first.get() < 0) return fail(CliError::io("Failed to open " + shown, Cause::from_errno(errno)));
        auto read = read_head(first.get(), kSniffSize);
        if (!read) return fail(CliError::io("Failed to read " + shown, std::move(read.error())));
        head = std::move(*read);
    }
    std::string type = output::resolve_content_type(std::nullopt, fs::path(file_name), head);

    auto part_size = files::plan_multipart_parts(size);
    if (!part_size) return fail(std::move(part_size.error()));
    std::uint64_t parts = files::multipart_part_count(size, *part_size);
    auto upload = files::create_multipart_upload(api, file_name, type, *part_size, parts);
    if (!upload) return fail(std::move(upload.error()));

    platform::UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return fail(CliError::io("Failed to reopen " + shown, Cause::from_errno(errno)));
    if (auto sent = files::send_multipart_parts(api, source.get(), path, *upload); !sent) {
        return fail(std::move(sent.error()));
    }
    // Only the status of the completion matters; its body is left unread.
    auto completed = send_skill_request(api, {.method = "POST", .path = upload->base_path + "/complete"});
    if (!completed) return fail(std::move(completed.error()));
    return std::move(upload->id);
}

Result<json> set_skill_properties(const PublicApiContext& api, const SkillsSchema& schema,
                                  const std::string& description, const projects::OpenedDir& dir) {
    json properties = json::object();
    properties[schema.description.id] = description_value(description);
    auto files = collect_skill_files(dir, api.console);
    if (!files) return fail(std::move(files.error()));
    if (!schema.files) {
        if (!files->empty()) {
            print_warning(api.console, "Skipping " + std::to_string(files->size()) +
                                           " file(s): the skills database has no files property.");
        }
        return properties;
    }
    if (files->empty()) {
        properties[schema.files->id] = {{"files", json::array()}};
        return properties;
    }
    auto temp = wrap_io(platform::TempDirectory::create("lmr-skill-archive-"),
                        "Failed to create a temporary directory for the attachment archive");
    if (!temp) return fail(std::move(temp.error()));
    fs::path archive = temp->path() / kSkillArchiveName;
    if (auto packed = pack_skill_zip(dir, *files, archive); !packed) return fail(std::move(packed.error()));
    auto id = upload_skill_file(api, archive);
    if (!id) {
        return fail(std::move(id.error())
                        .with_hint("The failure occurred while uploading `" + std::string(kSkillArchiveName) + "`."));
    }
    json entry{{"type", "file_upload"}, {"file_upload", {{"id", *id}}}, {"name", std::string(kSkillArchiveName)}};
    properties[schema.files->id] = {{"files", json::array({entry})}};
    return properties;
}

}  // namespace lmr::commands::skills
