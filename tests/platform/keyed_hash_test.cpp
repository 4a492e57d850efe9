// The hash of tables of outside text is keyed with a key of the run's own:
// texts built to collide under the library's hash spread over a table as
// random texts do, digests tell texts apart, and the key differs from one
// run to the next.
#include <algorithm>
#include <functional>
#include <random>
#include <unordered_set>
#include <utility>
#include <vector>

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
    // Two runs hash and digest one text, and mix one word, with keys of
    // their own: alike only by a chance of 2^-64, 2^-128 and 2^-64.
    const std::string first = probe_output();
    const std::string second = probe_output();
    ASSERT_EQ(first.size(), 67u) << first;
    ASSERT_EQ(second.size(), 67u) << second;
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(17, 32), second.substr(17, 32));
    EXPECT_NE(first.substr(50, 16), second.substr(50, 16));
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

// Sets of words that the library's hash (the word itself, modulo the
// bucket count) puts in one bucket, or that a mix weaker than a multiply
// under a key would: a table's indices, edges of two of them, and pairs
// whose halves agree in part.
TEST(KeyedHash, WordsBuiltToShareABucketSpreadAsRandomOnesDo) {
    constexpr std::size_t kWords = 4096;
    struct OneWord {
        WordHash mix;
        std::size_t operator()(std::uint64_t word) const { return mix(word); }
    };
    using Pair = std::pair<std::uint64_t, std::uint64_t>;
    struct TwoWords {
        WordHash mix;
        std::size_t operator()(const Pair& pair) const { return mix(pair.first, pair.second); }
    };
    std::unordered_set<std::uint64_t> plain;
    plain.reserve(kWords);
    const std::uint64_t buckets = plain.bucket_count();
    std::mt19937_64 random(12345);

    // Each case's first words, alone, and its pairs.
    struct Case {
        const char* name;
        std::vector<Pair> pairs;
    };
    std::vector<Case> cases = {{"multiples of the bucket count", {}},
                               {"an edge (a node and a key below 65536) landing in bucket 0", {}},
                               {"the second word fixed", {}},
                               {"the first word fixed", {}},
                               {"words whose exclusive or is the same", {}},
                               {"words whose sum is the same", {}},
                               {"random words", {}}};
    for (std::uint64_t i = 0; i < kWords; ++i) {
        const std::uint64_t node = i + 1;
        const std::uint64_t key = (buckets - (node << 32) % buckets) % buckets;
        cases[0].pairs.push_back({i * buckets, 0});
        cases[1].pairs.push_back({(node << 32) | key, 0});
        cases[2].pairs.push_back({i * buckets, 0x6c6576656c});
        cases[3].pairs.push_back({0x6c6576656c, i * buckets});
        cases[4].pairs.push_back({i << 40, (i << 40) ^ 0x0123456789abcdefull});
        cases[5].pairs.push_back({i << 40, 0x0123456789abcdefull - (i << 40)});
        cases[6].pairs.push_back({random(), random()});
    }
    // The fixtures are the attack: the library's hash gives the first two all
    // one bucket.
    for (const Case* c : {&cases[0], &cases[1]}) {
        std::unordered_set<std::uint64_t> library;
        library.reserve(kWords);
        for (const Pair& pair : c->pairs) library.insert(pair.first);
        ASSERT_EQ(library.bucket_count(), buckets);
        ASSERT_EQ(largest_bucket(library), kWords) << c->name;
    }

    // Every table is sized as the library's was, so that its bucket count is
    // the one the attack aimed at.
    auto words_of = [&](const Case& c) {
        std::unordered_set<std::uint64_t, OneWord> words;
        words.reserve(kWords);
        for (const Pair& pair : c.pairs) words.insert(pair.first);
        return words;
    };
    auto pairs_of = [&](const Case& c) {
        std::unordered_set<Pair, TwoWords> pairs;
        pairs.reserve(kWords);
        pairs.insert(c.pairs.begin(), c.pairs.end());
        return pairs;
    };
    const auto random_words = words_of(cases.back());
    const auto random_pairs = pairs_of(cases.back());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = words_of(c);
        const auto pairs = pairs_of(c);
        ASSERT_EQ(words.bucket_count(), buckets);
        ASSERT_EQ(pairs.size(), kWords);
        // With about one word a bucket, the fullest holds a handful.
        if (words.size() == kWords) {
            EXPECT_LE(largest_bucket(words), 12u);
            EXPECT_LE(largest_bucket(words), largest_bucket(random_words) + 4);
        }
        EXPECT_LE(largest_bucket(pairs), 12u);
        EXPECT_LE(largest_bucket(pairs), largest_bucket(random_pairs) + 4);
    }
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
