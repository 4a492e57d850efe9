// One CSV record into one row operation, written as the bytes that go into
// a request: each bound cell converted to the value its column's type takes
// and split into the row's unique key and its other values, then written as
// {"type":"upsert","key":{…},"values":{…}} with the members in name order.
// The encoder is made once per pass and reused for every row, so a row costs
// no allocation beyond what its cells need the first time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "commands/tabrix/rows/import/cell_value.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

class RowEncoder {
public:
    explicit RowEncoder(const std::vector<ColumnBinding>& bindings);

    // Converts the data record at 0-based `index` (row index + 2 in
    // messages: the header is row 1), whose fields are valid UTF-8 and must
    // stay in place until the row is written: text cells are not copied. Cells are visited in binding order, so
    // the first refusal reported is always the same one.
    Result<void> read(std::span<const std::string_view> record, std::uint64_t index);

    // The compact JSON of the row last read, in place of `out`'s content.
    Result<void> write_operation(std::string& out) const;
    // Its unique key in the short form of `append_key_part`, in place of
    // `out`'s content: equal for two rows exactly when their canonical key
    // texts are.
    Result<void> write_key(std::string& out) const;

private:
    // One member of the written `key` or `values` object.
    struct Member {
        std::size_t cell;        // index into bindings_ and cells_
        std::string name_json;   // ,"name": with the name as a JSON string
    };

    void append_members(std::string& out, const std::vector<Member>& members) const;

    const std::vector<ColumnBinding>& bindings_;
    std::vector<CellValue> cells_;  // one per binding
    std::vector<Member> key_;       // in name order, each name once
    std::vector<Member> values_;
    bool names_valid_ = true;       // every column name is valid UTF-8
};

}  // namespace lmr::commands::tabrix::import
