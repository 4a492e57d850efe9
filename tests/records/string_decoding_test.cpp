// Strings with escapes read into the texts a record keeps: the decoded text
// in short and long forms, escapes and multi-byte characters at every place
// in a 16-byte block, and each failure where and as the reader gives it when
// it comes after an escape. Then the piecewise reader against the whole one
// on strings of every kind of escape and character, at every cut: the same
// decoded bytes, verdict and fault, streamed, kept up to any bound, and as a
// key.
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/piece_cuts.hpp"
#include "records/read_helpers.hpp"

#include "records/json_pieces.hpp"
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

using testing::Cut;
using testing::outcome;

constexpr std::string_view kControlInStringText = "control character (\\u0000-\\u001F) found while parsing a string";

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

// ---------------------------------------------------------------------------
// The piecewise reader against the whole one, string by string.

// What the piecewise reader makes of the first string value (or the third
// key) of a text: every string is kept up to `keep` bytes, or streamed.
class StringEvents final : public JsonPieceEvents {
public:
    explicit StringEvents(std::size_t keep) : keep_(keep) {}

    bool begin_value(char first, std::size_t& keep) override {
        if (first == '"') keep = keep_;
        return true;
    }
    void text_piece(std::string_view bytes) override {
        if (bytes.empty()) faults += "an empty piece handed on; ";
        streamed += bytes;
    }
    bool close() override { return true; }
    std::size_t begin_key() override { return keep_ == kStreamed ? 0 : keep_; }
    bool key(std::string_view text, bool whole) override {
        keys.emplace_back(std::string(text), whole);
        return true;
    }
    bool string(std::string_view text, bool whole) override {
        if (keep_ == kStreamed) {
            if (!text.empty() || !whole) faults += "a streamed text was kept; ";
            values.emplace_back(std::exchange(streamed, {}), true);
        } else {
            values.emplace_back(std::string(text), whole);
        }
        return true;
    }
    bool number(const Number&) override { return true; }
    bool literal(char) override { return true; }

    std::vector<std::pair<std::string, bool>> values;
    std::vector<std::pair<std::string, bool>> keys;
    std::string streamed;
    std::string faults;

private:
    std::size_t keep_;
};

// The bytes of a string (between its quotes) and whether the whole reader
// takes them.
struct Body {
    std::string name;
    std::string raw;
};

