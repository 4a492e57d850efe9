// Writing a sampled local data source to its file: a new file, rows appended
// to the file a previous sample wrote (rows it already holds, by "id", are
// skipped), or the file replaced when --overwrite allows it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::workers {

struct SamplePlan {
    enum class Kind { Create, Unchanged, Append, Overwrite, ReplaceRows };
    Kind kind = Kind::Create;
    // What is written (nothing for Unchanged).
    nlohmann::json document;
    // Rows of the sampled document (Create, Overwrite, ReplaceRows).
    std::size_t count = 0;
    // Append only.
    std::size_t added = 0;
    std::size_t skipped = 0;
};

// An object whose "rows", when present, is an array and whose "schema", when
// present, is an object.
bool is_data_source_document(const nlohmann::json& value);

// `existing` with the sampled rows appended, but for those whose string "id"
// one of its rows already has: Unchanged when there were no sampled rows.
SamplePlan merge_sample_rows(nlohmann::json existing, const nlohmann::json& sampled_rows);

// What to do with `sampled` given the file's document (none when there is no
// usable file); a refusal says why and what to pass instead.
Result<SamplePlan> plan_sample_write(const std::optional<nlohmann::json>& existing, const nlohmann::json& sampled,
                                     bool row_only, bool overwrite);

// Reads the file at `path`, plans, writes (through a temporary file renamed
// over it) and reports the outcome on standard error.
Result<void> write_sample_file(output::Console& console, const nlohmann::json& sampled, const std::filesystem::path& path,
                               bool row_only, bool overwrite);

}  // namespace lmr::commands::workers
