// The `tabrix` grammar through its real command tree under a bare root: each
// row is a command line after `lmr tabrix` and what the parser keeps for the
// chosen command (argument ids with their parsed values, "(default)" or
// "(env)" where the value came from there) or the usage error it gives.
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/tabrix/tabrix_command.hpp"

namespace lmr::commands::tabrix {
namespace {

// Built once and kept for the whole run, because help paths and parse results hold pointers and
// references into this tree. A function-local static also puts off building it until the first
// use, after the other globals are set up.
const cli::Command& root() {
    static const cli::Command lmr = cli::Command("lmr").requires_subcommand().subcommand(tabrix_command());
    return lmr;
}

// The pointer form of any_cast gives null on a wrong type instead of throwing, so the types are
// tried in turn. The match must be exact: a number stored as another integer type would show as
// "?". Angle brackets mark a value that became an enum, so the word multi-select typed on the
// command line appears as <multi_select>, its wire name.
std::string shown(const std::any& value) {
    if (const auto* s = std::any_cast<std::string>(&value)) return *s;
    if (const auto* n = std::any_cast<std::uint64_t>(&value)) return std::to_string(*n);
    if (const auto* t = std::any_cast<records::ColumnType>(&value)) return "<" + std::string(records::wire_name(*t)) + ">";
    if (const auto* m = std::any_cast<records::ColumnMutability>(&value)) return "<" + std::string(records::wire_name(*m)) + ">";
    if (std::any_cast<RowImportFormat>(&value)) return "<csv>";
    if (const auto* o = std::any_cast<SelectOptionSpec>(&value)) return "{" + o->name + "|" + o->title + "}";
    return "?";
}

// "rows query: table_id=T columns=a|b,c limit=5" for a parse, else the
// usage error's message ("<help>" for a group given nothing).
std::string outcome(const std::vector<std::string>& args, const EnvVars& env = MapEnv{}) {
    // Rows leave out the first two words, so they are added here. The parser also gets the
    // environment from the caller, an empty map by default; a LUMORA_API_VERSION set on the
    // machine that runs the tests therefore cannot change a row.
    std::vector<std::string> argv{"lmr", "tabrix"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto parsed = cli::parse(root(), argv, env);
    if (auto* e = std::get_if<cli::UsageError>(&parsed)) {
        // A group given no subcommand is reported by the parser as an error of this kind. It is
        // told apart from help that the user asked for, which is the other variant handled below.
        if (e->kind == cli::UsageError::Kind::DisplayHelp) return "<help>";
        std::string text = e->message;
        for (const auto& tip : e->tips) text += "\n  tip: " + tip;
        return text;
    }
    if (std::holds_alternative<cli::HelpRequest>(parsed)) return "<help request>";
    // This is the match for tabrix itself. The loop steps down from it before adding a name, so
    // the output starts with the word after tabrix. Names come from the command's declaration, not
    // from the command line, which is why "tables ls" shows as "tables list".
    const cli::Matches* m = std::get<cli::Matches>(parsed).subcommand();
    std::string words;
    while (m->subcommand()) {
        m = m->subcommand();
        words += (words.empty() ? "" : " ") + std::string(m->command().name());
    }
    std::string out = words + ":";
    const auto& declared = m->command().args();
    // Slot i belongs to declared argument i, so values come out in the order of declaration,
    // whatever order they were typed in. For example "apply --yes --file a.json" gives
    // "file=a.json yes".
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const cli::MatchedArg& slot = m->slot(i);
        // No source means that the argument was neither given nor filled in from a default or the
        // environment, and it is left out of the text.
        if (!slot.source) continue;
        out += " " + std::string(declared[i].id());
        // A flag has no value worth showing; its id alone says that it was set.
        if (declared[i].is_flag()) continue;
        out += "=";
        // The bar keeps repeated values apart from commas inside one value: "--columns b --columns
        // a,c" gives "b|a,c", which shows that the parser does not split at commas.
        for (std::size_t v = 0; v < slot.values.size(); ++v) out += (v ? "|" : "") + shown(slot.values[v]);
        if (*slot.source == cli::ValueSource::Default) out += " (default)";
        if (*slot.source == cli::ValueSource::EnvVariable) out += " (env)";
    }
    return out;
}

// The arguments are already separate words, so a value may hold spaces or be blank without any
// shell quoting.
struct Row {
    std::vector<std::string> args;
    std::string expected;
};

// Each row is an expectation of its own, so one failure does not hide the rows after it. The
// joined line is there just to name the row in the failure message.
void expect_rows(const std::vector<Row>& rows, const EnvVars& env = MapEnv{}) {
    for (const auto& row : rows) {
        std::string line = "tabrix";
        for (const auto& a : row.args) line += " " + a;
        EXPECT_EQ(outcome(row.args, env), row.expected) << line;
    }
}

// Fits errors that name a single missing argument. The display form includes the value name, as in
// "--file <PATH>", because the parser prints it that way.
std::string missing(std::string_view display) { return "the following required arguments were not provided:\n  " + std::string(display); }
// The order of the two names matters, as the whole message is compared. For --json and --plain the
// parser names --json first, whichever was typed first.
std::string conflict(std::string_view a, std::string_view b) {
    return "the argument '" + std::string(a) + "' cannot be used with '" + std::string(b) + "'";
}
std::string twice(std::string_view display) { return "the argument '" + std::string(display) + "' cannot be used multiple times"; }

// These are two spellings of the same id: lower case with hyphens, and upper case without. Tests
// type the second and expect the first, which shows that the parser stores ids in one form.
constexpr char kUuid[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kUpperCompact[] = "3F2504E04F8911D39A0C0305E82C3301";

// The order is part of the expected error text, so a new column type must be put in the same place
// here as in the command. These are the words typed by the user, with hyphens where the wire names
// have underscores.
const std::string kTypeWords =
    "text, number, checkbox, date, timestamp, select, multi-select, person, relation, json, array-text, array-number, "
    "array-checkbox, array-date, array-timestamp, array-person, array-relation";

// A group with nothing after it gives its help, but a group followed by an option it does not know
// gives an error. Plan and apply both need a file, and --yes exists for apply alone, the one of
// the two that changes tables.
TEST(TabrixGrammar, TreeTablesAndStatus) {
    // A flag refuses an attached value, even a sensible one such as --check=yes, and refuses being
    // given twice. Table ids are taken as they come, without a check of their form, so "accounts"
    // passes.
    expect_rows({
        {{}, "<help>"},
        {{"tables"}, "<help>"},
        {{"columns"}, "<help>"},
        {{"rows"}, "<help>"},
        {{"views"}, "<help>"},
        {{"views", "properties"}, "<help>"},
        {{"views", "joins"}, "<help>"},
        {{"tables", "--json"}, "unexpected argument '--json' found"},
        {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
        {{"status"}, "status:"},
        {{"status", "--check", "--json"}, "status: check json"},
        {{"status", "--check=yes"}, "unexpected value 'yes' for '--check' found; no more were expected"},
        {{"status", "--check", "--check"}, twice("--check")},
        {{"tables", "ls", "--plain"}, "tables list: plain"},
        {{"tables", "list", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"tables", "list", "--plain", "--json"}, conflict("--json", "--plain")},
        {{"tables", "list", "T1"}, "unexpected argument 'T1' found"},
        {{"tables", "get"}, missing("<TABLE_ID>")},
        {{"tables", "get", "accounts"}, "tables get: table_id=accounts"},
        {{"tables", "optimizations", "T1", "--json"}, "tables optimizations: table_id=T1 json"},
        {{"tables", "plan"}, missing("--file <PATH>")},
        {{"tables", "plan", "--file", "a.json", "--yes"}, "unexpected argument '--yes' found"},
        {{"tables", "plan", "--file", "a.json", "--file", "b.json"}, twice("--file <PATH>")},
        {{"tables", "apply", "--yes", "--file", "a.json"}, "tables apply: file=a.json yes"},
    });
}

// The timeout is 300 by default, and that default does not count as giving --timeout: the command
// parses without --wait, while typing "--timeout 60" without --wait is an error. Zero is outside
// the range, and the upper end is the largest unsigned 64-bit number, which is why the wait must
// cope with a deadline that its clock cannot hold.
TEST(TabrixGrammar, Columns) {
    // An option is split at its first equals sign and both halves are trimmed, so "a=b=c" gives
    // the name a with the title "b=c", and " = " fails because both halves are empty. Type words
    // must match in case and hyphens: Text and multi_select are refused, each with a tip. The
    // create rows also show what the parser leaves for later: a text column may carry a malformed
    // option or a nil collection id, and the complaint is about the value, not about the type.
    expect_rows({
        {{"columns", "optimize", "T", "C"}, "columns optimize: table_id=T column_id=C timeout=300 (default)"},
        {{"columns", "optimize", "T", "C", "--wait"}, "columns optimize: table_id=T column_id=C wait timeout=300 (default)"},
        {{"columns", "optimize", "T", "C", "--dry-run"}, "columns optimize: table_id=T column_id=C dry_run timeout=300 (default)"},
        {{"columns", "optimize", "T", "C", "--dry-run", "--wait"}, conflict("--dry-run", "--wait")},
        {{"columns", "optimize", "T", "C", "--timeout", "60"}, missing("--wait")},
        {{"columns", "optimize", "T", "C", "--wait", "--timeout", "1"}, "columns optimize: table_id=T column_id=C wait timeout=1"},
        {{"columns", "optimize", "T", "C", "--wait", "--timeout", "0"},
         "invalid value '0' for '--timeout <TIMEOUT>': 0 is not in 1..=18446744073709551615"},
        {{"columns", "optimize", "T", "C", "--wait", "--timeout", "1m"}, "invalid value '1m' for '--timeout <TIMEOUT>': invalid digit found in string"},
        {{"columns", "unoptimize", "T"}, missing("<COLUMN_ID>")},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "multi-select", "--option", "low=Low",
          "--option", " high = High priority ", "--option", "a=b=c"},
         "columns create: table_id=T name=n title=N column_type=<multi_select> mutability=<read_only> (default) "
         "options={low|Low}|{high|High priority}|{a|b=c}"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "text", "--mutability", "read-write"},
         "columns create: table_id=T name=n title=N column_type=<text> mutability=<read_write>"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "relation", "--related-collection-id", kUpperCompact},
         "columns create: table_id=T name=n title=N column_type=<relation> related_collection_id=" + std::string(kUuid) +
             " mutability=<read_only> (default)"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "multi_select"},
         "invalid value 'multi_select' for '--type <COLUMN_TYPE>'\n  [possible values: " + kTypeWords +
             "]\n  tip: a similar value exists: 'multi-select'"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "Text"},
         "invalid value 'Text' for '--type <COLUMN_TYPE>'\n  [possible values: " + kTypeWords + "]\n  tip: a similar value exists: 'text'"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "text", "--mutability", "readonly"},
         "invalid value 'readonly' for '--mutability <MUTABILITY>'\n  [possible values: read-only, read-write]\n  tip: a similar value exists: 'read-only'"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "text", "--option", "low"},
         "invalid value 'low' for '--option <NAME=TITLE>': select options must use the stable-name=Display title format"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "text", "--option", " = "},
         "invalid value ' = ' for '--option <NAME=TITLE>': select option names and titles cannot be empty"},
        {{"columns", "create", "T", "--name", "n", "--title", "N", "--type", "text", "--related-collection-id", "00000000000000000000000000000000"},
         "invalid value '00000000000000000000000000000000' for '--related-collection-id <COLLECTION_ID>': "
         "Invalid collection ID `00000000000000000000000000000000`. Expected a non-nil UUID."},
        {{"columns", "create", "T", "--title", "N", "--type", "text"}, missing("--name <NAME>")},
        {{"columns", "update", "T", "C", "--title", "New"}, "columns update: table_id=T column_id=C title=New"},
        {{"columns", "rm", "T", "C", "--yes"}, "columns delete: table_id=T column_id=C yes"},
        {{"columns", "delete", "T", "C", "--json", "--plain"}, conflict("--json", "--plain")},
    });
}

