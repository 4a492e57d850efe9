// The file name and content type of an upload when the user gave none: from
// an external URL's last path segment or from the file redirected into
// standard input (names made up from a content type live in output).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::commands::files {

// `explicit_type` unchanged when it is not blank, else the type registered
// for the name's extension, else nothing.
std::optional<std::string> guess_content_type_from_name(const std::optional<std::string>& explicit_type,
                                                        const std::optional<std::string>& file_name);

// The last non-empty path segment of an https URL, as written (escapes kept);
// nothing for another scheme, an unparsable URL or a path without one.
std::optional<std::string> file_name_from_url(std::string_view url);

// The target of a symbolic link, or nothing when it cannot be read.
using LinkReader = std::function<std::optional<std::string>(const char* path)>;

// The name of the file redirected into standard input (from /proc/self/fd/0,
// then /dev/fd/0: Linux tells the name of an open file nowhere else);
// nothing for a pipe, a socket, a terminal or "stdin", and nothing where
// /proc is not mounted, so that the upload is named from its content.
std::optional<std::string> stdin_source_file_name(const LinkReader& read_link);
std::optional<std::string> stdin_source_file_name();

}  // namespace lmr::commands::files
