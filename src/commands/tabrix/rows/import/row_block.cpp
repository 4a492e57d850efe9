#include "commands/tabrix/rows/import/row_block.hpp"

#include <algorithm>
#include <cstring>

#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/validate_rows.hpp"

namespace lmr::commands::tabrix::import {

std::vector<std::size_t> bound_positions(const std::vector<ColumnBinding>& bindings) {
    std::vector<std::size_t> positions;
    for (const auto& binding : bindings) positions.push_back(binding.header_index);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

FieldLimits field_limits(const std::vector<ColumnBinding>& bindings) {
    // A text cell is taken as it is and written into the operation as a
    // JSON string, whose escapes only ever add bytes: a cell longer than the
    // budget makes the body longer too. Cut to a prefix still longer than
    // that, it converts alike (any text does, and it is still not empty),
    // so every check before the size says what it said of the whole cell,
    // and the size check refuses it all the same. A cell of another type may
    // be refused for what it holds, or written shorter than it is (a number,
    // a JSON value with white space), so it is needed whole.
    // A position no binding reads is only checked: none of it is kept.
    constexpr std::size_t kWhole = std::string::npos;
    FieldLimits limits;
    for (const auto& binding : bindings) {
        const std::size_t at = binding.header_index;
        if (at >= limits.at.size()) limits.at.resize(at + 1, 0);
        const std::size_t needed = binding.column->type == records::ColumnType::Text ? kRequestBudget : kWhole;
        limits.at[at] = std::max(limits.at[at], needed);
    }
    return limits;
}

void fill_block(CsvReader& reader, RowBlock& block, std::uint64_t first, std::span<const std::size_t> positions, std::size_t max_rows,
                std::size_t max_bytes) {
    block.framed = false;
    block.first = first;
    block.rows = 0;
    block.cells.clear();
    block.cell_ends.clear();
    block.error.reset();
    block.last = false;
    std::vector<std::string_view> fields;
    // At least one row, however large.
    while (block.rows == 0 || (block.rows < max_rows && block.cells.size() < max_bytes)) {
        auto more = read_data_record(reader, fields, first + block.rows);
        if (!more) block.error = std::move(more.error());
        if (!more || !*more) {
            block.last = true;
            return;
        }
        // One resize of each buffer a record, not one per cell: this copy
        // is most of what the reading thread does besides reading.
        std::size_t size = 0;
        for (std::size_t position : positions) size += fields[position].size();
        const std::size_t at = block.cells.size();
        block.cell_ends.resize(block.cell_ends.size() + positions.size());
        std::size_t* end = block.cell_ends.data() + block.cell_ends.size() - positions.size();
        block.cells.resize_and_overwrite(at + size, [&](char* cells, std::size_t) {
            std::size_t offset = at;
            for (std::size_t position : positions) {
                const std::string_view field = fields[position];
                if (!field.empty()) std::memcpy(cells + offset, field.data(), field.size());
                offset += field.size();
                *end++ = offset;
            }
            return offset;
        });
        ++block.rows;
    }
}

void frame_block(RecordFramer& framer, RowBlock& block, std::uint64_t first, std::span<const std::size_t> positions,
                 const FieldLimits& limits, std::size_t max_rows, std::size_t max_bytes) {
    FramedRecords framed = framer.next(block.records, max_rows, max_bytes);
    if (framed.too_long) {
        CsvReader reader = framer.reader_at(framed.at);
        reader.limit_fields(limits.at, limits.past);
        fill_block(reader, block, first, positions, max_rows, max_bytes);
        if (!block.last) framer.resume(reader.position());
        return;
    }
    block.framed = true;
    block.first = first;
    block.rows = framed.records;
    block.at = framed.at;
    block.last = framed.last;
    block.error.reset();
    if (framed.error) block.error = CliError::csv("Failed to parse CSV row " + std::to_string(first + framed.records + 2), std::move(*framed.error));
}

BlockChecker::BlockChecker(const std::vector<ColumnBinding>& bindings, std::span<const std::size_t> positions, const BatchBody& envelope)
    : row_(bindings), positions_(positions), envelope_(envelope), record_(positions.empty() ? 0 : positions.back() + 1) {}

void BlockChecker::check(RowBlock& block) {
    block.keys.clear();
    block.key_ends.clear();
    block.hashes.clear();
    if (block.framed) return check_framed(block);
    const std::size_t width = positions_.size();
    std::size_t start = 0;
    for (std::size_t r = 0; r < block.rows; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t end = block.cell_ends[r * width + c];
            record_[positions_[c]] = std::string_view(block.cells).substr(start, end - start);
            start = end;
        }
        if (auto checked = check_row(block.first + r); !checked) {
            block.error = std::move(checked.error());
            return;
        }
        keep_key(block);
    }
}

void BlockChecker::check_framed(RowBlock& block) {
    CsvReader reader = CsvReader::resume(CsvReader::text_source(block.records), block.at);
    for (std::uint64_t index = block.first;; ++index) {
        auto more = read_data_record(reader, fields_, index);
        if (!more) {
            block.error = std::move(more.error());
            return;
        }
        // A read error the framer met stays the block's.
        if (!*more) return;
        for (std::size_t position : positions_) record_[position] = fields_[position];
        if (auto checked = check_row(index); !checked) {
            block.error = std::move(checked.error());
            return;
        }
        keep_key(block);
    }
}

void BlockChecker::keep_key(RowBlock& block) {
    block.keys.append(key_);
    block.key_ends.push_back(block.keys.size());
    block.hashes.push_back(KeySet::hash(key_));
}

Result<void> BlockChecker::check_row(std::uint64_t index) {
    if (auto read = row_.read(record_, index); !read) return read;
    // A key that cannot be written fails only after the operation's own checks.
    auto keyed = row_.write_key(key_);
    if (auto written = row_.write_operation(operation_); !written) return written;
    if (envelope_.size_with(operation_) > kRequestBudget) return fail(row_too_large(index));
    return keyed;
}

Result<void> add_block_keys(KeySet& keys, RowBlock& block) {
    // Each key's slot is fetched into the cache a few rows before it is
    // looked at: the table is far larger than the cache.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = block.hashes.size();
    for (std::size_t i = 0; i < count && i < kAhead; ++i) keys.prefetch(block.hashes[i]);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) keys.prefetch(block.hashes[i + kAhead]);
        const std::size_t end = block.key_ends[i];
        if (!keys.insert(std::string_view(block.keys).substr(start, end - start), block.hashes[i])) {
            return fail(CliError::api_message("CSV row " + std::to_string(block.first + i + 2) + " duplicates an earlier unique key."));
        }
        start = end;
    }
    if (block.error) return fail(std::move(*block.error));
    return {};
}

}  // namespace lmr::commands::tabrix::import
