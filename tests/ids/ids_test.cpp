/*
 * Covers how an argument becomes an ID. extract_uuid finds one in a bare ID, a slug or a link,
 * parse_uuid takes nothing but the ID itself, and parse_id_or_url_arg also tells what else a link
 * holds. These give the ID in lower case with hyphens, whichever form came in. The checking
 * functions at the end do no such conversion: they accept only the hyphenated form.
 */
#include "ids/ids.hpp"

#include <gtest/gtest.h>

namespace lmr::ids {
namespace {

const std::string kId = "0123abcd-4567-89ef-0123-456789abcdef";
// The same 32 digits as kId without the hyphens. The two must change together, since the tests
// pass one in and expect the other back.
constexpr std::string_view kDigits = "0123abcd456789ef0123456789abcdef";

// Joins the pieces (`std::string + …` chains trip a false array-bounds
// warning of g++ 12).
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
    // The fold below appends from left to right, and a piece need only convert to
    // std::string_view, so literals, strings and views can be mixed.
    std::string out;
    (out.append(std::string_view(pieces)), ...);
    return out;
}

TEST(ExtractUuid, FindsTheIdInIdsSlugsAndLinks) {
    // One digit short of an ID. Behind a two-byte letter it makes 33 bytes, so the last 32 begin
    // in the middle of that letter, which is the cut the slug rows below guard against.
    const std::string d31(kDigits.substr(1));
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {kId, kId},
        {"  0123ABCD456789EF0123456789ABCDEF \n", kId},
        {"0123ABCD-4567-89EF-0123-456789ABCDEF", kId},
        {cat("https://www.lumora.so/acme/Q3-Plan-Draft-", kDigits, "?p=x#frag"), kId},
        {cat("https://www.lumora.so/acme/Plan-", kDigits, "///"), kId},
        {"https://www.lumora.so/acme/0123ABCD-4567-89EF-0123-456789ABCDEF", kId},
        {cat("Plan", kDigits), std::nullopt},  // a word glued to the digits
        {cat("Plan-", kId), std::nullopt},     // a hyphenated ID behind a slug
        {d31, std::nullopt},                   // 31 digits
        {cat(d31, "g"), std::nullopt},
        {cat("https://lumora.so/page?p=", kDigits), std::nullopt},  // only the last path segment counts
        {"", std::nullopt},
        // Slugs are bytes: a two-byte letter before 31 digits must not be cut.
        {cat("\u00e9", d31), std::nullopt},
        {cat("x-\u00e9", d31), std::nullopt},
        {cat("\u00e9-", kDigits), kId},
        {"\u00e9t\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extract_uuid(in), out) << in;
}

TEST(ParseUuid, BareIdsOnly) {
    // Space at both ends is dropped, the non-ASCII U+00A0 included. The slug, link and braces
    // below are refused, although extract_uuid finds the ID in such a slug.
    EXPECT_EQ(parse_uuid(cat(" ", kDigits, "\u00a0")), kId);
    EXPECT_EQ(parse_uuid("0123ABCD-4567-89EF-0123-456789ABCDEF"), kId);
    EXPECT_EQ(parse_uuid(cat("Plan-", kDigits)), std::nullopt);
    EXPECT_EQ(parse_uuid(cat("https://lumora.so/", kDigits)), std::nullopt);
    EXPECT_EQ(parse_uuid("{0123abcd-4567-89ef-0123-456789abcdef}"), std::nullopt);
}

TEST(ParseIdOrUrl, LinkFacts) {
    // Both differ from kId and from each other, so a value taken from the wrong part of the link
    // shows up.
    const std::string p = "11111111-2222-3333-4444-555555555555";
    const std::string v = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

    auto bare = parse_id_or_url_arg(kId);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->extracted_id, kId);
    EXPECT_TRUE(bare->is_bare_id);
    EXPECT_FALSE(bare->is_data_source_link);
    EXPECT_FALSE(bare->p_param_id || bare->v_param_id || bare->fragment_id);

    // Each part of the link holds its own ID. The second v repeats p's value, so letting the last
    // one win would be noticed, and the compact upper-case fragment must come back hyphenated and
    // in lower case.
    auto link = parse_id_or_url_arg(
        cat("https://lumora.so/acme/Plan-", kDigits, "?p=", p, "&v=", v, "&v=", p, "#1111111122223333444455555555555A"));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->is_bare_id);
    EXPECT_TRUE(link->is_data_source_link);
    EXPECT_EQ(link->p_param_id, p);
    EXPECT_EQ(link->v_param_id, v);  // the first UUID value wins
    EXPECT_EQ(link->fragment_id, "11111111-2222-3333-4444-55555555555a");

