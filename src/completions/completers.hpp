// The completers attached to arguments whose values are IDs nobody
// remembers. Each reads the words of the line being completed from its
// context and the local caches, never the service; each returns no
// candidates, silently, when anything it needs is missing or unreadable.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"
#include "completions/id_caches.hpp"

namespace lmr::completions {

// The value of `option` on the line: the word after the first word equal to
// it, else the rest of the first word "<option>=…".
std::optional<std::string> find_option_value(std::span<const std::string> words, std::string_view option);

// IDs of the Tabrix tables cached for the selected workspace, with their titles.
std::vector<cli::Candidate> complete_tabrix_table_ids(const cli::CompletionContext& context, std::string_view current);
// Related-collection IDs cached for the environment and workspace.
std::vector<cli::Candidate> complete_related_collection_ids(const cli::CompletionContext& context, std::string_view current);
// The cached IDs of one kind for the app's worker.
std::vector<cli::Candidate> complete_app_ids(AppsIdKind kind, const cli::CompletionContext& context, std::string_view current);
// The webhook keys cached for the worker of the line (--worker-id, else the
// workers config's) in the line's environment.
std::vector<cli::Candidate> complete_webhook_keys(const cli::CompletionContext& context, std::string_view current);
// The workspaces signed in for the environment, with their names.
std::vector<cli::Candidate> complete_signed_in_workspace_ids(const cli::CompletionContext& context, std::string_view current);
// "@-" (stdio) and "@" followed by file paths, for a word starting with "@".
std::vector<cli::Candidate> complete_api_data_source(const cli::CompletionContext& context, std::string_view current);

// The completer of one apps ID kind, ready to attach.
cli::Completer app_ids_completer(AppsIdKind kind);

}  // namespace lmr::completions
