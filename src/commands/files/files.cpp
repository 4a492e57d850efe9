/*
 * Carries out the `files` commands against the public API. `run_files_command` picks the function
 * by the alternative the command holds; getting and listing are done here, while creating goes to
 * `upload_file` along with the source of the bytes. Both functions here open a context, send one
 * GET through `send_and_read` and print what comes back in the chosen output mode. The first step
 * to fail hands its error to the caller.
 */
#include "commands/files/files.hpp"

#include <unistd.h>

#include <mutex>

#include "commands/files/stdin_snapshot.hpp"
#include "commands/files/upload_output.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/table.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::files {

namespace {

// A request that fails returns its own error before anything is read. `read_context` is the
// message passed on to the reader for the parsing step.
Result<records::Value> send_and_read(const public_api::PublicApiContext& context, std::string path,
                                     std::string_view read_context) {
    auto reply = public_api::execute_public_api_request(context, {.method = "GET", .path = std::move(path)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(context.console, std::move(*reply), read_context, context.verbose);
}

}  // namespace

// `isatty` gives 1 only for a terminal, so a pipe, a file or a closed descriptor all count as not
// a terminal. The link reader is left at its default.
UploadSource process_upload_source() {
    return {STDIN_FILENO, ::isatty(STDIN_FILENO) == 1, system_temp_directory(), {}};
}

Result<void> get_file_upload(const datasources::LookupInputs& inputs, const GetArgs& args) {
    // An ID no path can carry is refused before any lookup or request.
    auto segment = public_api::encode_path_segment(args.upload_id, "file upload ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    // The path takes the encoded segment, not the ID as typed.
    auto record = send_and_read(*context, "/v1/file_uploads/" + *segment, "Failed to parse the file upload details");
    if (!record) return std::unexpected(std::move(record.error()));
    return print_file_upload(inputs.console, *record, args.json, args.plain);
}

Result<void> list_file_uploads(const datasources::LookupInputs& inputs, const ListArgs& args) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    auto reply = send_and_read(*context, "/v1/file_uploads", "Failed to parse the file uploads list");
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A missing `results`, or one that is not an array, is an error and not an empty list. `reply`
    // stays in scope until the printing below is done.
    auto results = records::find(reply->root(), "results");
    if (!results || !records::is_array(*results))
        return fail(CliError::api_message("File uploads list response did not include `results`."));

    output::Console& console = inputs.console;
    auto mode = output::output_mode_from_flags(args.json, args.plain, console);
    // An absent or non-boolean `has_more` counts as false: the list is still printed, just without
    // the warning.
    auto more = records::find(reply->root(), "has_more");
    const bool has_more = more && more->kind() == records::Value::Kind::Boolean && more->boolean();
    auto warn_more = [&] {
        if (has_more) {
            print_warning(console,
                          "Pagination is not implemented yet for `lmr files "
                          "list`; use `lmr api v1/file_uploads` for "
                          "cursor-based pagination queries.");
        }
    };

    // Only the `results` array is written, so the warning is the one sign of further pages in this
    // mode. It is printed before the lock is taken, which keeps `print_warning` from running while
    // this function holds it.
    if (mode == output::OutputMode::Json) {
        warn_more();
        std::lock_guard hold(console.out.lock());
        return records::write_value(console.out, *results, "Failed to serialize file uploads");
    }
    // JSON has returned by now, with an empty array as its output. Of the other modes only the
    // human one gets a note; the rest print no rows and no header.
    if (results->size() == 0) {
        if (mode == output::OutputMode::Human) {
            if (auto written =
                    wrap_output_write_error(print_note(console, "No file uploads found for this integration."));
                !written)
                return written;
        }
        warn_more();
        return {};
    }
    // The order has to follow the headers of the table below, since the position of a key decides
    // its column: `filename` is second and lands under FILENAME.
    static constexpr const char* kFields[] = {"id",           "filename",       "status",
                                              "content_type", "content_length", "created_time"};
    output::Table table({"ID", "FILENAME", "STATUS", "CONTENT TYPE", "CONTENT LENGTH", "CREATED TIME"});
    results->for_each_element([&](records::Value::Ref upload) {
        std::vector<std::string> row;
        for (const char* field : kFields) {
            row.push_back(records::value_field_text(upload, field));
        }
        table.add_row(std::move(row));
    });
    // The warning comes after the table here, and is skipped when the table could not be printed.
    if (auto printed = table.print(console.out, mode); !printed) return printed;
    warn_more();
    return {};
}

// After the two tests the command must hold `ListArgs`; `std::get` throws
// `std::bad_variant_access` otherwise. A new alternative therefore needs its own branch before the
// last line.
Result<void> run_files_command(const datasources::LookupInputs& inputs, const FilesCommand& command,
                               const UploadSource& source) {
    if (const auto* create = std::get_if<CreateArgs>(&command)) return upload_file(inputs, *create, source);
    if (const auto* get = std::get_if<GetArgs>(&command)) return get_file_upload(inputs, *get);
    return list_file_uploads(inputs, std::get<ListArgs>(command));
}

}  // namespace lmr::commands::files
