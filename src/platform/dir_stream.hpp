// The entries of a directory read from a descriptor of it, so that a walk
// goes on below what it opened rather than below whatever a path names by
// the time it is read.
#pragma once

#include <dirent.h>

#include <optional>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::platform {

class DirStream {
public:
    enum class Type { Directory, Link, Other };
    struct Entry {
        std::string_view name;  // valid until the next call
        Type type;              // the entry's own type: a link is not followed
    };

    // Takes the descriptor of an open directory; one that has been removed
    // meanwhile (no name left) fails with ENOENT.
    static Step<DirStream> open(UniqueFd directory);

    DirStream(DirStream&& other) noexcept;
    DirStream& operator=(DirStream&& other) = delete;
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream();

    // The next entry but "." and "..", in the order the file system keeps
    // them; nothing at the end.
    Step<std::optional<Entry>> next();
    // The directory's descriptor, for looking at or opening its entries.
    int fd() const;

private:
    explicit DirStream(DIR* dir) : dir_(dir) {}
    DIR* dir_;
};

}  // namespace lmr::platform
