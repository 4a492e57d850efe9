// The one way the program writes a file of its own (configuration, tokens,
// caches, project files): the new content goes to a temporary file in the
// same directory, is flushed to disk and is renamed over the target. A full
// disk, a size limit or a kill part-way through leaves the old file whole;
// readers never see half a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

struct WriteOptions {
    // Access rights of the written file, applied on every write (also when
    // it replaces a file with other rights). Without it a replaced file keeps
    // its rights and a new one gets the defaults (0666 less the umask).
    std::optional<mode_t> mode;
};

// Replaces the content of `path` with `bytes`. A symbolic link at `path` is
// followed, so the file it points to is replaced and the link stays.
Step<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// A failure to create a file, with the step that failed.
struct CreateError {
    enum class Stage {
        Create,  // the file exists already, or could not be made
        Write,   // the content could not be written; nothing was left behind
    };
    Stage stage;
    Cause cause;
};

// write_file_atomic, telling apart a temporary file that could not be made
// beside the target (Create) from content that could not be written or
// moved into place (Write).
std::expected<void, CreateError> replace_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                     WriteOptions options = {});

// Creating a file that must not exist yet: creates `path` holding `bytes`,
// failing when anything already exists
// there. The file appears whole or not at all.
std::expected<void, CreateError> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Creates `dir` and its missing parents; the directories made here get
// `mode` (less the umask). An existing directory is success.
Step<void> make_dirs(const std::filesystem::path& dir, mode_t mode);

// The whole content of `path`, or nothing when it does not exist.
Step<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace lmr::platform
