/*
 * Compares the running version with the latest release and reports the result or installs that
 * release. The latest version is fetched first, then the output mode decides: JSON and plain only
 * print the comparison, while human mode may go on to download, verify and install. The download
 * path runs strictly in order, so the installer is reached only after the checksum step has
 * succeeded. A run that gets to the end records the check in the cache that the update notice also
 * uses; one that fails earlier leaves that cache as it was.
 */
#include "commands/update/update.hpp"

#include "commands/shared/handler.hpp"
#include "commands/shared/output_flags.hpp"

#include <chrono>
#include <optional>

#include "api/http.hpp"
#include "api/status_text.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "commands/update/install.hpp"
#include "commands/update/release.hpp"
#include "config/update_cache.hpp"
#include "config/version_compare.hpp"
#include "error/report.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/spinner.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "platform/atomic_file.hpp"
#include "platform/temp_dir.hpp"
#include "records/print.hpp"

namespace lmr::commands::update {

struct UpdateReport {
    std::string current_version;
    std::string latest_version;
    bool update_available = false;
};

}  // namespace lmr::commands::update

// The specialization has to stand outside the command's namespace and before the first print_json
// call that needs it. The texts given here are the keys of the JSON output, so renaming one
// changes what scripts read.
template <>
struct lmr::records::RecordDecl<lmr::commands::update::UpdateReport> {
    using R = lmr::commands::update::UpdateReport;
    static constexpr std::string_view name = "UpdateReport";
    static constexpr auto fields = std::tuple{
        field::required("current_version", &R::current_version),
        field::required("latest_version", &R::latest_version),
        field::required("update_available", &R::update_available),
    };
};

