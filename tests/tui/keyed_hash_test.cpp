// The hash an ID carries is the keyed hash of outside text: IDs built to
// collide under a hash without a key hash apart, in the detail map and in
// the loads under way alike.
#include <functional>

#include <gtest/gtest.h>

#include "support/library_hash_collisions.hpp"
#include "tui/requests.hpp"
#include "tui/shared_text.hpp"

namespace lmr::tui {
namespace {

TEST(DashboardIdHash, IdsBuiltToShareTheLibraryHashHashApart) {
    const auto pairs = testing::library_hash_pairs(2);
    const auto [x1, y1] = pairs[0];
    const auto [x2, y2] = pairs[1];
    const std::uint64_t x_words[] = {x1, x2, x1, x2};
    const std::uint64_t y_words[] = {y1, y2, y1, y2};
    std::string x_text = testing::words_text(x_words);
    std::string y_text = testing::words_text(y_words);
    ASSERT_NE(x_text, y_text);
    // The fixture is the attack: a hash without a key gives both one value.
    ASSERT_EQ(std::hash<std::string_view>{}(x_text), std::hash<std::string_view>{}(y_text));

    const SharedText x_id(std::move(x_text));
    const SharedText y_id(std::move(y_text));
    EXPECT_NE(x_id.hash(), y_id.hash());
    EXPECT_NE(SharedTextHash{}(x_id.view()), SharedTextHash{}(y_id.view())) << "a plain text looked up is hashed the same way";
    // The keys of the loads under way rest on the texts' keyed hashes: as a
    // worker's ID, and as the one text of a key that differs.
    const TuiRequestKeyHash key_hash;
    EXPECT_NE(key_hash(tui_request_key(TuiRequest{TuiRequest::SyncHealth{0, x_id}})),
              key_hash(tui_request_key(TuiRequest{TuiRequest::SyncHealth{0, y_id}})));
    EXPECT_NE(key_hash(tui_request_key(TuiRequest{TuiRequest::OauthToken{"w", x_id}})),
              key_hash(tui_request_key(TuiRequest{TuiRequest::OauthToken{"w", y_id}})));
}

}  // namespace
}  // namespace lmr::tui
