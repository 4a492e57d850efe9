// What a name stored in a zip archive means on this machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::commands::skills {

// The name as UTF-8 when its bytes are UTF-8, else read as code page 437
// (where every byte is a character).
std::string decode_zip_name(std::string_view raw);

// The components of the path an entry may be written to below the
// destination, from its decoded name: split at "/" and "\", a leading drive
// ("C:") or UNC server and share and leading separators dropped, "." dropped,
// ".." taking back the component before it. None when the name holds NUL,
// climbs above the destination, or names nothing.
std::optional<std::vector<std::string>> safe_zip_path(std::string_view name);

}  // namespace lmr::commands::skills
