/*
 * Declares the subcommands of `lmr pages` and turns parsed arguments into the typed records the
 * pages command runs on. build_pages_subcommands uses `mounted` to pair each add function with its
 * read function, so a chosen subcommand yields an action that holds its own PagesCommand.
 * read_pages_command makes the same records from the parent's matches without running anything.
 * The declaring and reading sides are tied together only by argument names written as strings, so
 * a name changed in one has to be changed in the other.
 */
#include "commands/pages/grammar.hpp"

#include "base/utf8.hpp"
#include "cli/help_text.hpp"
#include "commands/shared/query_options.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/datasources/datasources.hpp"
#include "commands/pages/pages.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::pages {

namespace {

// Starts with a space because it is appended to the sentence that names the error.
constexpr std::string_view kParentForms = " Use one of: `page:<id>`, `database:<id>`, `data-source:<id>`.";

// Besides lowering ASCII letters it turns '_' into '-', so "Data_Source" becomes "data-source".
// Other bytes pass unchanged, whatever the locale.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    return out;
}

// Shared by trash, get and edit. It is required, so the parser is what refuses a missing ID; the
// read functions do not report one.
cli::Arg page_id(cli::Text help) {
    return cli::Arg::positional("page_id").value_name("PAGE_ID").help(std::move(help)).required();
}

void add_trash_args(cli::Command& trash) {
    trash.add_arg(page_id("The ID of the page to trash"));
    trash.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt"));
    trash.add_arg(lumora_version_option());
    trash.set_after_long_help(cli::Text::borrowed(pages_after_long_help()));
}

// Takes `json` alone, without the shared output flags: read_get_args has no `plain` to read.
void add_get_args(cli::Command& get) {
    get.add_arg(page_id("Page ID to retrieve"));
    get.add_arg(cli::Arg::flag("json").help(workers::kJsonHelp));
    get.add_arg(lumora_version_option());
    get.set_after_long_help(cli::Text::borrowed(pages_after_long_help()));
}

// No argument is required. The parent is parsed while the command line is read, so a bad one is
// refused before any command runs, and the stored value has the PageParent type that
// read_create_args asks for.
void add_create_args(cli::Command& create) {
    create.add_arg(cli::Arg::option("parent")
                       .value_name("PARENT")
                       .help("Optional parent target, for example `page:<id>`, "
                             "`database:<id>`, or `data-source:<id>`")
                       .parse_with(parse_parent_arg));
    create.add_arg(cli::Arg::option("content").value_name("MARKDOWN").help("Markdown content to create in the page"));
    create.add_arg(lumora_version_option());
    // Supplies the `json` and `plain` flags that read_create_args looks up and that are not
    // declared by name here.
    workers::add_output_flags(create);
    create.set_after_long_help(cli::Text::borrowed(pages_after_long_help()));
}

void add_edit_args(cli::Command& edit) {
    edit.add_arg(page_id("Page ID to edit"));
    edit.add_arg(cli::Arg::option("content").value_name("MARKDOWN").help("Markdown content to replace the page with"));
    edit.add_arg(cli::Arg::flag("allow_deleting_content")
                     .help("Allow deletion of child pages and databases during "
                           "the content edit"));
    edit.add_arg(lumora_version_option());
    workers::add_output_flags(edit);
    edit.set_after_long_help(cli::Text::borrowed(pages_after_long_help()));
}

}  // namespace

// Splits at the first colon and trims both sides: " Page : a:b " gives the kind Page with the ID
// "a:b". Whether the ID has a valid form is not checked here.
std::expected<PageParent, std::string> parse_parent_arg(std::string_view value) {
    std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return std::unexpected("Invalid parent." + std::string(kParentForms));
    std::string_view id = trim_whitespace(value.substr(colon + 1));
    // The ID is tested before the kind, so "folder:" is reported as an empty ID and not as an
    // unsupported kind.
    if (id.empty()) return std::unexpected("Parent id cannot be empty." + std::string(kParentForms));
    std::string kind = ascii_lower(trim_whitespace(value.substr(0, colon)));
    if (kind == "page") return PageParent{PageParent::Kind::Page, std::string(id)};
    if (kind == "database") return PageParent{PageParent::Kind::Database, std::string(id)};
    if (kind == "data-source") return PageParent{PageParent::Kind::DataSource, std::string(id)};
    return std::unexpected("Unsupported parent kind." + std::string(kParentForms));
}

