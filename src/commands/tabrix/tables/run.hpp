// Running `lmr tabrix tables`: the drained listing, one table's schema, its
// optimisation context, and plan and apply of a table declaration file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/tabrix/run_support.hpp"
#include "commands/tabrix/tables/command.hpp"
#include "config/environment.hpp"
#include "records/desired_table.hpp"

namespace lmr::commands::tabrix {

// The most pages one listing may take.
inline constexpr std::size_t kMaxTableListPages = 1000;

// The declaration file read whole and checked: relation columns scoped to a
// non-nil collection (its ID canonicalised), other columns unscoped.
Result<records::TableDeclaration> read_table_declaration(const std::filesystem::path& path);

// The check the runner makes before credentials: plan and apply read their
// declaration, which the run then sends, since a pipe named as the file can
// be read only once; the other subcommands read nothing.
Result<std::optional<records::TableDeclaration>> read_table_declaration_input(const TablesCommand& command);

// `workspace_id` and `environment` name the completion caches the listing
// and the schema refresh. `declaration`: plan's or apply's, as
// read_table_declaration_input read it; without it the file is read here.
Result<void> run_tabrix_tables_command(const TablesCommand& command, const TabrixServices& services,
                                       std::string_view workspace_id, config::Environment environment,
                                       std::optional<records::TableDeclaration> declaration = std::nullopt);

}  // namespace lmr::commands::tabrix
