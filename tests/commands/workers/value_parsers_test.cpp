// The value parsers of the custom-block options: --target, --port, --limit.
#include <gtest/gtest.h>

#include "commands/workers/custom_block/command.hpp"

namespace lmr::commands::workers {
namespace {

// The spelling the parser must produce: lower case with hyphens. The rows below feed in this ID in
// other spellings, so a match also proves the conversion.
constexpr char kId[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kOther[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(CustomBlockTarget, BareIdsAndLinks) {
    // The same ID as kId, in capitals and without hyphens. In the page link it follows a title and
    // a hyphen, so the parser has to find it at the end of the path segment.
    const std::string compact = "3F2504E04F8911D39A0C0305E82C3301";
    const std::string other_compact = "0f8fad5bd9cb469fa16570867728950e";
    const std::string page = "https://www.lumora.so/team/Plan-" + compact;
    struct Row {
        std::string text;
        CustomBlockTarget expected;
    };
    // The path gives the ID unless the fragment or p holds one. A v parameter changes the kind to
    // DataSource even when its value is no ID, but a nested ID still outranks it, as the last row
    // shows.
    const Row rows[] = {
        {compact, {kId, true, std::nullopt}},
        {"  3F2504E0-4F89-11D3-9A0C-0305E82C3301 ", {kId, true, std::nullopt}},
        {page, {kId, false, TargetLinkKind::Path}},
        {page + "#" + other_compact, {kOther, false, TargetLinkKind::Nested}},
        {page + "?p=" + std::string(kOther), {kOther, false, TargetLinkKind::Nested}},
        // The fragment wins over `p`.
        {page + "?p=" + compact + "#" + std::string(kOther), {kOther, false, TargetLinkKind::Nested}},
        // A fragment or `p` that is no ID leaves the path's ID.
        {page + "?p=nope#heading", {kId, false, TargetLinkKind::Path}},
        {"https://www.lumora.so/ds/" + compact, {kId, false, TargetLinkKind::DataSource}},
        {page + "?v=anything", {kId, false, TargetLinkKind::DataSource}},
        {page + "?v=x#" + other_compact, {kOther, false, TargetLinkKind::Nested}},
    };
    for (const auto& row : rows) {
        auto target = parse_custom_block_target_arg(row.text);
        ASSERT_TRUE(target) << row.text << ": " << target.error().message;
        EXPECT_EQ(*target, row.expected) << row.text;
    }
    // The message quotes the argument with its outer spaces, although the second row shows that
    // spaces around a valid ID are ignored.
    auto refused = parse_custom_block_target_arg(" not-an-id ");
    EXPECT_EQ(refused.error().message, "Invalid ID or URL ` not-an-id `. Expected a UUID or a Lumora URL.");
    EXPECT_EQ(parse_custom_block_target_arg("\xff").error().kind, ids::ValueError::Kind::InvalidUtf8);
}

TEST(CustomBlockValueParsers, LimitAndPort) {
    struct Row {
        std::string text;
        std::string expected;  // the value, or the refusal
    };
    // Turns success and refusal alike into text, so that one table can hold both outcomes.
    auto limit = [](std::string_view text) {
        auto r = parse_sample_limit_arg(text);
        return r ? std::to_string(*r) : r.error().message;
    };
    // The digits are read before the range is checked. 18446744073709551615 is 2^64 - 1 and still
    // fits, so it gets the range message, while the 25-digit number fails earlier. A leading plus
    // and leading zeros are accepted; a minus counts as an invalid digit.
    const Row limits[] = {
        {"1", "1"},
        {"50", "50"},
        {"+7", "7"},
        {"007", "7"},
        {"0", "limit must be between 1 and 50"},
        {"51", "limit must be between 1 and 50"},
        {"18446744073709551615", "limit must be between 1 and 50"},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-3", "invalid digit found in string"},
        {"1 0", "invalid digit found in string"},
        {"1234567890123456789012345", "number too large to fit in target type"},
    };
    for (const auto& row : limits) EXPECT_EQ(limit(row.text), row.expected) << row.text;

    auto port = [](std::string_view text) {
        auto r = parse_port_arg(text);
        return r ? std::to_string(*r) : r.error().message;
    };
    // Unlike a limit of 0, port 0 is accepted. 65536 is one more than 16 bits can hold, so it
    // already fails as a number.
    EXPECT_EQ(port("0"), "0");
    EXPECT_EQ(port("65535"), "65535");
    EXPECT_EQ(port("65536"), "number too large to fit in target type");
    EXPECT_EQ(port("80a"), "invalid digit found in string");
}

}  // namespace
}  // namespace lmr::commands::workers
