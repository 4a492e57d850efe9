// `lmr tabrix views joins`: list, create, update, delete, and the lookup of
// a join target.

#include "api/http.hpp"
#include "api/tabrix_calls.hpp"
#include "base/utf8.hpp"
#include "commands/tabrix/views/render.hpp"
#include "commands/tabrix/views/run.hpp"
#include "output/visible_controls.hpp"
#include "platform/keyed_hash.hpp"

namespace lmr::commands::tabrix {
namespace {

// Gives the command a user can run to see the state after a failed change. The view ID came from
// the command line, so its control characters are made visible before it is printed.
std::string joins_recheck(std::string_view view_id) {
    return "lmr tabrix views joins list " + output::with_visible_controls(view_id) + " --json";
}

// Both tests are needed: only an API error with status 404 means "no such target". Other failures,
// such as a 500, say nothing about whether it exists.
bool is_miss(const CliError& error) { return error.kind() == CliError::Kind::Api && error.status() == 404; }

// Reads the joins reply just for the view's generation number, which the add, update and remove
// calls take along. It costs one request before each change.
Result<std::uint64_t> fetch_joins_generation(const api::ApiClient& client, const std::string& view_id) {
    auto reply = api::get_tabrix_view_joins(client, view_id);
    if (!reply) return fail(std::move(reply.error()));
    return reply->view.generation;
}

Result<void> run_list(const ViewArgs& args, const TabrixServices& services) {
    auto reply = api::get_tabrix_view_joins(services.client, args.view_id);
    if (!reply) return fail(std::move(reply.error()));
    return print_view_joins(services.console, *reply, output_mode(args.output, services.console));
}

// Create, or update `join_id` when it is given.
Result<void> run_change(const CreateViewJoinArgs& args, const std::string* join_id, const ViewsServices& services) {
    const auto& tabrix = services.tabrix;
    // Checked first because it needs no request: a bad property list fails before anything is
    // sent.
    auto properties = validate_projected_property_ids(args.selected_property_ids);
    if (!properties) return fail(std::move(properties.error()));
    auto target = resolve_join_target(args.target_id, args.lumora_version, services);
    if (!target) return fail(std::move(target.error()));
    // Fetched after the target lookup, so the time spent on the probes does not lie between
    // reading the generation and using it.
    auto generation = fetch_joins_generation(tabrix.client, args.view_id);
    if (!generation) return fail(std::move(generation.error()));

    // The target type decides which alternative is filled. The ID and the property list are moved
    // out, so neither `target->id` nor `properties` may be used after this.
    records::ViewJoinSourceInput source;
    if (target->type == records::JoinSourceType::Tabrix) {
        source.value = records::ViewJoinSourceInput::Tabrix{std::move(target->id), args.right_key, std::move(*properties)};
    } else {
        source.value = records::ViewJoinSourceInput::Collection{std::move(target->id), args.right_key, std::move(*properties)};
    }
    // A null `join_id` means create; otherwise the pointed-to join is replaced. Both calls carry
    // the generation read above.
    auto reply = join_id ? api::update_tabrix_view_join(tabrix.client, args.view_id, *join_id, args.left_key, *generation,
                                                        std::move(source))
                         : api::add_tabrix_view_join(tabrix.client, args.view_id, args.left_key, *generation, std::move(source));
    // Only a failure of the change itself gets the recheck hint. The earlier steps merely read, so
    // there is nothing to look up again after they fail.
    if (!reply) return fail(with_recheck_hint(std::move(reply.error()), joins_recheck(args.view_id)));
    return print_join_mutation(tabrix.console, *reply, output_mode(args.output, tabrix.console), join_id ? "updated" : "created");
}

Result<void> run_delete(const DeleteViewJoinArgs& args, const TabrixServices& services) {
    // Asked before any request is made. Both IDs are shown with visible control characters, so the
    // prompt cannot be distorted by them.
    auto go_on = confirm_destructive(services, args.yes,
                                     {"Delete join " + output::with_visible_controls(args.join_id) + " and its properties from view " + output::with_visible_controls(args.view_id) + "?",
                                      "Cannot confirm view join deletion in a non-interactive environment.",
                                      "Use --yes to skip the confirmation prompt."});
    if (!go_on) return fail(std::move(go_on.error()));
    // Two different outcomes: an error above means no answer could be had, while false here means
    // the user declined. Declining ends the command as a success with nothing deleted.
    if (!*go_on) return {};
    // Read after the prompt, so a user who takes minutes to answer does not leave the command with
    // a number from before the wait.
    auto generation = fetch_joins_generation(services.client, args.view_id);
    if (!generation) return fail(std::move(generation.error()));
    auto reply = api::remove_tabrix_view_join(services.client, args.view_id, args.join_id, *generation);
    if (!reply) return fail(with_recheck_hint(std::move(reply.error()), joins_recheck(args.view_id)));
    return print_join_mutation(services.console, *reply, output_mode(args.output, services.console), "deleted");
}

}  // namespace

// Returns the IDs trimmed and in their given order, or a usage error for the whole list.
Result<std::vector<std::string>> validate_projected_property_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> trimmed;
    platform::KeyedViewSet seen;
    trimmed.reserve(ids.size());
    for (const auto& id : ids) {
        auto value = trim_whitespace(id);
        // Compares trimmed values: for "a" and " a " the second insert finds "a" already present
        // and the list is refused. A blank ID is caught by the first test and never reaches the
        // set.
        if (value.empty() || !seen.insert(value).second) {
            return fail(CliError::usage("Projected property IDs must be non-empty and unique."));
        }
        trimmed.emplace_back(value);
    }
    // An empty list skips the loop, so it needs its own check.
    if (trimmed.empty()) return fail(CliError::usage("Projected property IDs must be non-empty and unique."));
    return trimmed;
}

