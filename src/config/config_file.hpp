// The one rule by which the program's own JSON files are read and written:
// read whole as UTF-8 (a missing file is no record), parsed as one strict
// record, written pretty-printed through the atomic writer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "config/dirs.hpp"
#include "error/cli_error.hpp"
#include "records/record.hpp"

namespace lmr::config {

// The file's text; nothing when it does not exist. A file that cannot be
// read, or is not UTF-8, is the Io error "Failed to read <shown>".
Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path, std::string_view shown);

// Replaces the file with `text`; a failure is the Io error "Failed to write <shown>".
Result<void> write_config_text(const std::filesystem::path& path, std::string_view shown, std::string_view text,
                               std::optional<mode_t> mode = std::nullopt);

// The Json error of text that is not one valid record.
CliError parse_error(std::string_view shown, const records::ReadError& error);

// A key given twice in one object makes a file invalid, also inside a map,
// where the record reader would keep the last value. auth.json alone keeps
// the last value.
enum class RepeatedKeys : bool { Refuse, LastWins };

// The Json error "Failed to parse <shown>" when `text` repeats a key.
Result<void> refuse_repeated_keys(std::string_view text, std::string_view shown);

template <class T>
Result<std::optional<T>> load_config_file(const std::filesystem::path& path, std::string_view shown,
                                          RepeatedKeys repeated = RepeatedKeys::Refuse) {
    auto text = read_config_text(path, shown);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<T>{};
    auto record = records::read<T>(**text);
    if (!record) return fail(parse_error(shown, record.error()));
    if (repeated == RepeatedKeys::Refuse) {
        if (auto unique = refuse_repeated_keys(**text, shown); !unique) return std::unexpected(unique.error());
    }
    return std::optional<T>(std::move(*record));
}

// `what` completes the message "Failed to serialize <what>".
template <class T>
Result<void> save_config_file(const std::filesystem::path& path, std::string_view shown, const T& record,
                              std::string_view what, std::optional<mode_t> mode = std::nullopt) {
    auto text = records::write_pretty(record);
    if (!text) return fail(CliError::json("Failed to serialize " + std::string(what), std::move(text.error())));
    return write_config_text(path, shown, *text, mode);
}

// A file `name` in the configuration directory: its record, or the
// record's default when there is no file. Creates nothing.
template <class T>
Result<T> load_config_dir_file(const EnvVars& env, std::string_view name,
                               RepeatedKeys repeated = RepeatedKeys::Refuse) {
    auto dir = resolve_config_dir(env);
    if (!dir) return std::unexpected(dir.error());
    auto record = load_config_file<T>(*dir / name, name, repeated);
    if (!record) return std::unexpected(record.error());
    return std::move(*record).value_or(T{});
}

// Writes the whole record to `name` in the configuration directory, which is
// created when missing.
template <class T>
Result<void> save_config_dir_file(const EnvVars& env, std::string_view name, const T& record, std::string_view what,
                                  std::optional<mode_t> mode = std::nullopt) {
    auto dir = ensure_config_dir(env);
    if (!dir) return std::unexpected(dir.error());
    return save_config_file(*dir / name, name, record, what, mode);
}

}  // namespace lmr::config
