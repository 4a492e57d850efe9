// Reply bodies as text, for messages and logs. Private to src/api.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lmr::api {

// `bytes` decoded with the charset that `content_type` names: the Latin-1 /
// Windows-1252 family by its table, anything else as UTF-8 (the default),
// with every invalid sequence replaced by U+FFFD.
std::string decode_text(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace lmr::api
