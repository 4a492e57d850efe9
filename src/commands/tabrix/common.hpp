// What the `tabrix` subcommands share: the `--json`/`--plain` pair, the
// table-ID and view-ID groups, and the closing "Environment Variables:"
// block of their long help.
//
// The long-help texts are built once, on first use, and the declarations
// borrow them; a run that never builds a Tabrix command never formats one.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands {
class CommandContext;
}

namespace lmr::commands::tabrix {

struct OutputArgs {
    bool json = false;
    bool plain = false;
    friend bool operator==(const OutputArgs&, const OutputArgs&) = default;
};

// `tables get`, `tables optimizations`.
struct TableArgs {
    std::string table_id;
    OutputArgs output;
    friend bool operator==(const TableArgs&, const TableArgs&) = default;
};

// `views get`, `views joins list`.
struct ViewArgs {
    std::string view_id;
    OutputArgs output;
    friend bool operator==(const ViewArgs&, const ViewArgs&) = default;
};

// The "Environment Variables:" block that ends the long help of the Tabrix
// commands. `word` names the service in the base-URL line ("Tabrix" for most
// commands, "TABRIX" for the column commands); the join commands, which also
// resolve Lumora databases, add the public API's two variables.
std::string environment_block(std::string_view word, bool with_target_resolution = false);

// The block with "Tabrix", built once.
const std::string& tabrix_environment_block();

// "Confirmation:" and "Retries:" of a destructive delete, then the
// Environment block spelled with `word`.
std::string deletion_after_help(std::string_view word);

// The options of a Tabrix command nest the output pair (and the table or
// view ID) in shared records, which a field binding cannot reach: each
// command reads its record with `read` and runs `run` with it.
template <class Options>
cli::Reader runs_with(Options (*read)(const cli::Matches& m), Result<void> (*run)(CommandContext& context, const Options& options)) {
    return [read, run](const cli::Matches& m) -> cli::Action {
        return [run, options = read(m)](CommandContext& context) { return run(context, options); };
    };
}

// What add_tabrix_output_args and add_table_args declared.
OutputArgs read_output_args(const cli::Matches& m);
TableArgs read_table_args(const cli::Matches& m);
ViewArgs read_view_args(const cli::Matches& m);

// `--json` and `--plain`, which exclude each other; after the command's own
// arguments.
void add_tabrix_output_args(cli::Command& command);
// The positional TABLE_ID (completed from the table cache), then the output pair.
void add_table_args(cli::Command& command);
// The positional VIEW_ID, then the output pair; the long help ends with the
// Environment block unless the command sets its own after-help later.
void add_view_args(cli::Command& command);

}  // namespace lmr::commands::tabrix