// Asks about the same ID as a table and as a data source, and accepts it only if exactly one
// exists. That takes a hit on one side and a 404 on the other; any other failure leaves the
// question open and is returned.
Result<JoinTarget> resolve_join_target(const std::string& target_id, const std::optional<std::string>& lumora_version,
                                       const ViewsServices& services) {
    // The table probe is under way while the data-source probe runs its
    // requests on the same thread; waiting on either moves both along, and
    // both finish before either outcome is looked at.
    auto table_probe = api::start_get_tabrix_table_schema(services.tabrix.client, target_id);
    auto http = api::HttpClient::build(services.lookup.console.env);
    auto data_source = datasources::resolve_data_source(services.lookup, lumora_version, http, target_id);
    auto table = table_probe.wait();

    // Any table failure but a 404 ends the lookup, even if a data source was found, because a
    // table with that ID might still exist.
    if (!table && !is_miss(table.error())) return fail(std::move(table.error()));
    const bool source_missed = !data_source && is_miss(data_source.error());
    if (!table) {
        if (source_missed) {
            return fail(CliError::api("Could not find join target " + output::in_backticks(target_id) + ".",
                                      "Pass an TABRIX table ID, Lumora database ID, data source ID, or Lumora database "
                                      "link that is accessible in this workspace."));
        }
        // The table is missing but the data-source probe failed for another reason. Its own error
        // is returned, since "could not find" would claim too much.
        if (!data_source) return fail(std::move(data_source.error()));
        // Uses the ID from the reply and not `target_id`: a database ID resolves to the data
        // source under it, and the join must store the latter.
        return JoinTarget{records::JoinSourceType::Collection, std::move(data_source->id)};
    }
    if (data_source) {
        return fail(CliError::api("Join target " + output::in_backticks(target_id) + " matches both an TABRIX table and a Lumora data source.",
                                  "Pass an ID that identifies exactly one join target."));
    }
    // A table hit counts only once the other side is a certain miss. With a table found and a 500
    // from the data-source probe, the next line returns that error.
    if (source_missed) return JoinTarget{records::JoinSourceType::Tabrix, target_id};
    return fail(std::move(data_source.error()));
}

// Picks the run function at compile time from the type held in the variant. Update passes the
// address of its join ID and create passes null, which is how `run_change` tells them apart.
Result<void> run_view_joins_command(const ViewJoinsCommand& command, const ViewsServices& services) {
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            // `Args` has const and the reference removed, otherwise these comparisons would never
            // match. The final `else` stands for DeleteViewJoinArgs, so a new alternative needs a
            // branch before it.
            if constexpr (std::is_same_v<Args, ViewArgs>)
                return run_list(args, services.tabrix);
            else if constexpr (std::is_same_v<Args, CreateViewJoinArgs>)
                return run_change(args, nullptr, services);
            else if constexpr (std::is_same_v<Args, UpdateViewJoinArgs>)
                return run_change(args.join, &args.join_id, services);
            else
                return run_delete(args, services.tabrix);
        },
        command);
}

}  // namespace lmr::commands::tabrix