std::vector<Body> string_bodies() {
    std::vector<Body> bodies = {
        {"every one-letter escape", R"(a\"b\\c\/d\be\ff\ng\rh\ti)"},
        {"one-letter escapes back to back", R"(\"\\\/\b\f\n\r\t\t\r\n\f\b\/\\\"\n\n\n)"},
        {"an invalid letter among one-letter escapes", R"(\n\n\n\n\n\n\n\n\n\q\n\n\n\n\n\n\n\n)"},
        {"a unicode escape among one-letter escapes", R"(\n\n\n\n\n\n\u0041\n\n\n\n\n\n\n\n\n)"},
        {"one-byte code points", R"(\u0041\u007f\u0000x\u0000)"},
        {"two-byte code points", R"(\u00e9\u00E9\u0080\u07FF)"},
        {"three-byte code points", R"(\u20ac\u20AC\u0800\uFFFF\uabCD\ud7ff\ue000)"},
        {"surrogate pairs", R"(\ud83d\ude00\uD83D\uDE00\ud800\udc00\udbff\udfff)"},
        {"raw characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\x7F"},
        {"raw and escaped mixed", "caf\xC3\xA9\\u00e9\\n\xE6\x97\xA5\\ud83d\\ude00\xF0\x9F\x98\x80\\\"end"},
        {"lone leading surrogate at the end", R"(ab\ud800)"},
        {"leading surrogate then text", R"(\ud800abc)"},
        {"leading surrogate then a line feed", R"(\ud800\n)"},
        {"leading surrogate then a letter", R"(\ud800\u0041)"},
        {"two leading surrogates", R"(\ud800\ud800)"},
        {"leading surrogate then a bad digit", R"(\ud83d\u12G4)"},
        {"leading surrogate then an invalid escape", R"(\ud83d\x)"},
        {"lone trailing surrogate", R"(x\udc00)"},
        {"trailing then leading surrogate", R"(\ude00\ud83d)"},
        {"invalid escape letter", R"(ab\x41)"},
        {"escape of a capital U", R"(\U0041)"},
        {"escape of a digit", R"(\0)"},
        {"escape of a blank", R"(\ )"},
        {"bad hex digit", R"(\u12G4)"},
        {"bad last hex digit", R"(\u00e)"},
        {"short hex escape", R"(\u12)"},
        {"overlong two bytes", "a\xC0\x80"},
        {"overlong two bytes C1", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x9F\xBF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"surrogate in UTF-8", "\xED\xA0\x80"},
        {"past the last code point", "\xF4\x90\x80\x80"},
        {"byte that leads nothing", "\xF5\x80\x80\x80"},
        {"lone continuation byte", "ab\x80"},
        {"character cut by the quote", "ab\xE2\x82"},
        {"four-byte character cut by the quote", "\xF0\x9F\x98"},
        {"bad second byte", "\xC3("},
        {"control character", "ab\x01"},
        {"raw tab", "a\tb"},
        {"raw line feed after an escape", "\\n\n"},
        {"unit separator", "\x1F"},
    };
    // Long runs, past the few KiB a streamed text is gathered in.
    const std::string plain(5000, 'p');
    std::string lines;
    while (lines.size() < 9000) lines += "a line of a run's logs, as a worker prints it\\n";
    std::string accents;
    while (accents.size() < 9000) accents += R"(\u00e9)";
    std::string raw;
    while (raw.size() < 9000) raw += "\xD0\xBB\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    std::string pairs;
    while (pairs.size() < 9000) pairs += R"(\ud83d\ude00)";
    bodies.push_back({"long plain run", plain + R"(\n)" + plain});
    bodies.push_back({"long run of lines", lines});
    bodies.push_back({"long run of escaped characters", accents});
    bodies.push_back({"long run of raw characters", raw});
    bodies.push_back({"long run of surrogate pairs", pairs});
    std::string line_feeds;
    while (line_feeds.size() < 9000) line_feeds += R"(\n)";
    bodies.push_back({"long run of line feeds", line_feeds});
    bodies.push_back({"fault after a long run", plain + R"(\q)"});
    bodies.push_back({"fault after long escapes", accents + "\x01"});
    bodies.push_back({"fault after long raw characters", raw + "\xC3("});
    return bodies;
}

// A body as a failure shows it: bytes past printable ASCII in hex.
std::string shown_bytes(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(ch);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The message of a whole-text failure without its position.
std::string unpositioned(const std::string& message) {
    const auto at = message.rfind(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
}

// `text` with its first `size` bytes cut on a character boundary.
std::string cut_to(std::string_view text, std::size_t size) {
    if (size >= text.size()) return std::string(text);
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return std::string(text.substr(0, size));
}

// The bounds tried for a decoded text: every one for a short text, else
// those about the gathered few KiB and its ends.
std::vector<std::size_t> bounds_for(std::size_t size) {
    std::vector<std::size_t> bounds;
    if (size <= 64) {
        for (std::size_t b = 0; b <= size + 1; ++b) bounds.push_back(b);
        return bounds;
    }
    for (std::size_t b : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4095}, std::size_t{4096},
                          std::size_t{4097}, size - 1, size, size + 1}) {
        bounds.push_back(b);
    }
    return bounds;
}

// How the piecewise reader took a text cut as `cut`: "ok" or its fault.
std::string pieces_outcome(std::string_view text, const Cut& cut, StringEvents& events) {
    JsonPieces pieces(events);
    const bool fed = cut.feed(text, [&](std::string_view piece) { return pieces.feed(piece); }) == std::string_view::npos;
    if (fed && pieces.finish()) return "ok";
    return pieces.fault().empty() ? "refused without a fault" : pieces.fault();
}

