// The import reads its CSV input once, into a private copy: the headers, the
// validation pass and the import pass then read the same bytes, even when the
// input is a pipe or a file that changes meanwhile. The copy is made with
// mkstemp (mode 0600) in TMPDIR and unlinked at once, so nothing is left
// behind whatever way the program ends, an interrupt included; it is read
// through its descriptor.
//
// The copy goes on on a thread of its own while the header row and the
// validation pass read what it has copied so far: a read past that waits for
// the copy. So a dry run takes about as long as the longer of the two, not
// both. Every step after the copy asks `finish` before it reports a failure
// of its own, so a failed copy is what is reported, as if it had come first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/env.hpp"
#include "commands/tabrix/rows/import/csv_reader.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

class CsvSnapshot {
public:
    // Opens the file at `path` (as given on the command line) and starts
    // copying it into a new snapshot in TMPDIR from `env`, else /tmp.
    static Result<CsvSnapshot> create(const std::string& path, const EnvVars& env);

    CsvSnapshot(CsvSnapshot&&) noexcept;
    CsvSnapshot& operator=(CsvSnapshot&&) noexcept;
    // Stops a copy still going and waits for it.
    ~CsvSnapshot();

    // Waits for the copy to end: its failure ("Failed to snapshot CSV …"), if any.
    Result<void> finish() const;

    // The snapshot's bytes from `from` on: a read waits until the copy has
    // reached it or ended, and fails if the copy did.
    CsvReader::Source source(std::uint64_t from) const;

    // The snapshot's length once the copy has ended (it waits for that).
    std::uint64_t size() const;
    // The length without waiting: the copy's when it has ended, else the
    // input's size when it was opened (0 for a pipe).
    std::uint64_t size_hint() const;

private:
    struct Copy;
    explicit CsvSnapshot(std::unique_ptr<Copy> copy);
    std::unique_ptr<Copy> copy_;
};

}  // namespace lmr::commands::tabrix::import