// The text is built on the first call and then lives as long as the program. That lifetime is what
// lets the subcommands and `pages` itself take it with Text::borrowed; a string local to one call
// would be gone before the help is printed.
const std::string& pages_after_long_help() {
    static const std::string text = [] {
        std::string out = cli::help_heading("Scope:");
        out +=
            "\n  `lmr pages` supports retrieving, creating, and editing pages "
            "as Markdown content.\n\n";
        out += cli::help_heading("Examples:");
        // The doubled backslashes make the help show a literal \n inside the quoted Markdown,
        // where a single one would break the line.
        out +=
            "\n  lmr pages get <page-id>"
            "\n  lmr pages get <page-id> --json"
            "\n  lmr pages create --content '# Title\\n\\nBody'"
            "\n  lmr pages create --parent "
            "data-source:01234567-89ab-cdef-0123-456789abcdef < page.md"
            "\n  lmr pages create                                               "
            "            # opens $EDITOR"
            "\n  lmr pages edit <page-id> --content '# Updated body'"
            "\n  lmr pages edit <page-id> < page.md"
            "\n  lmr pages edit <page-id>                                       "
            "            # opens $EDITOR"
            "\n\n";
        out += cli::help_heading("Notes:");
        out +=
            "\n  - `lmr pages get` prints page Markdown with page properties "
            "prepended as frontmatter by default."
            "\n  - `lmr pages create` and `lmr pages edit` strip a leading "
            "frontmatter block from input, so `get` "
            "output can be fed back in. On create, a frontmatter `title` sets "
            "the page title; other frontmatter "
            "properties are ignored."
            "\n  - If `lmr pages get` returns truncated Markdown, stderr will "
            "suggest using `--json` to inspect "
            "`unknown_block_ids`."
            "\n  - Provide Markdown with `--content`, stdin, or interactively "
            "via `$EDITOR`."
            "\n  - `--parent` (create only) is optional: `page:<id>`, "
            "`database:<id>`, or `data-source:<id>`."
            "\n  - When no content source is given in a TTY, `$VISUAL` / "
            "`$EDITOR` / `vi` is opened."
            "\n  - For properties, templates, or the full Pages API surface, "
            "use `lmr api v1/pages`."
            "\n\n";
        out += cli::env_vars_help(
            {
                {"EDITOR", "Editor opened for interactive Markdown editing (fallback: vi)"},
                {"VISUAL", "Preferred editor (checked before $EDITOR)"},
                {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
                {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
                {"LUMORA_API_TOKEN",
                 "Public API integration token for authentication (required today "
                 "for `lmr pages`)"},
                {"LUMORA_API_VERSION", "Lumora-Version header to send (same as --lumora-version)"},
                {"LUMORA_ENV", "Environment to target for other CLI commands (same as --env)"},
                {"LUMORA_HOME", "Override the CLI state root for cache and config"},
                {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
                {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
            },
            28);
        return out;
    }();
    return text;
}

// The initializers here and in the readers below must stay in the order in which the struct
// declares its fields, as C++ demands of designated initializers.
TrashArgs read_trash_args(const cli::Matches& m) {
    return {.page_id = m.text("page_id").value_or(""), .yes = m.flag("yes"), .lumora_version = m.text("lumora_version")};
}

GetArgs read_get_args(const cli::Matches& m) {
    return {.page_id = m.text("page_id").value_or(""), .json = m.flag("json"), .lumora_version = m.text("lumora_version")};
}

// The type given to get must be the one parse_parent_arg produces, since the option was stored
// through that parser.
CreateArgs read_create_args(const cli::Matches& m) {
    return {.parent = m.get<PageParent>("parent"),
            .content = m.text("content"),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

// The content stays optional: without --content the field is empty, which differs from an empty
// text given by the user.
UpdateArgs read_update_args(const cli::Matches& m) {
    return {.page_id = m.text("page_id").value_or(""),
            .content = m.text("content"),
            .allow_deleting_content = m.flag("allow_deleting_content"),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

namespace {

// The subcommand runs the pages command on the record `read` takes out of it.
template <class Args>
cli::Command mounted(cli::Command&& sub, Args (*read)(const cli::Matches&)) {
    sub.set_runs([read](const cli::Matches& m) -> cli::Action {
        // The record is built while the matches are at hand and is kept inside the action. The
        // action can therefore run later without referring to `m`; the inputs and services it
        // needs come from the context at that time.
        return [command = PagesCommand(read(m))](CommandContext& context) {
            return run_pages_command(datasources::lookup_inputs(context), command, context_pages_services(context));
        };
    });
    return std::move(sub);
}

}  // namespace

void build_pages_subcommands(cli::Command& pages) {
    pages.set_subcommand_required();
    pages.add_subcommand(mounted(workers::leaf("trash", add_trash_args, "Trash a page"), read_trash_args));
    pages.add_subcommand(mounted(workers::leaf("get", add_get_args, "Retrieve a page as Markdown"), read_get_args));
    pages.add_subcommand(
        mounted(workers::leaf("create", add_create_args, "Create a page from Markdown content"), read_create_args));
    // `update` is accepted as a second name for `edit`, without a place in the help, and both fill
    // the same UpdateArgs.
    pages.add_subcommand(
        mounted(workers::leaf("edit", add_edit_args, "Edit a page's content from Markdown").hidden_alias("update"),
                read_update_args));
    pages.set_after_long_help(cli::Text::borrowed(pages_after_long_help()));
}

PagesCommand read_pages_command(const cli::Matches& m) {
    // Without a chosen subcommand the result is a default-constructed PagesCommand, not an error.
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    // These names repeat the ones in build_pages_subcommands. A subcommand added there needs a
    // branch here too, or its matches end at unrecognized_subcommand.
    if (name == "trash") return read_trash_args(*sub);
    if (name == "get") return read_get_args(*sub);
    if (name == "create") return read_create_args(*sub);
    if (name == "edit") return read_update_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

}  // namespace lmr::commands::pages
