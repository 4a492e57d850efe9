/*
 * Works out from the typed line, the environment variables and the project files which cache
 * applies, then offers the cached values that start with the current word. The completers for
 * cached IDs share the same path: settle the environment, then the workspace or worker, load that
 * list and filter it by prefix. A step that finds nothing ends the completion with no candidates.
 * The exception is the data source completer, which lists file paths and uses no cache.
 */
#include "completions/completers.hpp"

#include "cli/complete.hpp"
#include "ids/ids.hpp"
#include "config/credentials.hpp"
#include "config/project_file.hpp"
#include "config/workspaces.hpp"

namespace lmr::completions {

namespace fs = std::filesystem;

namespace {

// --env on the line, else LUMORA_ENV, read as a name or alias in any ASCII case.
std::optional<config::Environment> environment_on_line(const cli::CompletionContext& context) {
    // The option wins over the variable even when its value is empty, as in "--env=".
    auto text = find_option_value(context.words, "--env");
    if (!text) text = context.env.get("LUMORA_ENV");
    if (!text) return std::nullopt;
    // Lower-cased by hand so that the locale plays no part: "PROD" becomes "prod".
    for (char& c : *text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return config::parse_cli_value(*text);
}

// The option first, then the variable if it isn't empty. With neither, the config functions are
// handed no path.
std::optional<fs::path> workers_config_path(const cli::CompletionContext& context) {
    if (auto path = find_option_value(context.words, "--workers-config-file")) return fs::path(*path);
    if (auto path = context.env.non_empty("LUMORA_WORKERS_CONFIG_FILE")) return fs::path(*path);
    return std::nullopt;
}

// An empty value counts as not given at both steps, so "--apps-config-file=" falls through to the
// variable and then to "app.json", which is relative to the current directory.
fs::path apps_config_path(const cli::CompletionContext& context) {
    auto path = find_option_value(context.words, "--apps-config-file");
    if (!path || path->empty()) path = context.env.get("LUMORA_APPS_CONFIG_FILE");
    if (!path || path->empty()) return "app.json";
    return *path;
}

// The environment the apps completers use: the line's, else the app
// config's, else prod.
config::Environment apps_environment(const cli::CompletionContext& context, const fs::path& app_config) {
    if (auto environment = environment_on_line(context)) return *environment;
    auto project = config::load_workers_config(app_config);
    // The first test is for a failed load, the second for a load that found no project; both end
    // in prod.
    if (project && *project) return (*project)->environment;
    return config::Environment::Prod;
}

// The worker of a line: --worker-id on it, else the project file's
// workerId; either must be a worker ID.
std::optional<std::string> worker_id_on_line(const cli::CompletionContext& context,
                                             const std::optional<fs::path>& project_file) {
    std::optional<std::string> id = find_option_value(context.words, "--worker-id");
    // The project file is read only when the option is absent. A --worker-id that isn't a UUID
    // gives nothing and doesn't fall back to the file's worker, whose IDs would belong to another
    // worker than the one typed.
    if (!id) {
        auto project = config::load_workers_config(project_file);
        if (!project || !*project) return std::nullopt;
        id = (*project)->worker_id;
    }
    if (!id || !ids::is_hyphenated_uuid(*id)) return std::nullopt;
    return id;
}

// A workspace that can't be resolved becomes nothing, and the reason is dropped, since a completer
// has no place to report it.
std::optional<std::string> workspace_on_line(const cli::CompletionContext& context, config::Environment environment) {
    auto workspace = config::resolve_workspace_id(context.env, environment, workers_config_path(context));
    if (!workspace) return std::nullopt;
    return std::move(workspace->id);
}

// Keeps the order of the cache and compares with case; an empty current word matches every ID. The
// candidates carry no help.
std::vector<cli::Candidate> starting_with(const std::vector<std::string>& ids, std::string_view current) {
    std::vector<cli::Candidate> out;
    for (const auto& id : ids) {
        if (id.starts_with(current)) out.push_back({id, {}});
    }
    return out;
}

}  // namespace

// Two passes, so the separate form wins wherever it stands: in "--env=dev --env prod" the value is
// "prod". An option that is the last word has no value in the first pass, while "--env=" gives an
// empty string and not nothing.
std::optional<std::string> find_option_value(std::span<const std::string> words, std::string_view option) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option) return words[i + 1];
    }
    for (const auto& word : words) {
        if (word.size() > option.size() && word.starts_with(option) && word[option.size()] == '=') {
            return word.substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<cli::Candidate> complete_tabrix_table_ids(const cli::CompletionContext& context, std::string_view current) {
    auto environment = environment_on_line(context).value_or(config::Environment::Prod);
    auto workspace = workspace_on_line(context, environment);
    if (!workspace) return {};
    auto tables = load_tabrix_tables_cache(context.env, *workspace);
    std::vector<cli::Candidate> out;
    if (!tables) return out;
    for (const auto& table : *tables) {
        if (table.id.starts_with(current)) out.push_back({table.id, table.title});
    }
    return out;
}

// The environment is needed twice, to resolve the workspace and to name the cache file.
std::vector<cli::Candidate> complete_related_collection_ids(const cli::CompletionContext& context, std::string_view current) {
    auto environment = environment_on_line(context).value_or(config::Environment::Prod);
    auto workspace = workspace_on_line(context, environment);
    if (!workspace) return {};
    return starting_with(read_related_collections_cache(context.env, environment, *workspace), current);
}

// The environment and the worker must come from the same app config, because together they name
// the cache file.
std::vector<cli::Candidate> complete_app_ids(AppsIdKind kind, const cli::CompletionContext& context, std::string_view current) {
    fs::path app_config = apps_config_path(context);
    auto environment = apps_environment(context, app_config);
    auto worker = worker_id_on_line(context, app_config);
    if (!worker) return {};
    return starting_with(load_app_ids(context.env, kind, environment, *worker), current);
}

// Needs no worker, but still reads the app config, whose environment applies when the line and
// LUMORA_ENV give none.
std::vector<cli::Candidate> complete_signed_in_workspace_ids(const cli::CompletionContext& context, std::string_view current) {
    auto environment = apps_environment(context, apps_config_path(context));
    auto workspaces = config::cached_workspaces_for_env(context.env, environment);
    std::vector<cli::Candidate> out;
    if (!workspaces) return out;
    for (const auto& workspace : *workspaces) {
        if (workspace.id.starts_with(current)) out.push_back({workspace.id, workspace.name});
    }
    return out;
}

std::vector<cli::Candidate> complete_api_data_source(const cli::CompletionContext& context, std::string_view current) {
    if (!current.starts_with('@')) return {};
    std::string_view rest = current.substr(1);
    std::vector<cli::Candidate> out;
    // "@" offers "@-" and the paths, "@-" offers itself and paths beginning with "-", and "@da"
    // offers only paths, such as "@data.json".
    if (rest.empty() || rest == "-") out.push_back({"@-", "stdio"});
    for (auto& path : cli::complete_paths(rest, context.cwd)) out.push_back({"@" + path.value, std::move(path.help)});
    return out;
}

// Takes the worker from the workers config if need be, but not the environment: without --env or
// LUMORA_ENV that is prod.
std::vector<cli::Candidate> complete_webhook_keys(const cli::CompletionContext& context, std::string_view current) {
    auto environment = environment_on_line(context).value_or(config::Environment::Prod);
    auto worker = worker_id_on_line(context, workers_config_path(context));
    if (!worker) return {};
    return starting_with(load_cached_webhook_keys(context.env, environment, *worker), current);
}

cli::Completer app_ids_completer(AppsIdKind kind) {
    // Captures `kind` by value, as the completer is called after this function has returned.
    return [kind](const cli::CompletionContext& context, std::string_view current) {
        return complete_app_ids(kind, context, current);
    };
}

}  // namespace lmr::completions