// A query names either a table or a view. With neither, the error asks for the table id; with
// both, it reports a conflict. A whole query given by --query or --query-file rules out the
// separate filter and sort files, and the two forms of it rule each other out. --cursor and
// --offset are two ways to pick a starting point, and they conflict even when the offset is 0.
TEST(TabrixGrammar, Rows) {
    // The limit rows sit on both edges of the range: 1 and 10000 pass, 0 and 10001 fail. Repeated
    // --columns, --map and --date-format values keep their order and are stored as typed, so
    // "a=A,B" is still one value here and is not taken apart by the parser. Import knows no
    // --json; as it also takes positional arguments, the error adds a tip on passing the text as a
    // value after "--".
    expect_rows({
        {{"rows", "get", "T"}, missing("<ROW_ID>")},
        {{"rows", "get", "T", "R", "--view-id", "V", "--json"}, "rows get: table_id=T row_id=R view_id=V json"},
        {{"rows", "query", "T"}, "rows query: table_id=T"},
        {{"rows", "query", "--view-id", "V"}, "rows query: view_id=V"},
        {{"rows", "query"}, missing("<TABLE_ID>")},
        {{"rows", "query", "T", "--view-id", "V"}, conflict("<TABLE_ID>", "--view-id <VIEW_ID>")},
        {{"rows", "query", "T", "--filter-file", "f.json", "--sort-file", "s.json"}, "rows query: table_id=T filter_file=f.json sort_file=s.json"},
        {{"rows", "query", "T", "--query", "{}", "--sort-file", "s.json"}, conflict("--query <JSON>", "--sort-file <PATH>")},
        {{"rows", "query", "T", "--query-file", "q.json", "--filter-file", "f.json"}, conflict("--query-file <PATH>", "--filter-file <PATH>")},
        {{"rows", "query", "T", "--query", "{}", "--query-file", "q.json"}, conflict("--query <JSON>", "--query-file <PATH>")},
        {{"rows", "query", "T", "--cursor", "c", "--offset", "0"}, conflict("--cursor <CURSOR>", "--offset <OFFSET>")},
        {{"rows", "query", "T", "--offset", "0"}, "rows query: table_id=T offset=0"},
        {{"rows", "query", "T", "--limit", "1"}, "rows query: table_id=T limit=1"},
        {{"rows", "query", "T", "--limit", "10000"}, "rows query: table_id=T limit=10000"},
        {{"rows", "query", "T", "--limit", "0"}, "invalid value '0' for '--limit <LIMIT>': 0 is not in 1..=10000"},
        {{"rows", "query", "T", "--limit", "10001"}, "invalid value '10001' for '--limit <LIMIT>': 10001 is not in 1..=10000"},
        {{"rows", "query", "T", "--limit", "5", "--all"}, conflict("--limit <LIMIT>", "--all")},
        {{"rows", "query", "T", "--all"}, "rows query: table_id=T all"},
        {{"rows", "query", "T", "--columns", "b", "--columns", "a,c"}, "rows query: table_id=T columns=b|a,c"},
        {{"rows", "query", "T", "--cursor", "a", "--cursor", "b"}, twice("--cursor <CURSOR>")},
        {{"rows", "import", "T", "data.csv", "--map", "a=A,B", "--map", "b=B", "--date-format", "d=%m/%d/%Y", "--ignore-unmapped", "--dry-run",
          "--input-format", "csv"},
         "rows import: table_id=T file=data.csv mappings=a=A,B|b=B date_formats=d=%m/%d/%Y ignore_unmapped dry_run input_format=<csv>"},
        {{"rows", "import", "T", "data.csv"}, "rows import: table_id=T file=data.csv"},
        {{"rows", "import", "T", "data.csv", "--json"}, "unexpected argument '--json' found\n  tip: to pass '--json' as a value, use '-- --json'"},
        {{"rows", "import", "T"}, missing("<FILE>")},
        {{"rows", "import", "T", "data.csv", "--input-format", "CSV"},
         "invalid value 'CSV' for '--input-format <INPUT_FORMAT>'\n  [possible values: csv]"},
    });
}