namespace lmr::commands::update {

namespace {

// Goes to stderr, so verbose text does not mix with the JSON or plain result on stdout. A failed
// write is ignored: it must not fail the update.
void print_verbose_line(output::Console& console, std::string_view text) {
    std::string line;
    output::append_styled(line, output::style::kDimmed, text);
    line += '\n';
    (void)output::open_styled_stderr(console).write_all(line);
}

// A download that did not succeed, as the HTTP layer or the status tells it.
CliError download_error(const std::string& url, Cause cause) {
    return CliError::http("Failed to download " + url, std::nullopt, std::move(cause));
}

// Waits for the reply and folds two failures into one message: no reply at all, and a reply whose
// status is not a success. Only the cause differs between them.
Result<api::Response> checked_reply(api::PendingReply pending, const std::string& url) {
    auto reply = pending.wait();
    if (!reply) return fail(download_error(url, reply.error().cause));
    if (!reply->success()) {
        return fail(download_error(
            url, Cause("HTTP status " + api::status_text(reply->status()) + " for url (" + url + ")")));
    }
    return std::move(*reply);
}

Result<void> download_and_install(output::Console& console, const Release& release, std::string_view base_url,
                                  bool verbose) {
    auto log = [&](std::string_view text) {
        if (verbose) print_verbose_line(console, text);
    };
    // Found before any request, so an unknown executable path fails without downloading anything.
    auto current = current_executable_path();
    if (!current) return std::unexpected(current.error());
    if (verbose) {
        log("Target: " + std::string(kBuildTarget));
        log("Current binary: " + current->string());
        log("Archive URL: " + output::format_hyperlink(console, release.archive_url, true));
        log("Checksum URL: " + output::format_hyperlink(console, release.checksum_url, true));
    }
    std::optional<output::Spinner> spinner;
    // The spinner and the verbose lines exclude each other; with verbose set, the optional stays
    // empty.
    if (!verbose) spinner.emplace(output::start_spinner(console, "Downloading lmr " + release.tag + "..."));
    // Whatever happens below, the spinner's line does not stay behind.
    struct ClearSpinner {
        std::optional<output::Spinner>& s;
        // Covers the early returns below. It holds a reference, so it must be declared after the
        // spinner, which then still exists when this runs.
        ~ClearSpinner() {
            if (s) s->finish_and_clear();
        }
    } clear_spinner{spinner};

    auto http = api::HttpClient::build(console.env, std::chrono::seconds(30));
    auto temp = wrap_io(platform::TempDirectory::create("lmr-update-"), "Failed to create temporary directory");
    if (!temp) return std::unexpected(temp.error());

    log("Downloading archive and checksum...");
    // Both requests are in flight together; each reply is examined in turn.
    auto archive_pending = http.start(api::Request("GET", release.archive_url).reply_limit(platform::kDownloadLimit));
    auto checksum_pending = http.start(api::Request("GET", release.checksum_url));
    auto archive_reply = checked_reply(std::move(archive_pending), release.archive_url);
    if (!archive_reply) return std::unexpected(archive_reply.error());
    // The archive goes straight to disk as it arrives; a bomb-sized one is cut off.
    const auto archive_path = temp->path() / release.archive_name;
    auto archive_file = wrap_io(platform::StagedFile::create(archive_path, 0600), "Failed to write archive to disk");
    if (!archive_file) return std::unexpected(archive_file.error());
    // Keeps a failed write apart from a failed transfer, since both can end the stream. It is
    // tested before the stream's own result, so a full disk is reported as a disk error and not as
    // an HTTP one.
    std::optional<Cause> disk_failure;
    auto saved = archive_reply->stream(
        [&](std::string_view block) -> Step<void> {
            auto written = archive_file->write(block);
            if (!written) disk_failure = written.error();
            return written;
        },
        platform::kDownloadLimit);
    if (disk_failure) return fail(CliError::io("Failed to write archive to disk", std::move(*disk_failure)));
    if (!saved) return fail(CliError::http("Failed to read archive response", std::nullopt, saved.error().cause));
    const std::uint64_t archive_size = archive_file->size();
    // The checksum and install steps open the archive by its path, so it has to be committed
    // before them.
    if (auto committed = wrap_io(archive_file->commit(), "Failed to write archive to disk"); !committed) return committed;
    auto checksum_reply = checked_reply(std::move(checksum_pending), release.checksum_url);
    if (!checksum_reply) return std::unexpected(checksum_reply.error());
    auto checksum = checksum_reply->bytes();
    if (!checksum)
        return fail(CliError::http("Failed to read checksum response", std::nullopt, checksum.error().cause));
    // The checksum file is text: bytes that are no UTF-8 leave it unreadable.
    if (!is_valid_utf8(*checksum)) {
        return fail(CliError::http("Failed to read checksum response", std::nullopt,
                                   Cause("stream did not contain valid UTF-8")));
    }
    log("Downloaded " + std::to_string(archive_size) + " bytes");

    log("Verifying checksum...");
    // Must stay ahead of the install call: on a mismatch the function returns here and the current
    // executable is not touched.
    if (auto verified = verify_archive_checksum(archive_path, release.archive_name, *checksum); !verified)
        return verified;
    log("Checksum verified");
    log("Extracting archive...");
    // Extraction and replacement happen inside the one call below, so both lines appear before
    // either has begun.
    log("Replacing " + current->string() + " with new binary");
    if (auto installed = install_release_executable(archive_path, release.executable_entry, *current, base_url); !installed)
        return installed;
    // Cleared before the success line is printed. The reset empties the optional, so the guard's
    // destructor finds nothing left to clear.
    if (spinner) {
        spinner->finish_and_clear();
        spinner.reset();
    }
    print_success(console, "Updated lmr to " + release.tag);
    return {};
}

}  // namespace

void add_update_args(cli::Command& update) {
    add_output_flags(update, &UpdateArgs::json, &UpdateArgs::plain);
    update.add_arg(cli::Arg::flag("force").help("Force reinstall even if already on the latest version").bind(&UpdateArgs::force));
    // The unary plus turns the captureless lambda into a plain function pointer before it reaches
    // handler.
    update.set_runs(handler(+[](CommandContext& context, const UpdateArgs& args) {
        return run_update_command(context.console, args, context.verbose, system_update_services(context.console.env));
    }));
}

Result<void> run_update_command(output::Console& console, const UpdateArgs& args, bool verbose,
                                const UpdateServices& services) {
    if (verbose) {
        print_verbose_line(console, "Current version: " + std::string(kVersion));
        print_verbose_line(console, "Checking for updates at " + services.install_base_url + "/latest.txt");
    }
    auto latest = services.fetch_latest();
    if (!latest) return std::unexpected(latest.error());
    if (verbose) print_verbose_line(console, "Latest version: " + *latest);

    // A cache that cannot be loaded counts as an empty one, so it never stops the command.
    config::Cache cache = config::load_cache(console.env).value_or(config::Cache{});
    // Carried over because the whole check record is rebuilt at the end; without this copy, a run
    // that finds nothing newer would forget the last version announced.
    std::optional<std::string> notified =
        cache.last_update_check ? cache.last_update_check->notified_version : std::nullopt;
    const bool update_available = config::is_newer_version(*latest, kVersion);

    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json: {
            auto printed =
                records::print_json(console.out, UpdateReport{std::string(kVersion), *latest, update_available},
                                    "Failed to serialize update info");
            if (!printed) return printed;
            break;
        }
        case output::OutputMode::Plain: {
            // Three tab-separated fields: current version, latest version, and whether an update
            // is available. With 1.2.0 running and 1.3.0 released, the line holds 1.2.0, 1.3.0 and
            // true.
            auto line = std::string(kVersion) + "\t" + output::plain_cell(*latest, console.out.is_terminal()) + "\t" +
                        (update_available ? "true" : "false") + "\n";
            if (auto written = wrap_output_write_error(console.out.write(line)); !written) return written;
            break;
        }
        case output::OutputMode::Human:
            // With force set, the latest release is installed even when it is not newer.
            if (!update_available && !args.force) {
                print_success(console, "Already up to date");
                break;
            }
            // Asked only once an install is really due, so a package-managed copy that is up to
            // date still gets the plain success message. With force it is refused even then.
            if (services.is_package_manager_install()) {
                return fail(CliError::user(
                    "Cannot self-update: lmr was installed via a package manager",
                    "Uninstall with `npm rm -g lmr` (or `bun rm -g lmr`), then reinstall with `curl -fsSL " +
                        services.install_base_url + " | bash`"));
            }
            if (auto installed = download_and_install(console, describe_release(services.install_base_url, *latest),
                                                      services.install_base_url, verbose);
                !installed) {
                return installed;
            }
            break;
    }

    // The user has now seen the newer version, so it is marked as announced; otherwise the earlier
    // mark stays.
    if (update_available) notified = *latest;
    // Reached in all three modes, but not after an error return. A clock before the epoch stores
    // the empty text, which is no decimal number, so the next check counts as due. A failed save
    // is ignored because the command's own work is already done.
    cache.last_update_check = config::LastUpdateCheck{current_timestamp_text(services.clock()), std::move(notified)};
    (void)config::save_cache(console.env, cache);
    return {};
}

}  // namespace lmr::commands::update
