// The hash of tables of outside text is keyed with a key of the run's own:
// texts built to collide under the library's hash spread over a table as
// random texts do, digests tell texts apart, and the key differs from one
// run to the next.
#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/keyed_hash.hpp"
#include "platform/process.hpp"
#include "support/library_hash_collisions.hpp"

namespace lmr::platform {
namespace {

std::string probe_output() {
    ProcessSpec probe;
    probe.argv = {LMR_KEYED_HASH_PROBE};
    auto ended = run_process(probe);
    EXPECT_TRUE(ended) << ended.error().text();
    if (!ended) return {};
    EXPECT_EQ(ended->exit_code, 0) << ended->err;
    return ended->out;
}

TEST(KeyedHash, TheKeyIsDrawnAfreshInEachRun) {
    // Two runs hash and digest one text with keys of their own: alike only by
    // a chance of 2^-64 and 2^-128.
    const std::string first = probe_output();
    const std::string second = probe_output();
    ASSERT_EQ(first.size(), 50u) << first;
    ASSERT_EQ(second.size(), 50u) << second;
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(17, 32), second.substr(17, 32));
}

// Random texts of the same length, from a fixed seed.
std::vector<std::string> random_texts(std::size_t count, std::size_t length) {
    std::mt19937_64 random(12345);
    std::vector<std::string> texts;
    for (std::size_t n = 0; n < count; ++n) {
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(0x20 + random() % 0x5f);
        texts.push_back(std::move(text));
    }
    return texts;
}

template <class Set>
std::size_t largest_bucket(const Set& set) {
    std::size_t most = 0;
    for (std::size_t b = 0; b < set.bucket_count(); ++b) most = std::max(most, set.bucket_size(b));
    return most;
}

TEST(KeyedHash, TextsThatShareTheLibraryHashSpreadAsRandomOnesDo) {
    constexpr std::size_t kTexts = 4096;
    const auto colliding = testing::library_hash_texts(kTexts, 24);
    // The fixture is the attack: the library's hash gives them all one value.
    for (const auto& text : colliding) ASSERT_EQ(std::hash<std::string_view>{}(text), std::hash<std::string_view>{}(colliding[0]));

    KeyedSet attacked(colliding.begin(), colliding.end());
    KeyedSet random;
    for (auto& text : random_texts(kTexts, colliding[0].size())) random.insert(std::move(text));
    ASSERT_EQ(attacked.size(), kTexts);
    // With about one text a bucket, the fullest holds a handful either way;
    // the library's hash would put all 4096 in one.
    EXPECT_LE(largest_bucket(attacked), 12u);
    EXPECT_LE(largest_bucket(attacked), largest_bucket(random) + 4);
    // A view finds a string without a copy, by the same hash.
    EXPECT_TRUE(attacked.contains(std::string_view(colliding[7])));
}

TEST(KeyedHash, SeenTextsTellsARepeatByDigest) {
    SeenTexts seen;
    const auto colliding = testing::library_hash_texts(512, 20);
    for (const auto& text : colliding) EXPECT_TRUE(seen.first_time(text));
    EXPECT_EQ(seen.size(), colliding.size()) << "no two digests alike";
    EXPECT_FALSE(seen.first_time(colliding[100]));
    EXPECT_FALSE(seen.first_time(std::string(colliding[0])));
    EXPECT_TRUE(seen.first_time(""));
    EXPECT_FALSE(seen.first_time(""));
    EXPECT_LE(largest_bucket(seen.digests()), 10u);
}

}  // namespace
}  // namespace lmr::platform
