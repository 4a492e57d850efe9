// The YAML front-matter block at the top of SKILL.md: finding it, reading
// its three keys, writing them, and telling the page-ID line apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::commands::skills {

struct FrontmatterParts {
    // "---" and its LF or CR LF, exactly as found.
    std::string_view opening;
    // Everything between the opening and the closing line.
    std::string_view yaml;
    // The closing line and everything after it, byte for byte.
    std::string_view rest;
};

// Fails with the SKILL.md errors for a missing opening or closing line.
Result<FrontmatterParts> split_frontmatter(std::string_view text);

// The keys the program reads; anything else in the block is skipped.
struct FrontmatterIn {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> lumora_page_id;
    bool operator==(const FrontmatterIn&) const = default;
};

// Reads the YAML block. A null value (plain ~, null, Null, NULL or nothing,
// or the !!null tag) counts as absent; any other scalar is taken as its text,
// whatever its quoting or tag. The failure is the reader's description.
std::expected<FrontmatterIn, std::string> read_frontmatter_yaml(std::string_view yaml);

struct FrontmatterOut {
    std::string name;
    std::string description;
    std::optional<std::string> lumora_page_id;
};

// One "key: value" line per key, each ending with LF. Values that YAML could
// read as something other than the same text (numbers, booleans, null,
// colons, leading spaces, …) are double-quoted. Fails only on text that is
// not UTF-8.
std::expected<std::string, std::string> write_frontmatter_yaml(const FrontmatterOut& out);

// "lumora_page_id: <value>" and LF: a UUID as it is, any other text as a
// scalar that reads back as the same text.
std::string page_id_line(std::string_view page_id);

// Whether a front-matter line sets the page ID: `lumora_page_id`, quoted
// either way or not, at the start of the line, then optional white space
// and a colon.
bool is_page_id_line(std::string_view line);

}  // namespace lmr::commands::skills
