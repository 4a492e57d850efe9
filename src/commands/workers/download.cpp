/*
 * Downloads a worker's source and puts it, with a fresh project file, into a directory that must
 * pass the destination check. The path runs from local checks through the service's reply, the
 * archive download and its sanitizing to a staging directory, where the project is unpacked and
 * completed before it is moved into place. The staging directory lies in the destination or its
 * parent, so the move is a rename that never replaces an existing file. The destination is checked
 * three times, because time passes and files are created between the steps.
 */
#include "commands/workers/download.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "api/typed_call.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/worker_output.hpp"
#include "config/project_file.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/limits.hpp"
#include "platform/rename.hpp"
#include "platform/temp_dir.hpp"
#include "projects/archive_extract.hpp"
#include "projects/archive_fetch.hpp"
#include "projects/archive_sanitize.hpp"
#include "projects/download_destination.hpp"
#include "records/print.hpp"
#include "records/workers_requests.hpp"

namespace lmr::commands::workers {

// The JSON result. The path is the directory as the user gave it, not the absolute one used for
// the work.
struct DownloadedWorkerSource {
    std::string worker_id;
    std::string workspace_id;
    std::string path;
};

}  // namespace lmr::commands::workers

// A template of another namespace can only be specialized from a scope that encloses it, so the
// workers namespace is closed above and opened again below. It has to stand before the print_json
// call that uses it.
template <>
struct lmr::records::RecordDecl<lmr::commands::workers::DownloadedWorkerSource> {
    using T = lmr::commands::workers::DownloadedWorkerSource;
    static constexpr std::string_view name = "DownloadedWorkerSource";
    // Ties each JSON member name to the struct's field; the names here are what scripts reading
    // the output see.
    static constexpr auto fields = std::tuple{
        field::required("workerId", &T::worker_id),
        field::required("workspaceId", &T::workspace_id),
        field::required("path", &T::path),
    };
};

