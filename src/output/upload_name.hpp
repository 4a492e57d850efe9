// Names and paths the program makes up when the user gave none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::output {

// The file name of an upload: `name` unchanged when given (even empty),
// else "upload." and the extension of the content's type ("bin" when the
// type has none).
std::string default_upload_file_name(const std::optional<std::string>& name, std::string_view content);

// "upload." and the extension that names a file of `content_type`;
// "upload.bin" when the type has none.
std::string default_upload_file_name(std::string_view content_type);

// `name` joined onto the looked-up directory (an absolute name replaces it;
// nothing is normalised), or the lookup's own error.
Step<std::filesystem::path> join_optional_path(Step<std::filesystem::path> dir, const std::filesystem::path& name);

// The path by which a completion script calls the program back: the program
// name (argv[0], "lmr" when absent) when it has fewer than two components,
// else that name joined onto the current directory, or the name itself when
// the directory cannot be looked up. Shown as UTF-8 with U+FFFD for bytes
// that are not.
std::string completer_path(std::span<const std::string> args,
                           const std::function<Step<std::filesystem::path>()>& current_dir);

// The current directory, or the system's error.
Step<std::filesystem::path> current_directory();

}  // namespace lmr::output
