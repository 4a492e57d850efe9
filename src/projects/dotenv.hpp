// The project's `.env` file: KEY=VALUE lines. One reader and one writer of
// the format, the merge of pulled variables into an existing file, and the
// plans of a pull and a push. Nothing here touches the disk or fails.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lmr::output {
struct Console;
}

namespace lmr::projects {

struct DotenvKeyValue {
    std::string key;
    std::string value;  // decoded: quotes and escapes removed
    bool operator==(const DotenvKeyValue&) const = default;
};

// Any other line, kept as it stood (without its line end).
struct DotenvRaw {
    std::string line;
    bool operator==(const DotenvRaw&) const = default;
};

using DotenvEntry = std::variant<DotenvKeyValue, DotenvRaw>;
using EnvMap = std::map<std::string, std::string>;

struct EnvChanges {
    std::vector<std::string> added;
    std::vector<std::string> changed;
    bool operator==(const EnvChanges&) const = default;
};

std::vector<DotenvEntry> parse_dotenv(std::string_view text);

// Whether `key` can name a variable in the file and in a process's
// environment: an ASCII letter or "_", then letters, digits and "_". Any
// other key could break its line, read back as another key or a comment, or
// carry control bytes into the file.
bool is_env_variable_name(std::string_view key);

// What follows "KEY=" for `value`: the value itself, or double-quoted with
// escapes when reading it back unquoted would change it.
std::string quote_dotenv_value(std::string_view value);

// The file's new text: its lines kept in order (key lines in normal form,
// with the remote value where there is one), then the new keys sorted.
std::string merge_pulled_env(const std::vector<DotenvEntry>& entries, const EnvMap& remote);

// What a pull changes in the file: keys it gains, keys whose value changes.
EnvChanges diff_pulled_env(const std::vector<DotenvEntry>& entries, const EnvMap& remote);

// What a push changes on the service.
EnvChanges diff_env_for_push(const EnvMap& local, const EnvMap& remote);

// The plan lines ("  + KEY" green, "  ~ KEY" yellow), coloured or not.
std::string format_env_changes(const EnvChanges& changes, bool colour);
// The same on standard error, coloured as its colour rule says.
void print_env_changes(output::Console& console, const EnvChanges& changes);

}  // namespace lmr::projects
