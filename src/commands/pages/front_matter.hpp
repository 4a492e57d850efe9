// The YAML block that `pages get` puts before a page's Markdown: each
// property reduced to a short value (a text, a number, a list of names) and
// written in block style. Strings that a YAML reader would take for another
// type are quoted, so the block read back gives the same texts.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::commands::pages {

struct FrontMatterValue;
using FrontMatterList = std::vector<FrontMatterValue>;
using FrontMatterMapping = std::vector<std::pair<std::string, FrontMatterValue>>;

struct FrontMatterValue {
    // Null, boolean, number and text are kept as a JSON scalar of the same
    // value and kind (an integer stays an integer).
    std::variant<nlohmann::json, FrontMatterList, FrontMatterMapping> value;

    static FrontMatterValue copy_of(records::Value::Ref json);
};

FrontMatterValue front_matter_value(records::Value::Ref property);
FrontMatterValue rollup_front_matter_value(records::Value::Ref rollup);

// "---\n" + YAML + "\n---\n\n".
Result<std::string> render_page_front_matter(records::Value::Ref page);

// The YAML block text of a mapping (no document markers, no final line feed);
// "{}" when it is empty.
std::string write_front_matter_yaml(const FrontMatterMapping& mapping);

}  // namespace lmr::commands::pages
