/*
 * Combines a sampled document with whatever the target path already holds, and stores the outcome.
 * write_sample_file drives the steps: read_existing loads and checks the old document,
 * plan_sample_write chooses what to do without touching the disk, write_document stores the chosen
 * document, and report words the outcome from the plan's kind and counts. Refusals are returned
 * before a directory is made or the target is opened for writing, so a refused run leaves the file
 * as it was.
 */
#include "commands/workers/custom_block/sample_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/utf8.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/limits.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::workers {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Goes with both refusals in read_existing. Passing --overwrite helps there because a file with
// unusable content is then treated as absent.
constexpr char kFixHint[] = "Fix or delete the file, or pass --overwrite to replace it.";


// The member `key`, or nothing when the object lacks it.
const json* member(const json& object, const char* key) {
    // The result points into `object` and must not outlive it. A member holding null still yields
    // a pointer, so "present but null" differs from "absent".
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing "rows" counts as 0, the same as an empty array, so the planner sees both as a file
// with no rows to lose.
std::size_t row_count(const json& document) {
    const json* rows = member(document, "rows");
    return rows ? rows->size() : 0;
}

// The file's document; none when there is no usable file (absent, not a
// regular file, or unreadable as a document while --overwrite may replace it).
Result<std::optional<json>> read_existing(const fs::path& path, bool overwrite) {
    struct stat st;
    // Reading a pipe or terminal could block for input, so a target that exists but is not a
    // regular file counts as holding no document. When stat itself fails, the reader below settles
    // whether the file is absent or in error.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
    auto text = platform::read_file_if_exists(path, platform::kInputLimit);
    // A failed read is an error even with --overwrite; the flag only forgives content that was
    // read and found unusable.
    if (!text) return fail(CliError::io("Failed to read " + output::shown_path(path), std::move(text.error())));
    if (!*text) return std::nullopt;
    // With exceptions turned off, bad text gives a discarded value to test instead of a throw. An
    // empty file ends up there too, since empty text is not JSON.
    json document = json::parse(**text, nullptr, false);
    if (document.is_discarded()) {
        if (overwrite) return std::nullopt;
        return fail(CliError::user(output::shown_path(path) + " exists but is not valid JSON.", kFixHint));
    }
    // Valid JSON of the wrong shape, such as [] or {"rows": 5}, stops here. The planning code
    // relies on this when it takes "rows" for an array and "schema" for an object.
    if (!is_data_source_document(document)) {
        if (overwrite) return std::nullopt;
        return fail(CliError::user(output::shown_path(path) + " exists but is not a JSON data source object.", kFixHint));
    }
    return std::optional<json>(std::move(document));
}

// Every sampled row is an object whose members, "id" aside, are properties
// of `schema`.
bool rows_match_schema(const json& rows, const json& schema) {
    // Only names are compared, not value types, and a row may leave properties out. With a schema
    // of "Name" and "Due", {"id": "1", "Name": "x"} passes and {"Age": 3} fails. No rows at all
    // pass.
    for (const auto& row : rows) {
        if (!row.is_object()) return false;
        for (const auto& [name, value] : row.items()) {
            if (name != "id" && !schema.contains(name)) return false;
        }
    }
    return true;
}

SamplePlan whole(SamplePlan::Kind kind, json document) {
    // Counted before the move on the next line, which would leave nothing to count.
    std::size_t count = row_count(document);
    return SamplePlan{kind, std::move(document), count, 0, 0};
}

// A device or pipe the user named (--out /dev/stdout) is written in place:
// no temporary file can be made beside it.
Step<void> write_document(const fs::path& path, std::string_view bytes) {
    struct stat st;
    // A path that stat cannot find also takes the atomic way, which is how a new file comes into
    // being.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return platform::write_file_atomic(path, bytes);
    // No O_CREAT is needed, because stat has just found the target.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Cause::from_errno(errno));
    while (!bytes.empty()) {
        // A write may accept only part of the bytes: if 4 of 10 are taken, the view shrinks to the
        // last 6 and the loop goes round again.
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void report(output::Console& console, const SamplePlan& plan, const fs::path& path) {
    const std::string shown_path = output::shown_path(path);
    switch (plan.kind) {
        case SamplePlan::Kind::Create:
            print_success(console, "Wrote " + shown_path + " (" + std::to_string(plan.count) + " row(s)).");
            break;
        case SamplePlan::Kind::Append:
            // The skipped count comes first, so that a small or zero appended count is already
            // explained.
            if (plan.skipped != 0) {
                print_warning(console, "Skipped " + std::to_string(plan.skipped) + " row(s) already present in " +
                                           shown_path + " (same id).");
            }
            print_success(console, "Appended " + std::to_string(plan.added) + " row(s) to " + shown_path + ".");
            break;
        case SamplePlan::Kind::Overwrite:
            print_success(console, "Overwrote " + shown_path + " (" + std::to_string(plan.count) + " row(s)).");
            break;
        case SamplePlan::Kind::ReplaceRows:
            print_warning(console, "Replaced the rows in " + shown_path + "; the existing schema was kept.");
            print_success(console, "Wrote " + std::to_string(plan.count) + " row(s) to " + shown_path + ".");
            break;
        case SamplePlan::Kind::Unchanged:
            print_success(console, shown_path + " already matches the sample; nothing to write.");
            break;
    }
}

}  // namespace

// Both members are optional, so {} is accepted. A null "rows" or "schema" is refused, because it
// is present without being an array or object.
bool is_data_source_document(const json& value) {
    if (!value.is_object()) return false;
    const json* rows = member(value, "rows");
    const json* schema = member(value, "schema");
    return (!rows || rows->is_array()) && (!schema || schema->is_object());
}

SamplePlan merge_sample_rows(json existing, const json& sampled_rows) {
    // Holds the ids of the existing rows only. Sampled rows are not added to it, so they are
    // compared with the file and not with one another.
    platform::KeyedSet present;
    const json* rows = member(existing, "rows");
    json merged = rows ? *rows : json::array();
    for (const auto& row : merged) {
        const json* id = row.is_object() ? member(row, "id") : nullptr;
        if (id && id->is_string()) present.insert(id->get<std::string>());
    }
    SamplePlan plan{SamplePlan::Kind::Append, {}, 0, 0, 0};
    for (const auto& row : sampled_rows) {
        // A row without a string id cannot be recognised as a repeat and is appended. With ids a
        // and b in the file, a sample of b, c and a row without an id gives 1 skipped and 2 added.
        const json* id = row.is_object() ? member(row, "id") : nullptr;
        if (id && id->is_string() && present.contains(id->get_ref<const std::string&>())) {
            ++plan.skipped;
            continue;
        }
        merged.push_back(row);
        ++plan.added;
    }
    // Only an empty sample counts as Unchanged. If 3 rows are sampled and all are known, the plan
    // stays an Append with 3 skipped and 0 added, so the user learns why nothing was added.
    if (plan.added == 0 && plan.skipped == 0) return SamplePlan{SamplePlan::Kind::Unchanged, {}, 0, 0, 0};
    // Only "rows" is replaced; the schema and other members of the existing document are carried
    // over.
    existing["rows"] = std::move(merged);
    plan.document = std::move(existing);
    return plan;
}

Result<SamplePlan> plan_sample_write(const std::optional<json>& existing, const json& sampled, bool row_only,
                                     bool overwrite) {
    const json* sampled_rows_member = member(sampled, "rows");
    const json sampled_rows = sampled_rows_member ? *sampled_rows_member : json::array();
    if (!existing) {
        // Rows alone would make a file without a schema, so row-only needs a target that already
        // exists.
        if (row_only) {
            return fail(CliError::user("The target file does not exist, so there is no schema to append rows to.",
                                       "Run again without --row-only to write the schema and rows together."));
        }
        return whole(SamplePlan::Kind::Create, sampled);
    }
    const json* existing_schema = member(*existing, "schema");
    const bool has_rows = row_count(*existing) != 0;
    if (!row_only) {
        // A file without rows has no data to lose, so it is replaced even without --overwrite,
        // whatever its schema says.
        if (overwrite || !has_rows) return whole(SamplePlan::Kind::Overwrite, sampled);
        const json* sampled_schema = member(sampled, "schema");
        // Two absent schemas count as equal, while one present and one absent conflict. The
        // comparison is deep, so a changed property setting conflicts as much as a renamed
        // property.
        const bool same_schema = (!existing_schema && !sampled_schema) ||
                                 (existing_schema && sampled_schema && *existing_schema == *sampled_schema);
        if (!same_schema) {
            return fail(CliError::user("The sampled schema conflicts with the target file's schema.",
                                       "Pass --overwrite to replace the file; its existing rows will be dropped."));
        }
        return merge_sample_rows(*existing, sampled_rows);
    }
    // Row-only with neither a schema nor rows, as in {}, falls back to writing the full sample.
    // With rows but no schema it is refused, even under --overwrite.
    if (!existing_schema) {
        if (has_rows) {
            return fail(CliError::user("The target file has rows but no schema; appending rows would keep it unbindable.",
                                       "Sample without --row-only to write the schema and rows together."));
        }
        return whole(SamplePlan::Kind::Create, sampled);
    }
    // Checked before `overwrite` is looked at: row-only keeps the old schema in either case, so
    // the new rows must fit it.
    if (!rows_match_schema(sampled_rows, *existing_schema)) {
        return fail(CliError::user("The sampled rows do not match the target file's schema.",
                                   "Sample without --row-only to replace the whole file."));
    }
    if (overwrite) {
        json replaced = *existing;
        replaced["rows"] = sampled_rows;
        return SamplePlan{SamplePlan::Kind::ReplaceRows, std::move(replaced), sampled_rows.size(), 0, 0};
    }
    return merge_sample_rows(*existing, sampled_rows);
}

Result<void> write_sample_file(output::Console& console, const json& sampled, const fs::path& path, bool row_only,
                               bool overwrite) {
    auto existing = read_existing(path, overwrite);
    if (!existing) return std::unexpected(std::move(existing.error()));
    auto plan = plan_sample_write(*existing, sampled, row_only, overwrite);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // An Unchanged plan carries a null document, and writing it would replace the file's content
    // with "null".
    if (plan->kind != SamplePlan::Kind::Unchanged) {
        auto text = output::json_value_text(plan->document);
        if (!text) return fail(CliError::json("Failed to serialize the data source file", std::move(text.error())));
        *text += '\n';
        const fs::path parent = path.parent_path();
        // A bare file name such as sample.json has an empty parent, and there is no directory to
        // make.
        if (!parent.empty()) {
            if (auto made = platform::make_dirs(parent, 0777); !made) {
                return fail(CliError::io("Failed to create " + output::shown_path(parent), std::move(made.error())));
            }
        }
        if (auto written = write_document(path, *text); !written) {
            return fail(CliError::io("Failed to write " + output::shown_path(path), std::move(written.error())));
        }
    }
    // Reached only once the write has succeeded or was not needed, so a success line never
    // precedes a failure.
    report(console, *plan, path);
    return {};
}

}  // namespace lmr::commands::workers
