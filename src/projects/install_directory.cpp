#include "projects/install_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "config/dirs.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_directory.hpp"
#include "platform/unique_fd.hpp"
#include "projects/file_id.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

CliError cannot_create(Cause cause) {
    return CliError::io("Failed to create production dependency directory", std::move(cause));
}

// The directory just made at `path`, opened without following a link,
// made 0700 (the umask may have left it 0500, a setgid parent passed its
// bit on), and shown to be the one made: a directory of the user's that no
// one else can write, still at that name.
Step<OpenedDir> open_made(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(Cause::from_errno(errno));
    // fchmod refuses an O_PATH descriptor: the same directory opened again
    // from it, which follows no link.
    platform::UniqueFd same(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    if (!same.valid() || ::fchmod(same.get(), 0700) != 0 || ::fstat(fd.get(), &opened) != 0 ||
        ::lstat(path.c_str(), &named) != 0)
        return std::unexpected(Cause::from_errno(errno));
    if (file_id(opened) != file_id(named) || opened.st_uid != ::geteuid() || (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(Cause("the directory was replaced once it was made"));
    return OpenedDir{path, std::move(fd), false};
}

// What to do about a cache directory that `exposure` makes unsafe. Root is
// refused a directory of another uid where a container's home is a volume
// of the host's user: what helps there is a directory that root owns.
std::string refusal_hint(const platform::Exposure& exposure) {
    if (::geteuid() == 0 && exposure.reason == platform::Exposure::Reason::Owner)
        return "Set LUMORA_HOME or XDG_CACHE_HOME to a directory that root owns.";
    return "Set LUMORA_HOME or XDG_CACHE_HOME to a directory that only you can write.";
}

}  // namespace

Result<fs::path> private_cache_dir(const EnvVars& env) {
    auto cache = config::resolve_cache_dir(env);
    if (!cache) return fail(std::move(cache.error()));
    if (auto made = platform::make_private_dirs(*cache); !made) return fail(cannot_create(std::move(made.error())));
    // Both package managers and Node look upward from where the install runs
    // (for a workspace's root, for the node_modules/.bin that goes first on
    // the PATH of a dependency's scripts, for modules), which is why the
    // install is not in the shared temporary directory; and the bundle is
    // packed from what the install left. Anyone who could rename or replace
    // the install's directory, or anything above it, would choose what runs
    // and what is uploaded.
    auto checked = platform::check_private_directory(*cache);
    if (!checked) return fail(cannot_create(std::move(checked.error())));
    if (checked->exposure)
        return fail(CliError::user("The cache directory " + output::shown_path(checked->resolved) +
                                       " is not safe to build in: " + to_utf8_lossy(checked->exposure->text()),
                                   refusal_hint(*checked->exposure)));
    // Resolved: a link on the way could lead elsewhere by the time the
    // install's directory is made.
    return std::move(checked->resolved);
}

Result<InstallDirectory> make_install_directory(const fs::path& cache) {
    auto made = platform::TempDirectory::create_in(cache, "lmr-bundle-");
    if (!made) return fail(cannot_create(std::move(made.error())));
    auto opened = open_made(made->path());
    if (!opened) return fail(cannot_create(std::move(opened.error())));
    return InstallDirectory{std::move(*made), std::move(*opened)};
}

}  // namespace lmr::projects