TEST(TabrixGrammar, ViewsAndJoins) {
    // These arguments are common to the join rows. The target is a link with the compact id at the
    // end of its path, followed by a query string, and the left key has spaces around it. That way
    // each row also checks that the id is found in the link and that keys are trimmed.
    const std::vector<std::string> join{"--target-id", "https://lumora.example/ws/Tasks-" + std::string(kUpperCompact) + "?v=1",
                                        "--left-key", " L ", "--right-key", "R"};
    // Puts the shared arguments between the command words and the row's own options, so positional
    // ids belong in the head. Both lists are taken by value because the head is extended in place
    // and returned.
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), join.begin(), join.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // What the shared arguments must turn into: the hyphenated lower-case id and the trimmed key.
    // It fits as one piece because these three are declared next to each other.
    const std::string parsed_join = "target_id=" + std::string(kUuid) + " left_key=L right_key=R";
    // Repeated properties pass the parser as they are, p1 twice included, and the comma in "a,b"
    // does not split it. The help text asks for unique values, but the grammar does not enforce
    // that. In the update row join_id comes last although it was typed early, since the output
    // follows the declarations. The last row gives --left-key a second time, as the shared
    // arguments already hold one.
    expect_rows({
        {{"views", "ls", "T1"}, "views list: table_id=T1"},
        {{"views", "get", "V1", "--plain"}, "views get: view_id=V1 plain"},
        {{"views", "properties", "create", "V", "--name", "  Due date ", "--type", "date"}, "views properties create: view_id=V name=Due date column_type=<date>"},
        {{"views", "properties", "create", "V", "--name", "   ", "--type", "date"}, "invalid value '   ' for '--name <NAME>': value cannot be empty"},
        {{"views", "properties", "create", "V", "--name", "n", "--type", "relation", "--related-collection-id", "nope"},
         "invalid value 'nope' for '--related-collection-id <COLLECTION_ID>': Invalid collection ID `nope`. Expected a non-nil UUID."},
        {{"views", "properties", "create", "V", "--name", "n"}, missing("--type <COLUMN_TYPE>")},
        {{"views", "properties", "rm", "V1", "P1"}, "views properties delete: view_id=V1 property_id=P1"},
        {{"views", "properties", "delete", "V1"}, missing("<PROPERTY_ID>")},
        {{"views", "detach-data-source", "V1", "--yes"}, "views detach-data-source: view_id=V1 yes"},
        {{"views", "joins", "ls", "V1"}, "views joins list: view_id=V1"},
        {{"views", "joins", "rm", "V1", "J1", "--yes"}, "views joins delete: view_id=V1 join_id=J1 yes"},
        {with({"views", "joins", "create", "V"}, {"--property", "p1", "--property", "p1", "--property", "a,b"}),
         "views joins create: view_id=V " + parsed_join + " selected_property_ids=p1|p1|a,b"},
        {with({"views", "joins", "create", "V"}, {}), missing("--property <PROPERTY_ID>")},
        {with({"views", "joins", "create", "V"}, {"--property", " "}), "invalid value ' ' for '--property <PROPERTY_ID>': value cannot be empty"},
        {with({"views", "joins", "update", "V", "J"}, {"--property", "p"}),
         "views joins update: view_id=V " + parsed_join + " selected_property_ids=p join_id=J"},
        {with({"views", "joins", "update", "V"}, {"--property", "p"}), missing("<JOIN_ID>")},
        {{"views", "joins", "create", "V", "--target-id", "tasks", "--left-key", "L", "--right-key", "R", "--property", "p"},
         "invalid value 'tasks' for '--target-id <TARGET_ID>': Invalid join target `tasks`. Expected an TABRIX table ID, Lumora database ID, "
         "data source ID, or Lumora database link."},
        {with({"views", "joins", "create", "V"}, {"--property", "p", "--left-key", "L2"}), twice("--left-key <LEFT_KEY>")},
    });
    // The variable stands in for an absent --lumora-version; empty, it counts as unset.
    const std::vector<std::string> create = with({"views", "joins", "create", "V"}, {"--property", "p"});
    // Typing the version while the variable is also set shows which one wins: the typed value is
    // kept, and it carries no "(env)" mark.
    std::vector<std::string> versioned = create;
    versioned.insert(versioned.end(), {"--lumora-version", "2026-01-01"});
    const std::string head = "views joins create: view_id=V " + parsed_join + " selected_property_ids=p";
    expect_rows({{create, head + " lumora_version=2025-09-03 (env)"}, {versioned, head + " lumora_version=2026-01-01"}},
                MapEnv{{"LUMORA_API_VERSION", "2025-09-03"}});
    // With the variable set but empty, the argument must not show up at all, not even as an empty
    // value.
    expect_rows({{create, head}}, MapEnv{{"LUMORA_API_VERSION", ""}});
}

