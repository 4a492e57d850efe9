/*
 * Carries out the row commands: get one row, query rows, or hand an import on with its options
 * copied. A query is prepared first, then collected page by page into one reply in memory, and
 * printed only when the last page has passed its checks, so a failed page leaves no partial rows
 * on the output. Getting a row is a query too, by row ID, which must come back with exactly one
 * row. The output lock is held while rows are printed.
 */
#include "commands/tabrix/rows/run.hpp"

#include <algorithm>
#include <unordered_set>

#include "api/tabrix_calls.hpp"
#include "commands/shared/stdin_readers.hpp"
#include "commands/tabrix/rows/query_input.hpp"
#include "commands/tabrix/rows/render.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/keyed_hash.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

CliError bound_error(std::string text) { return CliError::api_message(std::move(text)); }

// Order counts as well as content, and lists of different length differ: the collected rows are
// shown under the first page's columns, so a later page has to describe the same ones.
bool same_columns(const std::vector<records::QueryColumn>& a, const std::vector<records::QueryColumn>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const records::QueryColumn& x, const records::QueryColumn& y) {
        return x.id == y.id && x.name == y.name && x.title == y.title && x.physical_name == y.physical_name && x.type == y.type;
    });
}

// A page, or the command's error for a refused query or a failed call.
Result<records::QueryResponse> query_page(const TabrixServices& services, const QueryArgs& args,
                                          const records::TabrixQueryRequest& request) {
    auto reply = args.view_id ? api::query_tabrix_view_rows(services.client, *args.view_id, request)
                              : api::query_tabrix_rows(services.client, args.table_id.value_or(""), request);
    if (!reply) return fail(std::move(reply.error()));
    if (auto* rejected = std::get_if<records::QueryRejected>(&*reply)) return fail(query_invalid_error(*rejected));
    return std::get<records::QueryResponse>(std::move(*reply));
}

// Pages until `total` rows are in or the service has no more, every page
// checked against what was asked and against the first page's columns.
Result<records::QueryResponse> collect_rows(const TabrixServices& services, const QueryArgs& args, std::uint64_t total,
                                            PreparedRowQuery prepared) {
    // One request is reused for the whole run: query and columns stay as prepared, and only the
    // limit and the cursor or offset change between pages.
    auto& request = prepared.request;
    // Cursors are remembered by digest: the service sets their length, and
    // the query should not hold every one it was given.
    platform::SeenTexts seen_cursors;
    std::unordered_set<std::uint64_t> seen_offsets;
    // The starting position counts as seen, so a service that answers with the very cursor or
    // offset the run began at is stopped after the first page rather than asked again.
    if (request.cursor) seen_cursors.first_time(*request.cursor);
    if (request.offset) seen_offsets.insert(*request.offset);

    std::optional<records::QueryResponse> all;
    for (std::uint64_t pages = 0;;) {
        // Tested before a page is fetched, so a run makes at most kQueryPageBound calls. This also
        // ends a run whose pages keep bringing new cursors but no rows.
        if (pages >= kQueryPageBound) {
            return fail(bound_error("TABRIX row query exceeded the " + std::to_string(kQueryPageBound) + "-page safety bound."));
        }
        ++pages;
        auto page = query_page(services, args, request);
        if (!page) return fail(std::move(page.error()));
        if (!all) {
            if (page->rows.size() > total) return fail(bound_error("TABRIX returned more rows than requested."));
            all = std::move(*page);
            all->limit = total;
        } else {
            // The subtraction cannot wrap: the rows held never exceed the total, by the check on
            // the first page and by this one after it. With 200 of 250 held, a page of 51 is
            // refused.
            if (page->rows.size() > total - all->rows.size()) return fail(bound_error("TABRIX returned more rows than requested."));
            if (!same_columns(page->columns, all->columns)) {
                return fail(bound_error("TABRIX changed column metadata while paginating the query."));
            }
            all->rows.insert(all->rows.end(), std::make_move_iterator(page->rows.begin()), std::make_move_iterator(page->rows.end()));
            all->next_cursor = std::move(page->next_cursor);
            all->next_offset = page->next_offset;
            all->has_more = page->has_more;
        }
        // Reaching the total leaves has_more and the continuation as the service gave them; the
        // caller reads them to refuse an unfinished --all or to print a hint.
        if (!all->has_more || all->rows.size() == total) break;

        // An offset from the service is followed even without explicit sorts, and is preferred to
        // a cursor; with explicit sorts a cursor alone is not enough.
        if (all->next_offset || prepared.explicit_sorts) {
            if (!all->next_offset) return fail(bound_error("TABRIX returned hasMore without a continuation offset."));
            if (!seen_offsets.insert(*all->next_offset).second) return fail(bound_error("TABRIX returned a repeated query offset."));
            request.offset = all->next_offset;
        } else {
            if (!all->next_cursor || all->next_cursor->empty()) {
                return fail(bound_error("TABRIX returned hasMore without a continuation cursor."));
            }
            if (!seen_cursors.first_time(*all->next_cursor)) return fail(bound_error("TABRIX returned a repeated query cursor."));
            request.cursor = all->next_cursor;
        }
        // At least 1 here, since a full set has left the loop: for a total of 250 the limits run
        // 100, 100, 50 when the pages come back full.
        request.limit = std::min(kRowsPerRequest, total - all->rows.size());
    }
    return std::move(*all);
}

}  // namespace

