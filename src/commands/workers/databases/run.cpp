// `workers databases list|attach|detach`: the worker's declared databases
// and the binding of an existing database to one of its keys.
#include <algorithm>

#include "api/typed_call.hpp"
#include "commands/datasources/datasources.hpp"
#include "commands/datasources/resolution.hpp"
#include "commands/workers/databases/command.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/sync/report.hpp"
#include "commands/workers/worker_output.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "records/print.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"

namespace lmr::commands::workers {

// What attach prints in JSON mode: the key as the user typed it and the collection ID from the
// reply.
struct AttachedDatabase {
    std::string database_key;
    std::string collection_id;
};

// What detach prints in JSON mode. `released` is false when the database was already trashed or
// deleted, which still counts as a successful detach.
struct DetachedDatabase {
    std::string database_key;
    std::string collection_id;
    bool released = false;
};

}  // namespace lmr::commands::workers

// A specialization must be declared in a namespace enclosing its template and before the first use
// that would instantiate it. That is why the workers namespace is closed here and reopened below,
// ahead of the print_json calls.
template <>
struct lmr::records::RecordDecl<lmr::commands::workers::AttachedDatabase> {
    using T = lmr::commands::workers::AttachedDatabase;
    static constexpr std::string_view name = "AttachedDatabase";
    // The strings are the names that readers of the JSON output see. A C++ member can be renamed
    // freely, but changing a string changes the output.
    static constexpr auto fields = std::tuple{
        field::required("databaseKey", &T::database_key),
        field::required("collectionId", &T::collection_id),
    };
};

// Placed ahead of run_workers_databases_detach for the same reason as the specialization above.
template <>
struct lmr::records::RecordDecl<lmr::commands::workers::DetachedDatabase> {
    using T = lmr::commands::workers::DetachedDatabase;
    static constexpr std::string_view name = "DetachedDatabase";
    static constexpr auto fields = std::tuple{
        field::required("databaseKey", &T::database_key),
        field::required("collectionId", &T::collection_id),
        field::required("released", &T::released),
    };
};

