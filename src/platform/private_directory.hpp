// Whether a directory is one that only its user can change: theirs, written
// by no one else, and reached through directories that no one else can
// rename or replace. A tree built there is what the user's own programs put
// there, from the first file to the last. The user's own group
// (platform/private_group) counts as the user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error/cli_error.hpp"

namespace lmr::platform {

// What lets another user change a directory.
struct Exposure {
    enum class Reason {
        Owner,   // owned by another user
        Group,   // writable by a group that is not the user's own
        Others,  // writable by others
        // writable by its group, and whether that group is the user's own
        // could not be told: the databases that say so could not be read
        Unreadable,
    };
    // The directory at fault: the one asked about, or one above it.
    std::filesystem::path at;
    bool above = false;
    Reason reason = Reason::Owner;
    // "owned by uid 65534", "writable by its group (mode 0775)", "writable
    // by others (mode 0777)", "writable by others and not sticky (mode
    // 0777)", "the group database could not be read: …".
    std::string problem;

    // Told of the directory asked about: "it is owned by uid 65534", or
    // "/srv above it is writable by others and not sticky (mode 0777)"; a
    // database that could not be read is told as it is.
    std::string text() const;
};

struct DirectoryCheck {
    // The directory asked about, links resolved: the path to use from now
    // on, since a link another user may change leads elsewhere later.
    std::filesystem::path resolved;
    // Nothing when only the user can change it.
    std::optional<Exposure> exposure;
};

// Whether `directory`, links resolved, is owned by the effective user and
// writable by neither others nor a group other than the user's own, and
// every directory above it up to "/" is the user's or root's, and writable
// by others, or by a group other than the user's own, only when sticky
// (where nobody renames an entry they do not own). The setgid bit changes
// nothing. A group that can write is looked up once for a run of
// directories that share it; when the databases cannot tell whether it is
// the user's own, that is the exposure. The system's error when the
// directory cannot be resolved or looked at.
Step<DirectoryCheck> check_private_directory(const std::filesystem::path& directory);

}  // namespace lmr::platform
