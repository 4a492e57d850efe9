// The validation pass hands its rows around in blocks of consecutive data
// records, so that another thread can convert them while the input is read
// on. A block holds either the records' own bytes, framed but not yet read,
// for the converting thread to read; or, for records too long to frame, the
// bound cells a reader copied out of its buffer (which the next read
// overwrites). The conversion leaves in the block what the ordered
// duplicate check needs: each row's short key and its hash, up to the
// block's first error. Blocks are reused from run to run, so their buffers
// keep their room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tabrix/rows/import/csv_reader.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/import_batch.hpp"
#include "commands/tabrix/rows/import/key_set.hpp"
#include "commands/tabrix/rows/import/record_framer.hpp"
#include "commands/tabrix/rows/import/row_encoder.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// The record positions the bindings read, in order, each once: only these
// cells are copied into blocks.
std::vector<std::size_t> bound_positions(const std::vector<ColumnBinding>& bindings);

// For each record position, how much of its field the checks of a row need
// (for CsvReader::limit_fields): a field taken by text columns alone that is
// longer than one request can carry makes the row too large, and no more of
// it is needed to say so; a field another column takes is needed whole; of a
// field no column takes, nothing.
struct FieldLimits {
    std::vector<std::size_t> at;  // by record position
    std::size_t past = 0;         // the positions past `at`, which no column takes
};
FieldLimits field_limits(const std::vector<ColumnBinding>& bindings);

struct RowBlock {
    std::uint64_t first = 0;  // the 0-based index of its first row
    std::size_t rows = 0;
    // Framed: the records as they are in the input, and where they start.
    bool framed = false;
    std::string records;
    CsvPosition at;
    // Otherwise the bound cells of each row one after another, and where each ends.
    std::string cells;
    std::vector<std::size_t> cell_ends;
    // Each converted row's short key, where it ends and its hash: the rows
    // before `error`, or all of them.
    std::string keys;
    std::vector<std::size_t> key_ends;
    std::vector<std::uint32_t> hashes;
    // The first failure in the block: a row's, or the read error of the
    // record after its last row.
    std::optional<CliError> error;
    bool last = false;  // no rows follow: the input ended, or could not be read
};

// Reads the records from the 0-based index `first` into `block` until it
// holds `max_rows` rows or `max_bytes` bytes of cells, or the input ends.
void fill_block(CsvReader& reader, RowBlock& block, std::uint64_t first, std::span<const std::size_t> positions, std::size_t max_rows,
                std::size_t max_bytes);

// Frames the records from the 0-based index `first` into `block`: up to
// `max_rows` rows or about `max_bytes` bytes, or the rest of the input.
// Records too long to frame are read with a reader cut to `limits`, as
// fill_block does, and framing goes on after them.
void frame_block(RecordFramer& framer, RowBlock& block, std::uint64_t first, std::span<const std::size_t> positions,
                 const FieldLimits& limits, std::size_t max_rows, std::size_t max_bytes);

// Converts a block's rows with its own encoder: one per thread.
class BlockChecker {
public:
    // `positions` is bound_positions(bindings); everything given outlives the checker.
    BlockChecker(const std::vector<ColumnBinding>& bindings, std::span<const std::size_t> positions, const BatchBody& envelope);

    // Each row in turn is converted, its key and operation written and its
    // size checked, in the order of the one-row checks, up to the first
    // row that fails; that failure replaces a read error the block holds.
    void check(RowBlock& block);

private:
    // Reads a framed block's records and checks each as it comes.
    void check_framed(RowBlock& block);
    Result<void> check_row(std::uint64_t index);
    void keep_key(RowBlock& block);

    RowEncoder row_;
    std::span<const std::size_t> positions_;
    const BatchBody& envelope_;
    std::vector<std::string_view> record_;  // unbound positions stay empty
    std::vector<std::string_view> fields_;  // a framed record's fields
    std::string operation_;
    std::string key_;
};

// Adds a checked block's keys to `keys` in row order: the first key seen
// before is the block's failure, else its own error if it has one.
Result<void> add_block_keys(KeySet& keys, RowBlock& block);

}  // namespace lmr::commands::tabrix::import
