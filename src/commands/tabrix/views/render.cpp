/*
 * Prints views, joins and the results of changes in three modes: human, plain and JSON. JSON hands
 * the reply record to `print_record_json`, while the other modes pick fields and lay them out as
 * tables, tab-separated lines or short messages. Functions given a Console take the output lock
 * themselves around their JSON or table output; `print_view_list` and `print_view` are given a
 * Sink and take no lock. Write and serialization failures come back as the Result.
 */
#include "commands/tabrix/views/render.hpp"

#include "commands/tabrix/run_support.hpp"
#include "commands/tabrix/tables/render.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;
using records::wire_name;

Result<void> write(output::Sink& out, std::string_view text) { return wrap_output_write_error(out.write(text)); }

// A column with no related collection gives an empty string, which keeps its place in the row.
std::string related_collection(const records::ColumnConfig& config) { return config.id.value_or(""); }

// The properties a join projects: each saved column's column ID, else its
// property ID; a column with neither is left out.
std::string join_properties(const records::SavedViewJoin& join) {
    std::string text;
    for (const auto& column : join.columns) {
        // Falls back to the property ID only when the column ID is absent. Both are optionals, so
        // the reference may still point to an empty one, which the next line skips.
        const auto& id = column.column_id ? column.column_id : column.property_id;
        if (!id) continue;
        // Tests the text and not the loop position, so a skipped first column leaves no leading
        // comma: no ID, "a", "b" gives "a,b".
        if (!text.empty()) text.push_back(',');
        text += *id;
    }
    return text;
}

// Shared by property and join changes, which differ in reply type, ID and wording. `success` is
// used in human mode only and `failure` in JSON mode only.
template <class Reply>
Result<void> print_mutation(output::Console& console, const Reply& reply, const std::string& id, OutputMode mode,
                            std::string_view success, std::string_view failure) {
    switch (mode) {
        case OutputMode::Human:
            print_success(console, std::string(success) + shown(id));
            return {};
        case OutputMode::Plain:
            // Just the ID on a line, so a script can take the output as it is.
            return write(console.out, id + "\n");
        case OutputMode::Json:
            break;
    }
    // Reached in JSON mode only, as the other cases return. The lock is held until the record is
    // written.
    std::lock_guard lock(console.out.lock());
    return print_record_json(console.out, reply, failure);
}

}  // namespace

// The test for both must come first; after it, each single test means "this one and not the
// other".
std::string_view view_addressable_text(const records::ViewSummary& view) {
    if (view.query_addressable && view.sql_addressable) return "query,sql";
    if (view.query_addressable) return "query";
    if (view.sql_addressable) return "sql";
    return "none";
}

Result<void> print_view_list(output::Sink& out, const std::vector<records::ViewSummary>& views, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, views, "Failed to serialize TABRIX views");
    // Human and plain share these rows, and `mode` is passed on to `print`. A missing title
    // becomes an empty cell, so the columns stay aligned.
    auto table = tabrix_table({"ID", "NAME", "TITLE", "ROLE", "GENERATION", "ADDRESSABLE", "UPDATED"});
    for (const auto& v : views) {
        table.add_row({v.id, v.name, v.title.value_or(""), std::string(wire_name(v.role)), std::to_string(v.generation),
                       std::string(view_addressable_text(v)), v.updated_at});
    }
    return table.print(out, mode);
}

// Plain and human output are gathered in one string and written at the end. If the query cannot be
// serialized, the error is returned and no part of the view has been printed.
Result<void> print_view(output::Sink& out, const records::ViewGetResponse& reply, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, reply, "Failed to serialize TABRIX view");
    const auto& v = reply.view;
    if (mode == OutputMode::Plain) {
        const bool terminal = out.is_terminal();
        // The sink is asked once whether it is a terminal, and each text cell is prepared
        // accordingly.
        auto cell = [terminal](std::string_view text) { return output::plain_cell(text, terminal); };
        // One line of eight tab-separated fields, the first being the tag "view". A missing title
        // leaves an empty field, so the later ones keep their positions. The update time appears
        // only in the human and JSON forms.
        std::string text = "view\t" + cell(v.id) + "\t" + cell(v.table_id) + "\t" + cell(v.name) + "\t" +
                           cell(v.title.value_or("")) + "\t" + std::string(wire_name(v.role)) + "\t" +
                           std::to_string(v.generation) + "\t" + std::string(view_addressable_text(v)) + "\n";
        // Each column also gives eight fields, tagged "column", so a reader can tell the line
        // types apart by the first field.
        for (const auto& c : reply.columns) {
            text += "column\t" + cell(c.id) + "\t" + cell(c.name) + "\t" + cell(c.physical_name.value_or("")) + "\t" +
                    std::string(wire_name(c.type)) + "\t" + std::string(wire_name(c.source)) + "\t" +
                    std::string(wire_name(c.mutability)) + "\t" + cell(related_collection(c.config)) + "\n";
        }
        if (reply.query) {
            // The compact form suits the one-line record; human mode uses the indented form
            // instead.
            auto query = records::write_compact(*reply.query);
            if (!query) return fail(CliError::json("Failed to serialize TABRIX view query", std::move(query.error())));
            text += "query\t" + cell(*query) + "\n";
        }
        return write(out, text);
    }
    std::string text;
    append_label_line(text, "ID", 19, v.id);
    append_label_line(text, "Table ID", 19, v.table_id);
    append_label_line(text, "Name", 19, v.name);
    // Human mode says "(untitled)" where plain mode leaves the field empty.
    append_label_line(text, "Title", 19, v.title.value_or("(untitled)"));
    append_label_line(text, "Role", 19, wire_name(v.role));
    append_label_line(text, "Generation", 19, std::to_string(v.generation));
    append_label_line(text, "Addressable", 19, view_addressable_text(v));
    append_label_line(text, "Updated", 19, v.updated_at);
    // With no columns the whole table is left out, header included.
    if (!reply.columns.empty()) {
        auto columns =
            tabrix_table({"COLUMN ID", "NAME", "PHYSICAL", "TYPE", "SOURCE", "MUTABILITY", "RELATED COLLECTION"});
        for (const auto& c : reply.columns) {
            columns.add_row({c.id, c.name, c.physical_name.value_or(""), std::string(wire_name(c.type)),
                             std::string(wire_name(c.source)), std::string(wire_name(c.mutability)),
                             related_collection(c.config)});
        }
        // Rendered to a string and not printed directly, so it stays in order with the labels
        // above and the query below.
        text += "\n" + columns.render(mode, out.is_terminal());
    }
    if (reply.query) {
        auto query = records::write_pretty(*reply.query);
        if (!query) return fail(CliError::json("Failed to serialize TABRIX view query", std::move(query.error())));
        text += "\nQuery\n" + shown(*query) + "\n";
    }
    return write(out, text);
}