// The long help, rendered without colour, for one command of each kind of
// closing text; the short help never carries it.
std::string help_of(const std::vector<std::string>& words, cli::HelpKind kind) {
    // The path holds every command from the root down to the one asked for, since the usage line
    // prints all their names. Aliases such as rm are found too. The result of the lookup is not
    // checked, so each word must name an existing subcommand of the one before it.
    cli::CommandPath path{&root()};
    for (const auto& word : words) path.push_back(path.back()->find_subcommand(word));
    // Escapes are removed so that the expected texts can be written as plain strings; the styling
    // of headings is checked separately, on the raw text.
    return cli::strip_escapes(cli::render_help(path, kind));
}

// The common ending of the long help texts. It has no newline at the end, so it can be searched
// for inside a longer text. The exact spacing counts, because the descriptions line up two spaces
// after the longest name, LUMORA_WORKERS_CONFIG_FILE.
const std::string kTabrixEnvironment =
    "Environment Variables:\n"
    "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
    "  LUMORA_BASE_URL             Base URL for Tabrix requests (default varies by --env)\n"
    "  LUMORA_CLI_EXPERIMENTS      Experiments to enable; set to tabrix to enable this alpha (overrides user config)\n"
    "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
    "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
    "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
    "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)";

// Four texts are compared in full, which fixes wording, order, blank lines and column widths. The
// rest is checked by fragments, so a change to one shared sentence does not touch a full copy for
// every command. A new option or environment variable must be added to each full text that shows
// it.
TEST(TabrixGrammar, HelpTexts) {
    EXPECT_EQ(help_of({"tabrix", "views", "get"}, cli::HelpKind::Long),
              "Get one resolved saved view\n"
              "\n"
              "Includes related collection IDs in human and plain output and column config in JSON.\n"
              "\n"
              "Usage: lmr tabrix views get [OPTIONS] <VIEW_ID>\n"
              "\n"
              "Arguments:\n"
              "  <VIEW_ID>  View ID\n"
              "\n"
              "Options:\n"
              "      --json   Output as JSON\n"
              "      --plain  Output as tab-separated values with no headers\n"
              "  -h, --help   Print help (see a summary with '-h')\n"
              "\n"
              "Environment Variables:\n"
              "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
              "  LUMORA_BASE_URL             Base URL for Tabrix requests (default varies by --env)\n"
              "  LUMORA_CLI_EXPERIMENTS      Experiments to enable; set to tabrix to enable this alpha (overrides user config)\n"
              "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
              "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
              "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
              "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n");
    // Compared with the long form, the second paragraph and the environment block are gone, and
    // the text for --help now points to the longer help instead of the summary.
    EXPECT_EQ(help_of({"tabrix", "views", "get"}, cli::HelpKind::Short),
              "Get one resolved saved view\n"
              "\n"
              "Usage: lmr tabrix views get [OPTIONS] <VIEW_ID>\n"
              "\n"
              "Arguments:\n"
              "  <VIEW_ID>  View ID\n"
              "\n"
              "Options:\n"
              "      --json   Output as JSON\n"
              "      --plain  Output as tab-separated values with no headers\n"
              "  -h, --help   Print help (see more with '--help')\n");
    // This command has a closing section of its own, placed between the options and the
    // environment block.
    EXPECT_EQ(help_of({"tabrix", "columns", "unoptimize"}, cli::HelpKind::Long),
              "Remove a column's optimization indexes while preserving its data\n"
              "\n"
              "Usage: lmr tabrix columns unoptimize [OPTIONS] <TABLE_ID> <COLUMN_ID>\n"
              "\n"
              "Arguments:\n"
              "  <TABLE_ID>   Table ID\n"
              "  <COLUMN_ID>  Column ID\n"
              "\n"
              "Options:\n"
              "      --yes    Skip confirmation; this removes optimization indexes, not column data\n"
              "      --json   Output as JSON\n"
              "      --plain  Output as tab-separated values with no headers\n"
              "  -h, --help   Print help (see a summary with '-h')\n"
              "\n"
              "Confirmation:\n"
              "  Removes only the column optimization indexes, preserving column data and\n"
              "  unrelated indexes. Use --yes to skip confirmation. Repeating is safe.\n"
              "\n"
              "Environment Variables:\n"
              "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
              "  LUMORA_BASE_URL             Base URL for TABRIX requests (default varies by --env)\n"
              "  LUMORA_CLI_EXPERIMENTS      Experiments to enable; set to tabrix to enable this alpha (overrides user config)\n"
              "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
              "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
              "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
              "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n");
    // The usage line spells out the required options and folds the optional ones into [OPTIONS].
    // This command resolves targets through a second service, so its environment block has two
    // extra entries, LUMORA_API_BASE_URL and LUMORA_API_VERSION, sorted in among the others. That
    // is why the shared ending cannot be used for it.
    EXPECT_EQ(help_of({"tabrix", "views", "joins", "create"}, cli::HelpKind::Long),
              "Create a join to an Tabrix table or Lumora database\n"
              "\n"
              "Usage: lmr tabrix views joins create [OPTIONS] --target-id <TARGET_ID> --left-key <LEFT_KEY> --right-key <RIGHT_KEY> --property <PROPERTY_ID> <VIEW_ID>\n"
              "\n"
              "Arguments:\n"
              "  <VIEW_ID>  View ID\n"
              "\n"
              "Options:\n"
              "      --target-id <TARGET_ID>     Tabrix table ID, Lumora database ID or URL, or data source ID to join as the right side\n"
              "      --left-key <LEFT_KEY>       Base-view property ID used as the left join key\n"
              "      --right-key <RIGHT_KEY>     Target column or property ID used as the right join key\n"
              "      --property <PROPERTY_ID>    Target column or property ID to project; repeat for multiple IDs\n"
              "      --lumora-version <VERSION>  Lumora API version used while resolving database and data source targets [env: LUMORA_API_VERSION]\n"
              "      --json                      Output as JSON\n"
              "      --plain                     Output as tab-separated values with no headers\n"
              "  -h, --help                      Print help (see a summary with '-h')\n"
              "\n"
              "Target Resolution:\n"
              "  --target-id is probed as both an Tabrix table and a Lumora data source. A\n"
              "  Lumora database ID or a copied database link resolves to its underlying\n"
              "  data source before the join is saved. The command fails when the target\n"
              "  matches neither, and when it matches both.\n"
              "\n"
              "Updates:\n"
              "  update replaces the target, keys, and selected properties. Pass the\n"
              "  complete property list. Properties omitted from this update are removed\n"
              "  from the join. The target can change within the same source type; switching\n"
              "  between Tabrix and Lumora requires deleting and creating the join.\n"
              "\n"
              "Keys and Projection:\n"
              "  Every key is a property or column ID: --left-key comes from the base view\n"
              "  (`lmr tabrix views get`), --right-key and --property from the target.\n"
              "  --property is repeatable and its values must be unique.\n"
              "\n"
              "Environment Variables:\n"
              "  LUMORA_API_BASE_URL         Base URL for resolving Lumora database and data source targets (default varies by --env)\n"
              "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
              "  LUMORA_API_VERSION          Lumora-Version header for target resolution (same as --lumora-version)\n"
              "  LUMORA_BASE_URL             Base URL for Tabrix requests (default varies by --env)\n"
              "  LUMORA_CLI_EXPERIMENTS      Experiments to enable; set to tabrix to enable this alpha (overrides user config)\n"
              "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
              "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
              "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
              "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n");

    // A long description opens only the long help; the short help and the group's list keep the short text.
    struct Head {
        // The words lead from the root to the command, as help_of expects them.
        std::vector<std::string> words;
        // Both heads run up to "Usage:", so any extra paragraph before the usage line breaks the
        // match. Without that last word, a short help that wrongly carried the long description
        // would still pass.
        std::string long_head;
        std::string short_head;
    };
    // The first two commands have a long description; list has none, so its two heads are the
    // same. It guards against an empty paragraph appearing where there is nothing to add.
    const std::vector<Head> heads = {
        {{"tabrix", "views", "get"},
         "Get one resolved saved view\n\nIncludes related collection IDs in human and plain output and column config in JSON.\n\nUsage:",
         "Get one resolved saved view\n\nUsage:"},
        {{"tabrix", "views", "detach-data-source"},
         "Stop a view from syncing into its Lumora database\n\nThe database's pages stay and become editable in Lumora.\n\nUsage:",
         "Stop a view from syncing into its Lumora database\n\nUsage:"},
        {{"tabrix", "views", "list"}, "List the saved views for a table\n\nUsage:", "List the saved views for a table\n\nUsage:"},
    };
    for (const auto& head : heads) {
        EXPECT_TRUE(help_of(head.words, cli::HelpKind::Long).starts_with(head.long_head)) << head.words.back();
        EXPECT_TRUE(help_of(head.words, cli::HelpKind::Short).starts_with(head.short_head)) << head.words.back();
    }
    // Even the long help of a group lists its commands by their short text. The newline at the end
    // of each expected line makes sure that nothing follows it, and the padding is set by the
    // longest name, detach-data-source.
    const std::string views = help_of({"tabrix", "views"}, cli::HelpKind::Long);
    EXPECT_NE(views.find("  get                 Get one resolved saved view\n"), std::string::npos) << views;
    EXPECT_NE(views.find("  detach-data-source  Stop a view from syncing into its Lumora database\n"), std::string::npos) << views;

    // The headings of `columns optimize` and `unoptimize` are plain lines; the others are bold and underlined.
    auto raw = [](const std::vector<std::string>& words) {
        // The same walk down the tree as in help_of, but the escapes stay in the result, since
        // styling is what is checked here.
        cli::CommandPath path{&root()};
        for (const auto& word : words) path.push_back(path.back()->find_subcommand(word));
        return cli::render_help(path, cli::HelpKind::Long);
    };
    // A styled heading would have an escape sequence between the line break and the word, so
    // finding the two side by side proves that the heading is plain.
    EXPECT_NE(raw({"tabrix", "columns", "unoptimize"}).find("\n\nConfirmation:\n"), std::string::npos);
    EXPECT_NE(raw({"tabrix", "columns", "optimize"}).find("\nCoverage:\n"), std::string::npos);
    // In the escape sequence 1 is bold and 4 is underline, and 0 switches both off again before
    // the line ends. Create is a column command as well, so the plain style does not extend to
    // that whole group.
    EXPECT_NE(raw({"tabrix", "columns", "create"}).find("\x1b[1;4mNames and Titles:\x1b[0m\n"), std::string::npos);
    EXPECT_NE(raw({"tabrix", "views", "joins", "rm"}).find("\x1b[1;4mConfirmation:\x1b[0m\n"), std::string::npos);

    // The other closing texts end the same way; the column commands spell the service in capitals.
    std::string columns_environment = kTabrixEnvironment;
    // Both spellings are 10 characters long, so the replacement leaves the rest of the line in
    // place. The phrase occurs once in the block; if it were missing, find would return npos and
    // replace would throw.
    columns_environment.replace(columns_environment.find("for Tabrix"), 10, "for TABRIX");
    struct Tail {
        std::vector<std::string> words;
        // Looked up anywhere in the text, despite the name. The two rows for import and the one
        // for the bare tabrix command use passages that are not claimed to be the end.
        std::string ending;
    };
    // Most rows join the last words of a command's own section to the environment block, which
    // also checks the single blank line between them. Update has no section of its own, so there
    // the block follows the options directly. Rows for rm reach the delete commands through their
    // alias.
    const std::vector<Tail> tails = {
        {{"tabrix"}, "the workspace also needs the tabrix feature gate.\n\nOutput:"},
        {{"tabrix", "tables", "plan"}, "  changes after that fresh plan.\n\n" + kTabrixEnvironment},
        {{"tabrix", "tables", "apply"}, "  changes after that fresh plan.\n\n" + kTabrixEnvironment},
        {{"tabrix", "rows", "import"}, "  Formats are chrono strftime strings (e.g. %m/%d/%Y) and apply only to date\n"},
        {{"tabrix", "rows", "import"}, "  relation  lowercase hyphenated non-nil Lumora block UUID\n  json          any JSON value\n"},
        {{"tabrix", "columns", "update"}, "Print help (see a summary with '-h')\n\n" + columns_environment},
        {{"tabrix", "columns", "rm"}, "  before retrying.\n\n" + columns_environment},
        {{"tabrix", "views", "properties", "rm"}, "  before retrying.\n\n" + kTabrixEnvironment},
        {{"tabrix", "views", "detach-data-source"}, "  A view that is already detached reports `alreadyDetached`.\n\n" + kTabrixEnvironment},
    };
    for (const auto& tail : tails) {
        std::string text = help_of(tail.words, cli::HelpKind::Long);
        EXPECT_NE(text.find(tail.ending), std::string::npos) << tail.words.back() << "\n" << text;
        // The heading alone is enough to look for: if it is absent, the block was not printed in
        // the short help.
        EXPECT_EQ(help_of(tail.words, cli::HelpKind::Short).find("Environment Variables:"), std::string::npos) << tail.words.back();
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix
