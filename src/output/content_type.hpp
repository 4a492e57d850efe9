// Content types of uploads: detection by the first bytes, and the table of
// file extensions. Both are our own small tables, so the results are the same
// on every machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::output {

// The type that the content's leading bytes announce (images, documents,
// archives, executables, HTML, XML), or nothing.
std::optional<std::string_view> detect_content_type(std::string_view bytes);

// The type registered for a file extension (without the dot; any letter case).
std::optional<std::string_view> type_for_extension(std::string_view extension);

// The extension that names a file of `type`: the usual one for a type with
// several ("txt" for plain text, "jpg" for JPEG), else the alphabetically
// first registered; nothing when the type has none.
std::optional<std::string_view> extension_for_type(std::string_view type);

// The explicit type of an upload when it is not blank (not only white
// space): then it is the type the upload is sent under, unchanged.
std::optional<std::string_view> given_content_type(std::optional<std::string_view> explicit_type);

// The content type of an upload: the explicit type when it is not blank, else
// the detected one, else the one registered for the path's extension, else
// "text/plain" for valid UTF-8 and "application/octet-stream" for the rest.
std::string resolve_content_type(std::optional<std::string_view> explicit_type,
                                 const std::optional<std::filesystem::path>& path, std::string_view bytes);

}  // namespace lmr::output
