/*
 * Makes a randomly named directory and ties its life to an object: create finds the system's
 * temporary directory and passes it to create_in, which makes and registers the new one, and the
 * destructor deletes the tree.
 */
#include "platform/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lmr::platform {

Step<TempDirectory> TempDirectory::create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Cause(ec.message()));
    return create_in(base, prefix);
}

Step<TempDirectory> TempDirectory::create_in(const std::filesystem::path& parent, std::string_view prefix) {
    auto absolute_parent = registration_path(parent);
    if (!absolute_parent) return std::unexpected(std::move(absolute_parent.error()));
    std::string pattern = (*absolute_parent / (std::string(prefix) + "XXXXXX")).native();
    int err = 0;
    SignalCleanup on_signal;
    {
        // Spans both mkdtemp and the registration, so that an end signal cannot fall between them
        // and leave the directory behind.
        MakingScope making("temporary directory");
        if (!::mkdtemp(pattern.data())) {
            // Copied at once, as leaving the scope could change errno.
            err = errno;
        } else {
            making.made();
            on_signal = SignalCleanup::remove_directory(pattern.c_str());
        }
    }
    if (err != 0) return std::unexpected(Cause::from_errno(err));
    // Named as the caller named its parent.
    return TempDirectory(parent / std::filesystem::path(pattern).filename(), std::move(on_signal));
}

TempDirectory::~TempDirectory() {
    // Empty after a move or release(): another owner has the directory.
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lmr::platform
