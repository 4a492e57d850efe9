// The import reads its CSV input once, into a private copy: the headers, the
// validation pass and the import pass then read the same bytes, even when the
// input is a pipe or a file that changes meanwhile. The copy is made with
// mkstemp (mode 0600) in TMPDIR and unlinked at once, so nothing is left
// behind whatever way the program ends, an interrupt included; it is read
// through its descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::tabrix::import {

class CsvSnapshot {
public:
    // Copies the file at `path` (as given on the command line) into a new
    // snapshot in TMPDIR from `env`, else /tmp.
    static Result<CsvSnapshot> create(const std::string& path, const EnvVars& env);

    // Readers take their own offsets: see CsvReader::over_file.
    int fd() const { return fd_.get(); }
    // The snapshot's length in bytes.
    std::uint64_t size() const { return size_; }

private:
    CsvSnapshot(platform::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    platform::UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace lmr::commands::tabrix::import
