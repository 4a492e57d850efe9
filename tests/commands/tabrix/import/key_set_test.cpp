#include "commands/tabrix/import/key_set.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace lmr::commands::tabrix::import