TEST(StringDecoding, PiecesDecodeAsTheWholeReaderAtEveryCut) {
    for (const Body& b : string_bodies()) {
        SCOPED_TRACE(b.name);
        // The body as a kept value, as an unknown member read over, and as a key.
        const std::string as_value = R"({"v":")" + b.raw + R"(","w":"after"})";
        const std::string as_unknown = R"({"x":")" + b.raw + R"(","v":"after"})";
        const std::string as_key = R"({"v":"","m":{")" + b.raw + R"(":"x"}})";
        auto value = read<Texts>(as_value);
        auto key = read<Texts>(as_key);
        ASSERT_EQ(value.has_value(), key.has_value());
        // Read over, a string fails where and as it fails when kept.
        EXPECT_EQ(outcome<Texts>(as_unknown), value ? "ok" : value.error().message);
        const std::string expected_fault = value ? "ok" : unpositioned(value.error().message);
        if (key) {
            ASSERT_EQ(key->m.begin()->first, value->v);
        }
        const std::string decoded = value ? value->v : "";

        for (const Cut& cut : testing::cuts_for(as_value.size(), static_cast<std::uint32_t>(b.raw.size()))) {
            SCOPED_TRACE(cut.describe());
            StringEvents streamed(JsonPieceEvents::kStreamed);
            ASSERT_EQ(pieces_outcome(as_value, cut, streamed), expected_fault) << "streamed";
            EXPECT_EQ(streamed.faults, "");
            if (value) {
                ASSERT_EQ(streamed.values.at(0).first, decoded) << "streamed";
            }
            for (std::size_t bound : bounds_for(decoded.size())) {
                StringEvents kept(bound);
                ASSERT_EQ(pieces_outcome(as_value, cut, kept), expected_fault) << "kept up to " << bound;
                const std::pair<std::string, bool> expected{cut_to(decoded, bound), decoded.size() <= bound};
                if (value) {
                    ASSERT_EQ(kept.values.at(0), expected) << "kept up to " << bound;
                }
                StringEvents keys(bound);
                ASSERT_EQ(pieces_outcome(as_key, cut, keys), expected_fault) << "key kept up to " << bound;
                if (key) {
                    ASSERT_EQ(keys.keys.at(2), expected) << "key kept up to " << bound;
                }
            }
        }
    }
}

TEST(StringDecoding, PiecesEndingInsideAStringAtEveryCut) {
    // The whole reader tells of the end of the text inside a string, or of
    // a character it cuts; the piecewise reader, waiting for more, of the
    // end of the value at its finish. Either way the text is refused.
    for (std::string_view rest : {"abc", "abc\\", R"(\u00)", R"(\ud83d)", R"(\ud83d\)", R"(\ud83d\u)", R"(\ud83d\ude0)", "\xC3",
                                  "\xF0\x9F\x98", "x\xE2\x82"}) {
        const std::string text = R"({"v":")" + std::string(rest);
        ASSERT_FALSE(read<Texts>(text));
        for (const Cut& cut : testing::every_cut(text.size())) {
            for (std::size_t keep : {JsonPieceEvents::kStreamed, std::size_t{0}, std::size_t{2}, std::size_t{100}}) {
                StringEvents events(keep);
                EXPECT_EQ(pieces_outcome(text, cut, events), "EOF while parsing a value") << rest << ", cut " << cut.describe();
            }
        }
    }
}


