// The compact reader's tables of keys are hashed with the run's key: keys a
// reply built to share the library's string hash spread over the key table
// and over an object's table of keys seen as random keys do, and the reader
// still refuses a repeat among them.
#include <functional>

#include <gtest/gtest.h>

#include "records/value.hpp"
#include "support/library_hash_collisions.hpp"

namespace lmr::records {
namespace {

constexpr std::size_t kKeys = 4096;

// One object of `keys`, each with the value 0, then `last` again: a repeat
// of one of them.
std::string object_then_repeat(const std::vector<std::string>& keys, const std::string& last) {
    std::string text = "{";
    for (const auto& key : keys) text += "\"" + key + "\":0,";
    return text + "\"" + last + "\":1}";
}

TEST(CompactValueKeys, KeysBuiltToShareTheLibraryHashSpreadAsRandomOnesDo) {
    // 12 words chosen freely and one for the even count: 13 × 8 bytes a key.
    const auto pairs = testing::library_hash_pairs(13, testing::PairBytes::JsonPlain);
    std::vector<std::string> colliding;
    for (std::size_t n = 0; n < kKeys; ++n) colliding.push_back(testing::colliding_text(pairs, n));
    // The fixture is the attack: the library's hash gives them all one value.
    for (const auto& key : colliding) ASSERT_EQ(std::hash<std::string_view>{}(key), std::hash<std::string_view>{}(colliding[0]));
    const auto random = testing::random_json_plain_texts(kKeys, colliding[0].size());

    // The read fails at the repeat, with the object's tables still filled.
    const std::string attacked_text = object_then_repeat(colliding, colliding[1234]);
    const auto attacked = detail::key_table_spread(attacked_text, RepeatedKeys::Refuse);
    const auto baseline = detail::key_table_spread(object_then_repeat(random, random[1234]), RepeatedKeys::Refuse);
    for (const auto& spread : {attacked, baseline}) {
        EXPECT_EQ(spread.keys, kKeys);
        EXPECT_EQ(spread.seen_keys, kKeys);
    }
    // With about one key a bucket, the fullest holds a handful either way;
    // the library's hash would put all 4096 in one.
    EXPECT_LE(attacked.largest_bucket, 12u);
    EXPECT_LE(attacked.largest_bucket, baseline.largest_bucket + 4);
    EXPECT_LE(attacked.seen_largest_bucket, 12u);
    EXPECT_LE(attacked.seen_largest_bucket, baseline.seen_largest_bucket + 4);

    auto refused = read_compact_value(std::string(attacked_text));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "duplicate key `" + colliding[1234] + "` at line 1 column " + std::to_string(attacked_text.size() - 3));
}

// An object's table of keys seen names its keys by where they lie: keys
// decoded into the arena are found after the arena moved as it grew, and a
// repeat among them is still refused.
TEST(CompactValueKeys, RepeatsAmongDecodedKeysAreRefusedAfterTheArenaMoves) {
    std::string text = "{";
    for (int i = 0; i < 200; ++i) text += "\"\\u006b" + std::to_string(i) + "\":\"\\u0076" + std::string(i, 'v') + "\",";
    struct Case {
        const char* last;
        const char* repeated;
    };
    for (const Case& c : {Case{"\"k3\":0}", "k3"}, Case{"\"\\u006b199\":0}", "k199"}}) {
        SCOPED_TRACE(c.last);
        auto refused = read_compact_value(text + c.last);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.starts_with("duplicate key `" + std::string(c.repeated) + "` at")) << refused.error().message;
    }
    EXPECT_TRUE(read_compact_value(text + "\"k200\":0}"));
}

}  // namespace
}  // namespace lmr::records
