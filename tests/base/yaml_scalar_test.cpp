#include <gtest/gtest.h>

#include "base/yaml_scalar.hpp"

namespace lmr {
namespace {

TEST(YamlStringScalar, PlainOnlyWhenNothingElseCanBeReadIntoIt) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Plain Title", "Plain Title"},
        {"my-skill_v1.2 (draft)/x", "my-skill_v1.2 (draft)/x"},
        {"", "\"\""},
        {"123", "\"123\""},
        {"True", "\"True\""},
        {"off", "\"off\""},
        {"a: b", "\"a: b\""},
        {"x #y", "\"x #y\""},
        {"trailing ", "\"trailing \""},
        {"a, b", "\"a, b\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"line\nbreak\ttab\r", R"("line\nbreak\ttab\x0D")"},
        // C1 controls, the line and paragraph separators and the byte-order
        // mark would be folded or dropped by a reader: escaped.
        {"nel\xC2\x85 sep\xE2\x80\xA8 par\xE2\x80\xA9 bom\xEF\xBB\xBF del\x7F", R"("nel\x85 sep\u2028 par\u2029 bom\uFEFF del\x7F")"},
        {"bad\xFFutf", "\"bad\xEF\xBF\xBDutf\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(yaml_string_scalar(text), expected) << text;
}

}  // namespace
}  // namespace lmr
