#include "commands/tabrix/rows/import/key_set.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/library_hash_collisions.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// Many keys through several growths of the table and several blocks, and a
// key longer than a block: each is new once and a repeat after that.
TEST(KeySet, FindsEveryKeyAgainAfterGrowing) {
    KeySet keys;
    EXPECT_TRUE(keys.insert(""));
    EXPECT_FALSE(keys.insert(""));
    const std::string long_key(3 << 20, 'k');
    EXPECT_TRUE(keys.insert(long_key));
    constexpr int kCount = 100'000;
    auto text = [](int i) { return "[[\"id\",\"number:" + std::to_string(i) + "\"]]" + std::string(static_cast<std::size_t>(i % 40), 'x'); };
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(keys.insert(text(i))) << i;
    for (int i = 0; i < kCount; ++i) ASSERT_FALSE(keys.insert(text(i))) << i;
    EXPECT_FALSE(keys.insert(long_key));
    EXPECT_TRUE(keys.insert(long_key.substr(1)));
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kCount) + 3);
}

// Room made ahead of the keys, whether the set is empty, partly filled (its
// keys then move into a table many times larger) or already larger: every
// key is found again, and the keys beyond the count given still go in.
TEST(KeySet, FindsEveryKeyAfterMakingRoomAhead) {
    struct Case {
        int before;    // keys inserted before expect
        std::size_t expected;
        int total;
    };
    const Case cases[] = {{0, 50'000, 50'000}, {3'000, 200'000, 60'000}, {20'000, 10, 30'000}, {0, 1'000, 40'000}};
    for (const auto& c : cases) {
        KeySet keys;
        auto text = [](int i) { return "key " + std::to_string(i); };
        for (int i = 0; i < c.before; ++i) ASSERT_TRUE(keys.insert(text(i))) << i;
        keys.expect(c.expected);
        for (int i = 0; i < c.total; ++i) ASSERT_EQ(keys.insert(text(i)), i >= c.before) << c.before << " " << i;
        for (int i = 0; i < c.total; ++i) ASSERT_FALSE(keys.insert(text(i))) << c.before << " " << i;
        EXPECT_EQ(keys.size(), static_cast<std::size_t>(c.total));
    }
}

// Keys a file could hold to make a hash without a key place them all in one
// slot land as far from their home slots, in all, as random keys of the same
// length: the library's hash would put every one of them past all the others.
TEST(KeySet, KeysBuiltToShareTheLibraryHashSpreadAsRandomOnesDo) {
    constexpr std::size_t kKeys = 1 << 14;
    const auto colliding = testing::library_hash_texts(kKeys, 28);
    for (const auto& key : colliding) ASSERT_EQ(std::hash<std::string_view>{}(key), std::hash<std::string_view>{}(colliding[0]));
    std::mt19937_64 random(7);
    KeySet attacked, spread;
    for (const auto& key : colliding) ASSERT_TRUE(attacked.insert(key));
    for (std::size_t i = 0; i < kKeys; ++i) {
        std::string key(colliding[0].size(), '\0');
        for (char& c : key) c = static_cast<char>(0x20 + random() % 0x5f);
        ASSERT_TRUE(spread.insert(key));
    }
    // About half a slot a key either way, where the library's hash makes it
    // about kKeys / 2.
    EXPECT_GT(spread.displacement(), 0u);
    EXPECT_LE(attacked.displacement(), 2 * spread.displacement());
    EXPECT_GE(attacked.displacement(), spread.displacement() / 2);
    for (const auto& key : colliding) ASSERT_FALSE(attacked.insert(key));
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
