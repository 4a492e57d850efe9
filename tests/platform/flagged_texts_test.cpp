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

// However many texts a table held, once cleared it holds none of them, and
// takes texts again as a new one does.
TEST(FlaggedTexts, ClearedForgetsWhateverItHeld) {
    for (const int held : {1, 2, 12, 1'000, 5'000}) {
        SCOPED_TRACE(held);
        FlaggedTexts texts;
        for (int i = 0; i < held; ++i) texts.set("a" + std::to_string(i), 1);
        texts.set("a0", 2);  // given again: still one text
        texts.clear();
        EXPECT_EQ(texts.size(), 0u);
        for (int i = 0; i < held; ++i) ASSERT_EQ(texts.find("a" + std::to_string(i)), std::nullopt) << i;
        texts.set("b", 3);
        texts.clear();
        EXPECT_EQ(texts.find("b"), std::nullopt);
        texts.set("a1", 0);
        EXPECT_EQ(texts.find("a1"), 0);
        EXPECT_EQ(texts.size(), 1u);
    }
}

}  // namespace
}  // namespace lmr::platform
