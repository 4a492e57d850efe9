/*
 * Decides whether a path may receive a download, without creating or changing anything. A missing
 * path passes at once; an existing one must be a real directory, other than the current one, with
 * no entry except the ignored path. The answer holds only for the moment of the check.
 */
#include "projects/download_destination.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "output/visible_controls.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

CliError not_empty() {
    return CliError::user("Download destination must be a new or empty directory, not a symlink.",
                          "Choose an empty directory with --dir.");
}

// Compares spelling, not files: `a//b` equals `a/b`, but `./a` differs from `a`. The ignored path
// must therefore be spelled as the destination joined with the entry's name.
bool same_components(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

Result<void> check_download_destination(const fs::path& destination, const std::optional<fs::path>& ignored_path) {
    const std::string shown = output::shown_path(destination);
    struct stat st {};
    // The link itself is inspected, so a dangling one counts as existing and is refused below.
    if (::lstat(destination.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(CliError::io("Failed to inspect " + shown, Cause::from_errno(errno)));
    }
    std::error_code ec_dest;
    std::error_code ec_cwd;
    fs::path canonical = fs::canonical(destination, ec_dest);
    fs::path cwd = fs::canonical(fs::current_path(ec_cwd), ec_cwd);
    // Tested before the link check, so a link to the current directory gets this message. If
    // either path cannot be resolved, the later checks decide.
    if (!ec_dest && !ec_cwd && canonical == cwd)
        return fail(CliError::user("Cannot replace the current working directory.",
                                   "Choose a separate new or empty directory with --dir."));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return fail(not_empty());
    std::error_code ec;
    fs::directory_iterator it(destination, ec);
    if (ec) return fail(CliError::io("Failed to read " + shown, Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(CliError::io("Failed to inspect destination contents", Cause(ec.message())));
        if (ignored_path && same_components(it->path(), *ignored_path)) continue;
        return fail(not_empty());
    }
    // A failed increment turns the iterator into the end one and leaves the loop, so without this
    // check a broken listing would pass as empty.
    if (ec) return fail(CliError::io("Failed to inspect destination contents", Cause(ec.message())));
    return {};
}

}  // namespace lmr::projects
