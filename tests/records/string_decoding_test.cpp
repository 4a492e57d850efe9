// Strings with escapes read into the texts a record keeps: the decoded text
// in short and long forms, escapes and multi-byte characters at every place
// in a 16-byte block, and each failure where and as the reader gives it when
// it comes after an escape.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/read_helpers.hpp"

#include "records/record.hpp"
#include "records/workers.hpp"

namespace lmr::records {
namespace {

struct Texts {
    std::string v;
    std::string w;
    std::map<std::string, std::string> m;
};

}  // namespace

template <> struct RecordDecl<Texts> {
    static constexpr std::string_view name = "Texts";
    static constexpr auto fields = std::tuple{
        field::required("v", &Texts::v),
        field::defaulted("w", &Texts::w),
        field::defaulted("m", &Texts::m),
    };
};

namespace {

using testing::outcome;

// A string's bytes inside its quotes and the text they decode to.
struct Sample {
    std::string raw;
    std::string decoded;
};

// Where two long texts first differ, so a failure prints an offset, not
// megabytes.
std::string first_difference(const std::string& got, const std::string& expected) {
    if (got == expected) return "same";
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return "differ at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " + std::to_string(expected.size()) +
           ")";
}

// `prefix` plain bytes, then escapes and multi-byte characters with plain
// runs of 0 to 33 bytes between them until the raw bytes reach `size`. The
// run lengths and the pieces cycle at coprime periods, so each piece stands
// at every place in a 16-byte block, and after every other piece.
Sample mixed_sample(std::size_t prefix, std::size_t size) {
    static const Sample kPieces[] = {
        {R"(\n)", "\n"},
        {R"(\")", "\""},
        {R"(\\)", "\\"},
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {R"(\t\/)", "\t/"},
    };
    Sample s{std::string(prefix, 'p'), std::string(prefix, 'p')};
    for (std::size_t i = 0; s.raw.size() < size; ++i) {
        const std::string plain(i % 34, static_cast<char>('a' + i % 26));
        const Sample& piece = kPieces[i % std::size(kPieces)];
        s.raw += plain + piece.raw;
        s.decoded += plain + piece.decoded;
    }
    return s;
}

void expect_decoded(const Sample& s) {
    auto texts = read<Texts>(R"({"v":")" + s.raw + R"(","w":"after","m":{")" + s.raw + R"(":")" + s.raw + R"("}})");
    ASSERT_TRUE(texts) << texts.error().message;
    EXPECT_EQ(first_difference(texts->v, s.decoded), "same");
    EXPECT_EQ(texts->w, "after");
    ASSERT_EQ(texts->m.size(), 1U);
    EXPECT_EQ(first_difference(texts->m.begin()->first, s.decoded), "same");
    EXPECT_EQ(first_difference(texts->m.begin()->second, s.decoded), "same");
    // Texts read as views (free values, keys, enums) decode alike.
    auto free = read_value("\"" + s.raw + "\"");
    ASSERT_TRUE(free) << free.error().message;
    EXPECT_EQ(first_difference(free->get<std::string>(), s.decoded), "same");
}

TEST(StringDecoding, ShortTextsWithEscapes) {
    const Sample samples[] = {
        {R"(a\nb)", "a\nb"},
        {R"(\n)", "\n"},
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {R"(\u00e9\u20AC\ud83d\ude00)", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {R"(x\u0000y)", std::string("x\0y", 3)},
        {"\xc3\xa9\\n\xe2\x82\xac", "\xc3\xa9\n\xe2\x82\xac"},
        // Escaped backslashes next to quotes: the string ends at the first
        // quote after an even run of them.
        {R"(a\\)", "a\\"},
        {R"(\\\")", "\\\""},
        {R"(\\\\\"\\)", "\\\\\"\\"},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.raw);
        expect_decoded(s);
    }
}

TEST(StringDecoding, LongTextsWithEscapes) {
    for (std::size_t prefix : {0, 1, 15, 16, 17, 70'000}) {
        SCOPED_TRACE(prefix);
        expect_decoded(mixed_sample(prefix, 70 * 1024));
    }
    expect_decoded(mixed_sample(3, 3 << 20));

    // A run's logs: a line feed escaped every 100 bytes.
    Sample logs;
    for (std::size_t i = 0; logs.raw.size() < (3U << 20); ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(90, '.');
        logs.raw += line + R"(\n)";
        logs.decoded += line + "\n";
    }
    auto read_logs = read<GetRunLogsResponse>(R"({"logs":")" + logs.raw + R"("})");
    ASSERT_TRUE(read_logs) << read_logs.error().message;
    EXPECT_EQ(first_difference(read_logs->logs, logs.decoded), "same");
}

TEST(StringDecoding, RoomIsTheStringsOwnLength) {
    // A short text before a long one takes no room for what follows it.
    const Sample long_text = mixed_sample(0, 1 << 20);
    auto texts = read<Texts>(R"({"v":"a\nb","w":")" + long_text.raw + R"("})");
    ASSERT_TRUE(texts) << texts.error().message;
    EXPECT_EQ(texts->v, "a\nb");
    EXPECT_LT(texts->v.capacity(), 64U);
    EXPECT_EQ(first_difference(texts->w, long_text.decoded), "same");
    EXPECT_LE(texts->w.capacity(), long_text.raw.size());
}

TEST(StringDecoding, FailuresAfterAnEscape) {
    struct Case {
        std::string json;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"v":"\nab)", "EOF while parsing a string at line 1 column 10"},
        {R"({"v":"\n\")", "EOF while parsing a string at line 1 column 10"},
        {R"({"v":"\n\)", "EOF while parsing a string at line 1 column 9"},
        {R"({"v":"\n\u12)", "EOF while parsing a string at line 1 column 12"},
        {R"({"v":"\n\ud800)", "EOF while parsing a string at line 1 column 14"},
        {R"({"v":"\n\ud800\)", "EOF while parsing a string at line 1 column 15"},
        {"{\"v\":\"\\n\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {R"({"v":"\n\q"})", "invalid escape at line 1 column 10"},
        {R"({"v":"\n\u12"})", "invalid escape at line 1 column 13"},
        {"{\"v\":\"\\n\xff\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"v\":\"\\n\xc3\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"v\":\"\\u00e9\xc0\xaf\"}", "invalid unicode code point at line 1 column 13"},
        {"{\"v\":\"\\ud83d\\ude00\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 19"},
        {R"({"v":"\n\ud800"})", "unexpected end of hex escape at line 1 column 14"},
        {R"({"v":"\n\udc00"})", "lone leading surrogate in hex escape at line 1 column 14"},
        {R"({"v":"\n\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 20"},
        // The first fault in the text is the one reported.
        {"{\"v\":\"\\n\t\\q\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {"{\"v\":\"\\n\\q\t\"}", "invalid escape at line 1 column 10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome<Texts>(c.json), c.expected) << c.json;
        // A map key is decoded by the same reading: the same string as a
        // key stands 8 bytes further in.
        const std::string as_key = R"({"v":"","m":{")" + c.json.substr(6);
        std::string shifted = c.expected;
        const std::size_t column_at = shifted.rfind(' ') + 1;
        shifted.replace(column_at, std::string::npos, std::to_string(std::stoul(shifted.substr(column_at)) + 8));
        EXPECT_EQ(outcome<Texts>(as_key), shifted) << as_key;
    }
}

TEST(StringDecoding, FailuresFarIntoALongText) {
    struct Fault {
        std::string bytes;
        std::size_t width;  // the bytes consumed up to the reported position
        std::string message;
    };
    const Fault faults[] = {
        {"\t", 1, "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"(\q)", 2, "invalid escape"},
        {"\xff", 1, "invalid unicode code point"},
        {R"(\udc00)", 6, "lone leading surrogate in hex escape"},
        // A control character before an invalid escape is the one reported,
        // and the other way round.
        {"\t" + mixed_sample(0, 4096).raw + R"(\q)", 1, "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"(\q)" + mixed_sample(0, 4096).raw + "\t", 2, "invalid escape"},
    };
    const std::string before = R"({"v":")" + mixed_sample(5, 70 * 1024).raw;
    for (const auto& f : faults) {
        const std::string json = before + f.bytes + mixed_sample(0, 4096).raw + R"("})";
        EXPECT_EQ(outcome<Texts>(json), f.message + " at line 1 column " + std::to_string(before.size() + f.width)) << f.message;
    }
    const std::string unclosed = before + mixed_sample(0, 4096).raw;
    EXPECT_EQ(outcome<Texts>(unclosed), "EOF while parsing a string at line 1 column " + std::to_string(unclosed.size()));
}

}  // namespace
}  // namespace lmr::records