    auto ds = parse_id_or_url_arg(cat("https://lumora.so/ds/", kId));
    ASSERT_TRUE(ds);
    EXPECT_TRUE(ds->is_data_source_link);

    // A v parameter marks the link as one to a data source even when its value is no UUID; only
    // v_param_id stays empty.
    auto v_not_uuid = parse_id_or_url_arg(cat("https://lumora.so/", kDigits, "?V=1&v=view+1&p=%20", p));
    ASSERT_TRUE(v_not_uuid);
    EXPECT_TRUE(v_not_uuid->is_data_source_link);
    EXPECT_EQ(v_not_uuid->v_param_id, std::nullopt);
    EXPECT_EQ(v_not_uuid->p_param_id, p);  // form decoding, then trimming

    // Once its dot segments are resolved this path is /ds/ and the ID, so it must give the same
    // answer as the plain link above.
    auto dotted = parse_id_or_url_arg(cat("https://lumora.so/x/../ds/", kId));
    ASSERT_TRUE(dotted);
    EXPECT_TRUE(dotted->is_data_source_link);

    // Without a scheme the text is not read as a link: the ID is still found, but the ds segment
    // means nothing. So is_bare_id does not promise that the input was an ID alone.
    auto relative = parse_id_or_url_arg(cat("lumora.so/ds/", kId));
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->is_bare_id);
    EXPECT_FALSE(relative->is_data_source_link);

    EXPECT_FALSE(parse_id_or_url_arg("https://lumora.so/ds/nothing"));
}

TEST(IdChecks, HyphenatedFormOnlyWithTheProgramsWording) {
    // An accepted argument comes back as typed, with its upper case kept. Compact digits or a
    // trailing space are refused, and the hint is part of the error text.
    EXPECT_EQ(check_uuid_arg("0123ABCD-4567-89EF-0123-456789ABCDEF", "worker ID", "h"),
              "0123ABCD-4567-89EF-0123-456789ABCDEF");
    EXPECT_EQ(check_uuid_arg(kDigits, "worker ID", "Hint text.").error(),
              cat("Invalid worker ID `", kDigits, "`. Expected a UUID. Hint: Hint text."));
    EXPECT_FALSE(check_uuid_arg(cat(kId, " "), "x", "h"));

    EXPECT_TRUE(validate_worker_id(kId));
    // The same rule for callers that need a CliError: here the hint sits in its own field and not
    // in the message.
    auto bad = validate_worker_id("my-worker");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CliError::Kind::User);
    EXPECT_EQ(bad.error().display(), "Invalid worker ID `my-worker`. Expected a UUID.");
    EXPECT_EQ(bad.error().hint(), std::string(kWorkerIdHint));

    // The line feed is not trimmed away, and the message shows it by code point so that it stays
    // on one line.
    auto run = validate_run_id(cat(kId, "\n"));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), cat("Invalid run ID `", kId, "\\u{a}`. Expected a UUID."));
    EXPECT_EQ(run.error().hint(), "Run `lmr workers runs list <worker-id>` to look up the correct run ID.");
}

}  // namespace
}  // namespace lmr::ids