// A random string body: half the time a soup of the bytes that escapes
// and characters are made of, short, so that escapes are cut anywhere and
// faults of every kind come often; else up to a few hundred bytes of whole
// escapes (runs of `\\` before `\"` among them, across 16- and 64-byte
// blocks), plain text and characters, with a fault now and then.
std::string random_body(std::mt19937& rng) {
    static constexpr std::string_view kBytes[] = {"\\", "\\", "\\", "\"", "\"", "u", "u", "n", "d", "8", "0", "c", "e", "9", "D",
                                                  "F", "/", "a", "\xC3", "\xA9", "\xED", "\xA0", "\x80", "\x01", " "};
    static constexpr std::string_view kWhole[] = {R"(\\)", R"(\\)", R"(\\)", R"(\")", R"(\")", R"(\n)", R"(\/)", R"(\u00e9)",
                                                  R"(\uD83D\uDE00)", "x", "yz", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    static constexpr std::string_view kFaults[] = {"\"", "\\", R"(\q)", R"(\u12G4)", R"(\ud800)", R"(\udc00)", "\x01", "\xC3", "\xED\xA0\x80"};
    std::string body;
    if (rng() % 2 == 0) {
        for (std::size_t n = rng() % 48; n > 0; --n) body += kBytes[rng() % std::size(kBytes)];
        return body;
    }
    for (std::size_t n = rng() % 160; n > 0; --n) body += kWhole[rng() % std::size(kWhole)];
    if (rng() % 3 == 0) body.insert(rng() % (body.size() + 1), kFaults[rng() % std::size(kFaults)]);
    return body;
}

TEST(StringDecoding, RandomStringsReadAlikeWholeAndInPieces) {
    // The whole reader, its view of the same string, the string read over
    // and the piecewise reader must agree on each.
    const std::set<std::string> string_faults = {
        "invalid escape", "lone leading surrogate in hex escape", "unexpected end of hex escape", "invalid unicode code point",
        std::string(kControlInStringText),
    };
    std::mt19937 rng(20250611);
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string body = random_body(rng);
        const std::string as_value = R"({"v":")" + body + R"(","w":"after"})";
        auto whole = read<Texts>(as_value);
        accepted += whole.has_value();
        EXPECT_EQ(outcome<Texts>(R"({"x":")" + body + R"(","v":"after"})"), whole ? "ok" : whole.error().message) << body;
        if (whole) {
            auto free = read_value("[\"" + body + "\"]");
            ASSERT_TRUE(free) << body << ": " << free.error().message;
            EXPECT_EQ(free->at(0).get<std::string>(), whole->v) << body;
        }

        const std::size_t bound = rng() % (body.size() + 2);
        const Cut cuts[] = {{Cut::Kind::Whole}, {Cut::Kind::Random, 0, 1 + rng() % 9, static_cast<std::uint32_t>(rng())}};
        for (const Cut& cut : cuts) {
            for (std::size_t keep : {JsonPieceEvents::kStreamed, bound}) {
                StringEvents events(keep);
                const std::string got = pieces_outcome(as_value, cut, events);
                ASSERT_EQ(got == "ok", whole.has_value()) << body << ", cut " << cut.describe() << ": " << got;
                if (whole) {
                    const auto& [text, all] = events.values.at(0);
                    if (keep == JsonPieceEvents::kStreamed) {
                        ASSERT_EQ(text, whole->v) << body;
                    } else {
                        ASSERT_EQ(text, cut_to(whole->v, bound)) << body;
                        ASSERT_EQ(all, whole->v.size() <= bound) << body;
                    }
                } else if (string_faults.contains(unpositioned(whole.error().message))) {
                    ASSERT_EQ(got, unpositioned(whole.error().message)) << body << ", cut " << cut.describe();
                }
            }
        }
    }
    // Enough of them are valid that their decoded bytes are compared too.
    EXPECT_GT(accepted, 200);
}


TEST(StringDecoding, CharactersAtEveryPlaceInABlockReadAlike) {
    // Each sequence after 0 to 33 bytes of multi-byte characters (so at
    // every place in a 16-byte block and across two), then more of them:
    // the whole reader and the piecewise reader agree on each.
    const std::string_view sequences[] = {
        "\xC3\xA9", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "a", "\x7F",
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3(",
        "\xE2\x82(", "\xF0\x9F\x98(", "\xC3\"", "\xE2\x82\\n", "\x01", R"(\n)", R"(\u00e9)", R"(\q)", "\"",
    };
    // Two- and three-byte characters make every length from 2 on.
    const auto characters = [](std::size_t bytes) {
        std::string out;
        if (bytes % 2 == 1) out += "\xE2\x82\xAC";
        while (out.size() < bytes) out += "\xC3\xA9";
        return out;
    };
    for (std::string_view sequence : sequences) {
        for (std::size_t before = 0; before <= 33; ++before) {
            if (before == 1) continue;
            const std::string body = characters(before) + std::string(sequence) + characters(20);
            const std::string text = R"({"v":")" + body + R"(","w":"after"})";
            auto whole = read<Texts>(text);
            const std::string expected = whole ? "ok" : unpositioned(whole.error().message);
            const Cut cuts[] = {{Cut::Kind::Whole}, {Cut::Kind::Random, 0, 7, static_cast<std::uint32_t>(before)},
                                {Cut::Kind::Random, 0, 40, static_cast<std::uint32_t>(before)}};
            for (const Cut& cut : cuts) {
                for (std::size_t keep : {JsonPieceEvents::kStreamed, std::size_t{5}, std::size_t{100}}) {
                    StringEvents events(keep);
                    ASSERT_EQ(pieces_outcome(text, cut, events), expected) << shown_bytes(body) << ", cut " << cut.describe();
                    if (whole && keep == JsonPieceEvents::kStreamed) {
                        ASSERT_EQ(events.values.at(0).first, whole->v) << shown_bytes(body);
                    }
                    if (whole && keep != JsonPieceEvents::kStreamed) {
                        ASSERT_EQ(events.values.at(0).first, cut_to(whole->v, keep)) << shown_bytes(body);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lmr::records