namespace lmr::commands::workers {

namespace {

using records::DatabaseDeclarationType;

std::string type_word(DatabaseDeclarationType type) { return std::string(records::wire_name(type)); }

// Text already at or beyond the width is returned as it is, never cut. Widths are in bytes, both
// here and where print_declarations measures the keys, so the two agree.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

Result<void> print_declarations(CommandContext& context, output::OutputMode mode,
                                const std::vector<records::DatabaseDeclaration>& databases, const std::string& base_url) {
    output::Console& console = context.console;
    // Json and Plain return from inside the switch, so the empty-list note and the table below are
    // for human readers only.
    switch (mode) {
        case output::OutputMode::Json:
            return records::print_json(console.out, databases, "Failed to serialize databases");
        case output::OutputMode::Plain:
            for (const auto& d : databases) {
                // A declaration with no database still gets its third field, left empty, so the
                // number of columns stays the same for scripts. The first failed write ends the
                // loop.
                if (auto r = print_plain_line(console, {d.key, type_word(d.type), d.collection_id.value_or("")}); !r) return r;
            }
            return {};
        case output::OutputMode::Human:
            break;
    }
    if (databases.empty()) return wrap_output_write_error(print_note(console, "No databases declared for this worker."));
    // Starts at the length of the "KEY" heading, so short keys cannot make the column narrower
    // than its title. With keys "a" and "tasks" the width becomes 5: the heading gets 2 blanks and
    // "a" gets 4.
    std::size_t key_width = 3;
    bool attached = false;
    std::vector<std::string> keys;
    for (const auto& d : databases) {
        // Cleaned before it is measured, since cleaning can change the length. `keys` keeps the
        // order of `databases`, and the second loop relies on that to index both.
        keys.push_back(output::sanitize_for_terminal(d.key));
        key_width = std::max(key_width, keys.back().size());
        attached = attached || d.type == DatabaseDeclarationType::Attached;
    }
    // The column grows by one as soon as one attached database is listed, and the heading is
    // padded to the same width as the rows.
    const std::size_t type_width = attached ? 8 : 7;
    std::string table = padded("KEY", key_width) + "  " + padded("TYPE", type_width) + "  DATABASE\n";
    for (std::size_t i = 0; i < databases.size(); ++i) {
        const auto& d = databases[i];
        // Where plain output leaves the field empty, the table says in words that nothing is
        // attached.
        std::string cell = d.collection_id ? output::sanitize_for_terminal(database_link(base_url, *d.collection_id))
                                           : std::string("(not attached)");
        table += padded(keys[i], key_width) + "  " + padded(type_word(d.type), type_width) + "  " + cell + "\n";
    }
    // The table is built whole and written once, so there is a single write error to report.
    return wrap_output_write_error(console.out.write(table));
}

// Refused off a terminal (with the command's own message), else the question.
Result<bool> confirm_database_change(CommandContext& context, std::string question, std::string refusal,
                                     std::string hint) {
    // Without a terminal nobody can answer, and this is an error instead of a "no": a script that
    // forgot --yes then fails visibly instead of seeming to succeed with nothing done.
    if (!is_interactive(context)) return fail(CliError::user(std::move(refusal), std::move(hint)));
    return confirm_change(context, false, std::move(question));
}

Result<bool> confirm_database_attach(CommandContext& context, const std::string& key, const std::string& data_source,
                                     const std::string& worker_id) {
    output::Console& console = context.console;
    // The warning and the block after it are printed before the terminal check, so a run refused
    // for lack of a terminal has also shown what attaching would do.
    print_warning(console, "This overwrites data in an existing Lumora database.");
    // The key is the user's word: each piece of the block is cleaned here.
    const std::string shown_key = output::with_visible_controls(key);
    // Collects the whole explanation so that it goes out in one write.
    std::string block;
    output::append_styled(block, output::style::kDimmed,
                          "  Worker " + worker_id + " takes control of it as " + output::in_single_quotes(key) +
                              ".\n"
                              "  Every column the manifest declares is added and locked read-only in Lumora.\n"
                              "  The sync then owns the rows: rows whose primary key the worker also produces\n"
                              "  are overwritten, and in replace mode, the default, rows it does not produce\n"
                              "  are deleted.\n"
                              "  `lmr workers databases detach " +
                              shown_key +
                              "` releases the database, but\n"
                              "  overwritten and deleted rows are not restored.");
    // Added outside the styled text. A failure to write the block is ignored, and the question
    // below still decides whether to go on.
    block += '\n';
    (void)output::open_styled_stderr(console).write_all(block);
    return confirm_database_change(context,
                                   "Attach data source " + output::with_visible_controls(data_source) + " to worker " + worker_id + " as " +
                                        output::in_single_quotes(key) + "?",
                                   "Attaching database " + output::in_single_quotes(key) + " requires confirmation.",
                                   "Use --yes to attach without confirmation in a non-interactive environment.");
}

Result<bool> confirm_database_detach(CommandContext& context, const std::string& target, const std::string& worker_id) {
    // `target` is the key or ID from the command line, not the resolved data source, so the user
    // sees what they named. No warning block comes first, as the question itself says that the
    // data stays.
    return confirm_database_change(
        context, "Detach database " + output::in_single_quotes(target) + " from worker " + worker_id +
                     "? The database and its data stay in place.",
        "Detaching database " + output::in_single_quotes(target) + " requires confirmation.",
        "Use --yes to detach without confirmation in a non-interactive environment.");
}

CliError explain_attach_conflict(CliError error, const std::string& data_source) {
    // Errors that did not come from the API, and those that already carry a hint, pass through
    // unchanged, so a more specific hint is not replaced.
    if (error.kind() != CliError::Kind::Api || error.hint()) return error;
    if (error.status() == 404)
        return CliError::with_hint(std::move(error), "Check that " + output::in_backticks(data_source) +
                                                         " is a database in this workspace and that the worker and "
                                                         "database share the same workspace.");
    // The status alone is not enough, because a 409 with another message might not be cured by a
    // retry. The match depends on the server's wording; if it does not match, the error is
    // returned without the hint.
    if (error.status() == 409 && error.message().find("modified while attaching") != std::string::npos)
        return CliError::with_hint(std::move(error), "Run the attach command again.");
    return error;
}

// Used by attach and by detach with --data_source, so both turn the user's ID or link into a data
// source by the same route.
Result<std::string> data_source_of(CommandContext& context, const std::string& database) {
    return datasources::resolve_database_data_source(datasources::lookup_inputs(context), std::nullopt, database);
}

}  // namespace

Result<void> run_workers_databases_list(CommandContext& context, const DatabasesListArgs& args) {
    // Worked out before connecting, so a missing worker ID is reported without needing credentials
    // or the network.
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return fail(std::move(connection.error()));
    auto reply = api::read_call<records::ListDatabasesResponse>(connection->client, "/api/v3/workersListDatabases",
                                                                records::WorkerIdRequest{*worker_id}, "Failed to list databases",
                                                                "Failed to parse list databases response");
    if (!reply) return fail(std::move(reply.error()));
    // The links in the table are built on the base URL of the connection that produced the list.
    return print_declarations(context, output_mode(context, args.json, args.plain), reply->databases,
                              connection->credentials.base_url);
}

Result<void> run_workers_databases_attach(CommandContext& context, const DatabasesAttachArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    // Fetched before the lookup and the confirmation, so nobody agrees to the change only to learn
    // that there are no usable credentials.
    auto credentials = context.credentials(std::nullopt);
    if (!credentials) return fail(std::move(credentials.error()));
    const output::OutputMode mode = output_mode(context, args.json, args.plain);
    // Resolved ahead of the question because the question names the data source found, and that
    // same value is sent in the request.
    auto data_source = data_source_of(context, args.database);
    if (!data_source) return fail(std::move(data_source.error()));
    if (!args.yes) {
        auto go_on = confirm_database_attach(context, args.database_key, *data_source, *worker_id);
        if (!go_on) return fail(std::move(go_on.error()));
        // Declining is not an error: the command succeeds, sends no attach request and prints no
        // result, in JSON mode too.
        if (!*go_on) return {};
    }
    api::ApiClient client = make_client(context, *credentials);
    auto reply = api::call<records::AttachDatabaseResponse>(
        client, "/api/v3/workersAttachDatabase", records::AttachDatabaseRequest{*worker_id, args.database_key, *data_source},
        "Failed to attach worker database", "Failed to parse attach worker database response");
    // The resolved ID is passed along so that the hint for a 404 can name what was looked for.
    if (!reply) return fail(explain_attach_conflict(std::move(reply.error()), *data_source));

    output::Console& console = context.console;
    switch (mode) {
        case output::OutputMode::Json:
            // The key comes from the arguments, while the collection ID is the server's answer and
            // not the ID that was sent.
            return records::print_json(console.out, AttachedDatabase{args.database_key, reply->collection_id},
                                       "Failed to serialize attached database result");
        case output::OutputMode::Plain:
            return print_plain_line(console, {args.database_key, reply->collection_id});
        case output::OutputMode::Human:
            break;
    }
    // Human output only, as the other two modes have returned by now.
    print_success(console, "Database " + output::in_single_quotes(args.database_key) + " attached");
    // Built from the ID in the reply, so it leads to the database the server reports as attached.
    const std::string link = database_link(credentials->base_url, reply->collection_id);
    std::string line;
    output::append_styled(line, output::style::kDimmed,
                          "database: " + output::format_hyperlink(console, output::sanitize_for_terminal(link), true));
    // As with the confirmation block, a failed write of this line is ignored: the attach has
    // already happened and its success was announced.
    line += '\n';
    (void)output::open_styled_stderr(console).write_all(line);
    return {};
}

Result<void> run_workers_databases_detach(CommandContext& context, const DatabasesDetachArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    auto credentials = context.credentials(std::nullopt);
    if (!credentials) return fail(std::move(credentials.error()));
    // Names the database in the question and stands in for the key if the reply has none. The
    // argument rules leave one of the two set, so the empty fallback is not expected to be used.
    const std::string target = args.database_key ? *args.database_key : args.data_source.value_or("");
    // Both selectors start absent and just one is filled in below, so the request names the
    // database in a single way.
    records::DetachDatabaseRequest body{*worker_id, std::nullopt, std::nullopt};
    // A data source is looked up only when there is no key; if a caller sets both, the key wins.
    if (args.data_source && !args.database_key) {
        auto data_source = data_source_of(context, *args.data_source);
        if (!data_source) return fail(std::move(data_source.error()));
        body.collection_id = *data_source;
    } else {
        body.database_key = target;
    }
    const output::OutputMode mode = output_mode(context, args.json, args.plain);
    if (!args.yes) {
        // Asked after the lookup, so an ID that cannot be resolved fails before the user is
        // questioned.
        auto go_on = confirm_database_detach(context, target, *worker_id);
        if (!go_on) return fail(std::move(go_on.error()));
        // A "no" ends the command as a success with the binding untouched.
        if (!*go_on) return {};
    }
    api::ApiClient client = make_client(context, *credentials);
    auto reply = api::call<records::DetachDatabaseResponse>(client, "/api/v3/workersDetachDatabase", body,
                                                            "Failed to detach worker database",
                                                            "Failed to parse detach worker database response");
    if (!reply) {
        CliError error = std::move(reply.error());
        // Only a 409 carrying this text means that the binding changed during the request, and
        // only then is running the command again suggested. Other conflicts keep their own
        // message.
        if (error.kind() == CliError::Kind::Api && error.status() == 409 &&
            error.message().find("DynamoConditionalCheckError") != std::string::npos)
            error = CliError::with_hint(std::move(error),
                                        "The database binding changed while this command was running. Run the detach "
                                        "command again.");
        return fail(std::move(error));
    }
    // After a detach by data source, `target` is an ID, so the key in the reply is preferred:
    // given an ID bound to "tasks", the output says "tasks" if the server returns it.
    const std::string key = reply->database_key.value_or(target);
    output::Console& console = context.console;
    switch (mode) {
        case output::OutputMode::Json:
            return records::print_json(console.out, DetachedDatabase{key, reply->collection_id, reply->released},
                                       "Failed to serialize detached database result");
        case output::OutputMode::Plain:
            // The flag is spelled out as a word, so the third field is never empty.
            return print_plain_line(console, {key, reply->collection_id, reply->released ? "true" : "false"});
        case output::OutputMode::Human:
            break;
    }
    const std::string shown = output::in_single_quotes(key);
    // Both outcomes are reported as success, because the key is free either way; the longer text
    // tells the user that there was no live database left to release.
    print_success(console, reply->released ? "Database " + shown + " detached"
                                           : "Database " + shown + " detached; database was already trashed or deleted");
    return {};
}

}  // namespace lmr::commands::workers