Result<void> run_get_row(const GetRowArgs& args, const TabrixServices& services) {
    records::TabrixQueryRequest request;
    request.query = nlohmann::json{{"rowIds", nlohmann::json::array({args.row_id})}};
    // Two rather than one, so that a second match shows up and is refused instead of being cut off
    // unnoticed.
    request.limit = 2;

    Result<records::QueryResult> reply;
    if (args.view_id) {
        auto view = api::get_tabrix_view(services.client, *args.view_id);
        if (!view) return fail(std::move(view.error()));
        // Checked before the rows are asked for, because the view query is not given the table ID
        // and would not notice a view of another table.
        if (view->view.table_id != args.table_id) {
            return fail(CliError::api_message("TABRIX view " + output::with_visible_controls(*args.view_id) + " does not belong to table " +
                                              output::with_visible_controls(args.table_id) + "."));
        }
        reply = api::query_tabrix_view_rows(services.client, *args.view_id, std::move(request));
    } else {
        reply = api::query_tabrix_rows(services.client, args.table_id, std::move(request));
    }
    if (!reply) return fail(std::move(reply.error()));
    if (auto* rejected = std::get_if<records::QueryRejected>(&*reply)) return fail(query_invalid_error(*rejected));
    auto& page = std::get<records::QueryResponse>(*reply);
    if (page.has_more || page.rows.size() > 1) return fail(CliError::api_message("TABRIX row lookup returned more than one row."));
    if (page.rows.empty()) return fail(CliError::api_message("TABRIX row was not found."));

    records::TabrixRowOutput found{std::move(page.columns), std::move(page.rows.front())};
    std::lock_guard lock(services.console.out.lock());
    return print_single_row(services.console.out, found, output_mode(args.output, services.console));
}

Result<void> run_query_rows(const QueryArgs& args, const TabrixServices& services) {
    const std::uint64_t total = args.all ? kQueryAllRowBound : args.limit.value_or(kDefaultQueryLimit);
    // The filter and the sorts are read one after the other: standard input
    // can be only one of them.
    if (auto both = two_stdin_readers({{"--filter-file", args.filter_file}, {"--sort-file", args.sort_file}}, services.console.is_stdin)) {
        return fail(CliError::api(std::move(both->message), std::move(both->hint)));
    }
    auto prepared = build_query_request(args, total);
    if (!prepared) return fail(std::move(prepared.error()));
    auto collected = collect_rows(services, args, total, std::move(*prepared));
    if (!collected) return fail(std::move(collected.error()));
    const auto& reply = *collected;
    // Only a run that filled the total can still have more here. For --all that means the bound
    // was met, and it fails before anything is printed rather than pass off a part as the whole.
    if (args.all && reply.has_more) {
        return fail(bound_error("TABRIX row query exceeded the " + std::to_string(kQueryAllRowBound) + "-row --all safety bound."));
    }

    auto mode = output_mode(args.output, services.console);
    auto& console = services.console;
    if (!args.output.json && !args.output.plain && console.out.is_terminal() && reply.rows.empty()) {
        if (auto said = wrap_output_write_error(print_note(console, "No rows found in this TABRIX table.")); !said) return said;
    }
    {
        std::lock_guard lock(console.out.lock());
        if (auto printed = print_query_rows(console.out, reply, mode); !printed) return printed;
    }
    // The plain and human forms print no continuation, so it is told in a note after the rows.
    // When the reply has neither an offset nor a cursor there is no hint, and the command still
    // succeeds.
    if (mode != OutputMode::Json && reply.has_more) {
        std::string hint;
        if (reply.next_offset) {
            hint = "More rows available. Use --offset " + std::to_string(*reply.next_offset) + " to continue.";
        } else if (reply.next_cursor) {
            hint = "More rows available. Use --cursor " + output::for_sink(*reply.next_cursor, console.err.is_terminal()) +
                   " to continue.";
        }
        if (!hint.empty()) return wrap_output_write_error(print_note(console, hint));
    }
    return {};
}

import::ImportRowsOptions import_options(const ImportRowsArgs& args) {
    import::ImportRowsOptions options;
    options.table_id = args.table_id;
    options.file = args.file.string();
    if (args.mapping) options.mapping = args.mapping->string();
    options.mappings = args.mappings;
    options.date_formats = args.date_formats;
    options.ignore_unmapped = args.ignore_unmapped;
    options.dry_run = args.dry_run;
    options.input_format_csv = args.input_format == RowImportFormat::Csv;
    return options;
}

Result<void> run_tabrix_rows_command(const RowsCommand& command, const TabrixServices& services, const import::Sleeper& sleep) {
    if (const auto* get = std::get_if<GetRowArgs>(&command)) return run_get_row(*get, services);
    if (const auto* query = std::get_if<QueryArgs>(&command)) return run_query_rows(*query, services);
    // The last alternative is taken without a test: a further kind of command needs its own branch
    // above, or std::get throws std::bad_variant_access.
    const auto& args = std::get<ImportRowsArgs>(command);
    return import::run_row_import(import::ImportServices{services.client, services.console, sleep}, import_options(args));
}

}  // namespace lmr::commands::tabrix
