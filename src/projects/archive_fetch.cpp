#include "projects/archive_fetch.hpp"

#include "output/spinner.hpp"

namespace lmr::projects {

namespace {

constexpr std::string_view kNetworkHint = "Check your network connectivity and try again.";

std::string noun(ArchiveKind kind) { return std::string(lower_case(kind)); }

}  // namespace

Result<platform::NamedTempFile> fetch_source_archive(output::Console& console, const api::HttpClient& http,
                                                     const std::string& url, std::uint64_t max_bytes, ArchiveKind kind) {
    auto spinner = output::start_spinner(console, "Downloading " + noun(kind) + "...");
    auto reply = http.send(api::Request("GET", url).reply_limit(max_bytes));
    if (!reply) return fail(CliError::http("Failed to download " + noun(kind), std::string(kNetworkHint), reply.error().cause));
    if (!reply->success()) {
        return fail(CliError::api("Failed to download " + noun(kind) + " (HTTP " + std::to_string(reply->status()) + ")",
                                  std::string(kNetworkHint)));
    }
    // A reply that says up front it is too large is refused before anything
    // touches the disk.
    if (auto announced = reply->content_length(); announced && *announced > max_bytes)
        return fail(download_limit_error(kind, max_bytes));

    auto file = wrap_io(platform::NamedTempFile::create(".tmp"), "Failed to create temporary " + noun(kind) + " archive");
    if (!file) return std::unexpected(std::move(file.error()));
    // The announced length may lie: the count of what actually came is
    // checked before each write, so no byte past the limit is written.
    std::optional<CliError> stopped;
    auto saved = reply->stream(
        [&](std::string_view piece) -> Step<void> {
            auto written = file->write_all(piece);
            if (!written) stopped = CliError::io("Failed to write temporary " + noun(kind) + " archive", written.error());
            return written;
        },
        max_bytes);
    if (stopped) return std::unexpected(std::move(*stopped));
    if (!saved && saved.error().kind == api::HttpFailure::Kind::TooLarge) return fail(download_limit_error(kind, max_bytes));
    if (!saved) return fail(CliError::http("Failed to read " + noun(kind) + " download", std::string(kNetworkHint), std::move(saved.error().cause)));
    spinner.finish_with_message(std::string(capitalised(kind)) + " downloaded");
    return std::move(*file);
}

}  // namespace lmr::projects