Result<void> print_view_joins(output::Console& console, const records::ViewJoinsResponse& reply, OutputMode mode) {
    // The note goes to the error stream, leaving standard output empty. Plain and JSON skip this
    // branch, so scripts still get the usual form for an empty list.
    if (mode == OutputMode::Human && reply.joins.empty()) {
        return write(console.err, "No saved joins found for this view.\n");
    }
    // Taken after the early return and held for both the JSON and the table output.
    std::lock_guard lock(console.out.lock());
    if (mode == OutputMode::Json) return print_record_json(console.out, reply, "Failed to serialize TABRIX joins");
    auto table = tabrix_table({"ID", "SOURCE", "TARGET", "LEFT KEY", "RIGHT KEY", "PROPERTIES"});
    for (const auto& join : reply.joins) {
        std::string source;
        std::string target;
        std::string right_key;
        // The two source types name their fields differently; this maps them to the same three
        // cells. `std::get` in the other branch throws if the variant holds anything but a
        // Collection, so a new source type needs its own branch.
        if (const auto* tabrix = std::get_if<records::SavedJoinSource::Tabrix>(&join.source.value)) {
            source = "tabrix";
            target = tabrix->table_id;
            right_key = tabrix->right_column_id;
        } else {
            const auto& collection = std::get<records::SavedJoinSource::Collection>(join.source.value);
            source = "collection";
            target = collection.collection_id;
            right_key = collection.right_property_id;
        }
        table.add_row({join.id, source, target, join.left_column_id, right_key, join_properties(join)});
    }
    return table.print(console.out, mode);
}

// With `done` as "created" the human message starts "View property created: ", followed by the
// column ID.
Result<void> print_property_mutation(output::Console& console, const records::ViewColumnMutationResponse& reply,
                                     OutputMode mode, std::string_view done) {
    return print_mutation(console, reply, reply.column_id, mode, "View property " + std::string(done) + ": ",
                          "Failed to serialize TABRIX view property mutation");
}

// Takes "created", "updated" or "deleted" from the run functions, and passes on the join ID from
// the reply.
Result<void> print_join_mutation(output::Console& console, const records::ViewJoinMutationResponse& reply,
                                 OutputMode mode, std::string_view done) {
    return print_mutation(console, reply, reply.join_id, mode, "View join " + std::string(done) + ": ",
                          "Failed to serialize TABRIX view join mutation");
}

Result<void> print_detach_result(output::Console& console, const records::ViewDataSourceDetachResponse& reply,
                                 OutputMode mode) {
    // Null when the reply is not a fresh detach; the pointer then selects the "already detached"
    // wording below.
    const auto* detached = std::get_if<records::ViewDataSourceDetachResponse::Detached>(&reply.value);
    switch (mode) {
        case OutputMode::Human:
            if (detached) {
                print_success(console, "View detached. Database data source " + shown(detached->collection_id) +
                                           " is now editable.");
            } else {
                // Runs only when `detached` is null, and relies on AlreadyDetached being the other
                // alternative.
                const auto& already = std::get<records::ViewDataSourceDetachResponse::AlreadyDetached>(reply.value);
                print_success(console, "View " + shown(already.view_id) + " is already detached.");
            }
            return {};
        case OutputMode::Plain:
            // A fresh detach gives two fields, the word and the collection ID; a repeated one
            // gives a single word. Scripts should look at the first field before reading a second.
            return write(console.out, detached ? "detached\t" + detached->collection_id + "\n" : std::string("alreadyDetached\n"));
        case OutputMode::Json:
            break;
    }
    // JSON mode alone gets here, and prints the reply as received, whichever alternative it holds.
    std::lock_guard lock(console.out.lock());
    return print_record_json(console.out, reply, "Failed to serialize TABRIX view detach result");
}

}  // namespace lmr::commands::tabrix
