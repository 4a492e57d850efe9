// The flat table of texts by keyed digest: every text keeps the flag it was
// last given through the table's growth, texts never given are not found,
// and a cleared table starts again empty.
#include "platform/flagged_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lmr::platform {
namespace {

TEST(FlaggedTexts, KeepsEachTextsLastFlagAsItGrows) {
    FlaggedTexts texts;
    EXPECT_EQ(texts.find("a"), std::nullopt);
    constexpr int kTexts = 100'000;
    for (int i = 0; i < kTexts; ++i) texts.set("anchor-" + std::to_string(i), i % 3 == 0);
    // Given again: the newer flag counts, and the text once.
    for (int i = 0; i < kTexts; i += 7) texts.set("anchor-" + std::to_string(i), i % 2 == 0);
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kTexts));
    for (int i = 0; i < kTexts; ++i) {
        const bool flag = i % 7 == 0 ? i % 2 == 0 : i % 3 == 0;
        ASSERT_EQ(texts.find("anchor-" + std::to_string(i)), flag) << i;
        ASSERT_EQ(texts.find("other-" + std::to_string(i)), std::nullopt) << i;
    }
    EXPECT_EQ(texts.find(""), std::nullopt);
    texts.set("", true);
    EXPECT_EQ(texts.find(""), true);

    texts.clear();
    EXPECT_EQ(texts.size(), 0u);
    EXPECT_EQ(texts.find("anchor-0"), std::nullopt);
    texts.set("anchor-0", false);
    EXPECT_EQ(texts.find("anchor-0"), false);
    EXPECT_EQ(texts.find("anchor-3"), std::nullopt);
}

}  // namespace
}  // namespace lmr::platform
