/*
 * Checks how a data source gets a display title, how free text becomes an identifier, and when a
 * failed lookup gains a hint. The first two work from tables in which `nullopt` means that nothing
 * usable was found, which is distinct from an empty string. The error check passes ready-made
 * errors through the mapping and needs no service.
 */
#include "commands/workers/custom_block/data_source_naming.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/datasources/query_request.hpp"
#include "support/compact_values.hpp"

namespace lmr::commands::workers {
namespace {

using nlohmann::json;

// The `plain_text` pieces are joined with no separator, so the space in "Customer Orders" comes
// from the first piece. An empty result falls through to `name`, and an empty `name` counts as
// none.
TEST(DataSourceTitle, TitleTextThenNameThenNothing) {
    json rich = json::array({{{"plain_text", "Customer "}}, {{"plain_text", "Orders"}}});
    struct Case {
        json object;
        std::optional<std::string> title;
    } cases[] = {
        {{{"title", rich}, {"name", "ignored"}}, "Customer Orders"},
        {{{"title", json::array()}, {"name", "Fallback"}}, "Fallback"},
        {{{"title", "not an array"}, {"name", "Named"}}, "Named"},
        {{{"title", json::array({{{"type", "mention"}}})}}, std::nullopt},
        {{{"name", ""}}, std::nullopt},
        {json::object(), std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data_source_title(records::value_from_text(c.object.dump()).root()), c.title) << c.object.dump();
    }
}

// ASCII letters and digits are kept. The bytes of é and the space after it form one run, so "Café
// Menu" gives `caf_menu`; runs at either end leave no underscore.
TEST(SlugifyIdentifier, LowerCaseRunsJoinedByOneUnderscore) {
    struct Case {
        std::string text;
        std::optional<std::string> slug;
    } cases[] = {
        {"Customer Orders (2024)", "customer_orders_2024"},
        {"--Task list--", "task_list"},
        {"Café Menu", "caf_menu"},
        {"a__b", "a_b"},
        {"ÄÖ", std::nullopt},
        {" _-() ", std::nullopt},
        {"", std::nullopt},
        {"X9", "x9"},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify_identifier(c.text), c.slug) << c.text;
}

TEST(DataSourceNotFound, OnlyAHintlessApi404GetsTheHint) {
    auto hinted = datasources::map_data_source_not_found(CliError::api_status("Not found", std::nullopt, 404), "ds_1");
    EXPECT_EQ(hinted.message(), "Not found");
    EXPECT_EQ(hinted.status(), 404);
    EXPECT_EQ(hinted.hint(), "Could not find a data source or database with ID `ds_1`. Check that the ID or URL points to a "
                             "data source or database shared with your integration.");

    // One error for each condition that fails: a hint already present, another status, and an
    // error that is not from the API.
    for (auto error : {CliError::api_status("x", std::string("own hint"), 404), CliError::api_status("x", std::nullopt, 403),
                       CliError::user_message("x")}) {
        auto same = datasources::map_data_source_not_found(error, "ds_1");
        EXPECT_EQ(same.hint(), error.hint());
    }
}

}  // namespace
}  // namespace lmr::commands::workers