namespace lmr::commands::workers {

namespace fs = std::filesystem;

namespace {

// The archive's size and its unpacked size have separate limits because a small archive can expand
// to far more. The entry limit covers what neither catches: huge numbers of tiny or empty files.
constexpr std::uint64_t kSourceDownloadLimit = 100 * platform::kMiB;
constexpr std::uint64_t kSourceUnpackLimit = 512 * platform::kMiB;
constexpr std::uint64_t kSourceEntryLimit = 100'000;

// Bytes that are not UTF-8 are replaced, so the result is for display and must not be used to open
// the path.
std::string shown(const fs::path& path) { return to_utf8_lossy(path.string()); }

Result<records::DownloadWorkerSourceResponse> request_download(const api::ApiClient& client, const std::string& worker_id) {
    return api::read_call<records::DownloadWorkerSourceResponse>(client, "/api/v3/workersDownloadSource",
                                                                 records::WorkerIdRequest{worker_id},
                                                                 "Failed to get worker source download",
                                                                 "Failed to parse worker source download");
}

// The project file's directory inside the staged project: no component of
// it may be a link the archive brought, or the file would land elsewhere.
Result<void> prepare_config_directory(const fs::path& project, const fs::path& config_path) {
    // Walks down one component at a time. For "conf/dev/workers.json" it looks at project/conf and
    // then project/conf/dev; the file itself is left to remove_stale_config.
    fs::path current = project;
    for (const auto& part : config_path.parent_path()) {
        if (part.empty() || part == ".") continue;
        current /= part;
        struct stat st {};
        // lstat looks at the link and not at its target. A component that does not exist yet
        // passes, and is created below.
        if (::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return fail(CliError::user("Downloaded config directory cannot be a symlink.",
                                       "Choose a different project-relative workers config path."));
    }
    std::error_code ec;
    fs::create_directories(project / config_path.parent_path(), ec);
    if (ec) return fail(CliError::io("Failed to create workers config directory", Cause(ec.message())));
    return {};
}

Result<void> remove_stale_config(const fs::path& file) {
    // unlink takes away a link itself and leaves its target alone, so a config that the archive
    // brought as a link cannot redirect the later save. A file that is not there counts as
    // success.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail(CliError::io("Failed to replace downloaded workers config", Cause::from_errno(errno)));
    return {};
}

Result<void> move_into_place(const fs::path& project, const fs::path& destination, bool destination_exists,
                             const std::string& shown_dir) {
    auto move_failure = [&](Cause cause) {
        return CliError::io("Failed to move worker source to " + shown_dir, std::move(cause));
    };
    // With no destination yet, the staged project directory itself becomes the destination in a
    // single rename.
    if (!destination_exists) {
        if (platform::rename_no_replace(project, destination) != 0) return fail(move_failure(Cause::from_errno(errno)));
        return {};
    }
    std::error_code ec;
    // An existing destination keeps its own directory, so the project's top-level entries are
    // moved into it one by one; subdirectories go along whole.
    fs::directory_iterator it(project, ec);
    if (ec) return fail(CliError::io("Failed to read worker source staging directory", Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Never over something that appeared in the destination meanwhile.
        if (platform::rename_no_replace(it->path(), destination / it->path().filename()) != 0)
            return fail(move_failure(Cause::from_errno(errno)));
    }
    // A failed increment can leave the iterator at its end, which finishes the loop as if all
    // entries had been read. Only ec tells the two apart.
    if (ec) return fail(CliError::io("Failed to read staged worker source", Cause(ec.message())));
    return {};
}

}  // namespace

// Decides on the text alone, without touching the disk. "conf/dev.json" passes; "", "/etc/w.json",
// "C:w.json", "../w.json" and "a\b.json" do not.
bool is_project_relative_config_path(const fs::path& path) {
    const std::string text = path.string();
    if (text.empty() || text.starts_with('/')) return false;
    // A drive letter is refused on every platform, even where "C:" would be an ordinary file name.
    if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return false;
    for (const auto& part : path) {
        const std::string name = part.string();
        // Compared by whole component, so "a..b.json" is fine while "a/../b.json" is not, even
        // though it would stay inside the project.
        if (name == ".." || name.find('\\') != std::string::npos) return false;
    }
    return true;
}

void add_workers_download_command(cli::Command& command) {
    add_workers_download_args(command);
    command.set_runs(workers_handler(run_workers_download));
}

Result<void> run_workers_download(CommandContext& context, const DownloadArgs& args) {
    output::Console& console = context.console;
    const output::OutputMode mode = output_mode(context, args.json, args.plain);
    const std::string dir_text = shown(args.dir);
    // The JSON record carries the path unchanged, so it has to be valid UTF-8. Tested before any
    // request, not after the files are in place.
    if (mode == output::OutputMode::Json && !is_valid_utf8(args.dir.string()))
        return fail(CliError::user("JSON output requires a UTF-8 download path.",
                                   "Choose a UTF-8 path with --dir or omit --json."));
    const fs::path config_path = context.project_file.value_or("workers.json");
    // The path is joined to the staged project further down, so one that is absolute or climbs out
    // would write elsewhere.
    if (!is_project_relative_config_path(config_path))
        return fail(CliError::user("Source recovery requires a project-relative workers config path.",
                                   "Use --workers-config-file custom.json (without .. or an absolute path)."));
    // An early check, so that an unsuitable directory is reported before the network is used.
    if (auto checked = projects::check_download_destination(args.dir); !checked) return checked;

    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return fail(std::move(connection.error()));
    auto reply = request_download(connection->client, *worker_id);
    if (!reply) return fail(std::move(reply.error()));
    // The IDs of the reply end up in the new project file, so they must be the ones asked for.
    // Case is ignored: "AB12" matches "ab12".
    if (ascii_lower(reply->worker_id) != ascii_lower(*worker_id) ||
        ascii_lower(reply->space_id) != ascii_lower(connection->credentials.workspace_id))
        return fail(CliError::user("Source download returned a different worker or workspace.",
                                   "Check the selected workspace and try again."));

    auto archive = projects::fetch_source_archive(console, context.http(), reply->download_url, kSourceDownloadLimit,
                                                  projects::ArchiveKind::Source);
    if (!archive) return fail(std::move(archive.error()));
    // Works on the fetched archive and yields a new one; only that is unpacked, never the download
    // itself.
    auto sanitized = projects::sanitize_archive(archive->path(), projects::PathRule::keep(), kSourceUnpackLimit,
                                                kSourceEntryLimit, projects::ArchiveKind::Source);
    if (!sanitized) return fail(std::move(sanitized.error()));

    std::error_code ec;
    // Made absolute so that a bare name such as "new" has a real parent. An empty path is not
    // resolved but turned into an error by hand on the next line.
    fs::path destination = args.dir.empty() ? fs::path() : fs::absolute(args.dir, ec);
    if (args.dir.empty()) ec = std::make_error_code(std::errc::invalid_argument);
    if (ec) return fail(CliError::io("Failed to resolve download destination", Cause(ec.message())));
    // "new/" (as shell completion writes it) and "new/." name "new" itself:
    // its parent is the one to create, or "new" would exist before the move
    // and stay behind after a failure.
    while (destination.has_relative_path() && (destination.filename().empty() || destination.filename() == "."))
        destination = destination.parent_path();
    // Only the parents are created here. The destination must stay absent if it was, since that
    // decides how the project is moved.
    fs::path parent = destination.parent_path();
    if (parent.empty()) parent = ".";
    fs::create_directories(parent, ec);
    if (ec) return fail(CliError::io("Failed to create download parent directories", Cause(ec.message())));
    // Checked again under its resolved name, since the download may have taken a while.
    if (auto checked = projects::check_download_destination(destination); !checked) return checked;

    // symlink_status does not follow links, so even a dangling link counts as existing.
    const bool destination_exists = fs::exists(fs::symlink_status(destination, ec));
    // A rename works only within one file system. An existing destination may be a mount point of
    // its own, so staging goes inside it; otherwise the parent is the right place.
    auto staging = wrap_staging_dir_create_error(platform::create_temp_dir_in(destination_exists ? destination : parent));
    if (!staging) return fail(std::move(staging.error()));
    const fs::path project = staging->path() / "project";
    // This directory may itself become the destination, so it is given ordinary permissions, cut
    // down by the umask.
    if (::mkdir(project.c_str(), 0777) != 0) return wrap_staged_project_dir_error(Step<void>(std::unexpected(Cause::from_errno(errno))));
    if (auto unpacked = projects::extract_archive_safely(std::move(*sanitized), project); !unpacked)
        return fail(std::move(unpacked.error()));

    if (auto r = prepare_config_directory(project, config_path); !r) return r;
    // The archive's workers.json goes even when another config path is in use, or the project
    // would hold two. When both paths are the same, the second call finds nothing and succeeds.
    if (auto r = remove_stale_config(project / "workers.json"); !r) return r;
    if (auto r = remove_stale_config(project / config_path); !r) return r;
    config::WorkersLocalConfig fresh;
    // Built from this run's environment, connection and reply; nothing is taken over from a config
    // in the archive.
    fresh.environment = context.environment;
    fresh.base_url = connection->credentials.base_url;
    fresh.workspace_id = reply->space_id;
    fresh.worker_id = reply->worker_id;
    if (auto saved = config::save_workers_config(project / config_path, fresh); !saved) return saved;

    // The last check before the move. The staging path is passed along because it may now lie
    // inside the destination.
    if (auto checked = projects::check_download_destination(destination, staging->path()); !checked) return checked;
    if (auto moved = move_into_place(project, destination, destination_exists, output::shown_path(args.dir)); !moved) return moved;

    switch (mode) {
        case output::OutputMode::Json:
            return records::print_json(console.out,
                                       DownloadedWorkerSource{reply->worker_id, reply->space_id, args.dir.string()},
                                       "Failed to format download result");
        case output::OutputMode::Plain:
            return print_plain_line(console, {reply->worker_id, reply->space_id, dir_text});
        case output::OutputMode::Human:
            print_success(console, "Downloaded worker source to " + output::shown_path(args.dir));
            return {};
    }
    return {};
}

}  // namespace lmr::commands::workers
