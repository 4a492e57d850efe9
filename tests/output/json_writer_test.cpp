#include "output/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lmr::output {
namespace {

std::string f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

TEST(JsonWriter, NumbersWithAFractionKeepTheirLayout) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"}, {-0.0, "-0.0"}, {2.5, "2.5"}, {0.1, "0.1"}, {0.0001, "0.0001"}, {1e-7, "1e-7"},
        {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {123456.789, "123456.789"}, {-1.5e-300, "-1.5e-300"},
        {1.7976931348623157e308, "1.7976931348623157e308"}, {5e-324, "5e-324"}, {1.8446744073709552e19, "1.8446744073709552e19"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(f64(value), text) << text;
}

// Each escaped byte at every place of texts shorter and longer than the
// writer's 16-byte scan, next to bytes that stay as they are.
TEST(JsonWriter, EscapesWhereverTheByteStands) {
    const std::pair<char, std::string> escapes[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"},
                                                    {'\n', "\\n"}, {'\x7f', "\x7f"}, {' ', " "}, {'\xc3', "\xc3"}};
    for (std::size_t length : {1u, 15u, 16u, 17u, 33u}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& [byte, escaped] : escapes) {
                std::string text(length, 'a');
                text[at] = byte;
                std::string out;
                append_json_string(out, text);
                EXPECT_EQ(out, "\"" + std::string(at, 'a') + escaped + std::string(length - at - 1, 'a') + "\"") << length << " " << at;
            }
        }
    }
}

// The writer's escaping one byte at a time: only a quote, a backslash and a
// control character are escaped; every other byte stays as it is.
std::string reference_json_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(byte);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string repeated_past(std::string_view piece, std::size_t size) {
    std::string text;
    while (text.size() <= size) text += piece;
    return text;
}

// Each kind of text short, past 64 KiB and past a few MiB, written into an
// empty string and after a body's first bytes.
TEST(JsonWriter, EscapesTextsOfEveryKindAndSize) {
    using namespace std::string_literals;
    std::string controls;
    for (char c = 0; c < 0x20; ++c) controls.push_back(c);
    const std::pair<const char*, std::string> kinds[] = {
        {"plain", "worker-7f3a9c1e_0123456789.abcdefghijklmnopqrstuvwxyz/ABC"},
        {"quotes", "\"\"a\"\"\"b"},
        {"backslashes", "\\\\a\\"},
        {"controls", controls},
        {"controls among text", "a\x01" "bc\x1f\t\x0b" "d\x0e\n\r\x0c\x08\x00\x07z"s},
        {"DEL", "\x7f" "a\x7f"},
        {"line separator", "a\u2028b\u2029"},
        {"non-ASCII", "caf\u00e9 \u20ac \U0001F600 \u4e16\u754c"},
        {"invalid UTF-8", "\xff\xfe" "a\xc3(\x80\xe2\x82\xc0\xc1\xf5"},
        {"log line", "2024-05-01 INFO \"w-17\" ran C:\\jobs\t12 ms\r\n\x1b[33m\x1b[0m\n"},
    };
    const std::string body_start = "{\"workerId\":";
    for (const auto& [name, piece] : kinds) {
        for (std::size_t past : {std::size_t{0}, std::size_t{64} << 10, std::size_t{3} << 20}) {
            const std::string text = repeated_past(piece, past);
            const std::string expected = reference_json_string(text);
            std::string out;
            append_json_string(out, text);
            EXPECT_TRUE(out == expected) << name << ", " << text.size() << " bytes";
            out = body_start;
            append_json_string(out, text);
            EXPECT_TRUE(out == body_start + expected) << name << " after a body's start, " << text.size() << " bytes";
        }
    }
}

// Each byte on each side of the 16- and 64-byte blocks the text is scanned
// in, in a text long enough to be given its room at once.
TEST(JsonWriter, EscapesAtBlockBoundaries) {
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        std::string text(std::size_t{70} << 10, 'a');
        for (std::size_t at : {0u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 63u, 64u, 65u, 127u, 128u, 4095u, 4096u}) text[at] = byte;
        for (std::size_t back = 1; back <= 17; ++back) text[text.size() - back] = byte;
        std::string out = "[";
        append_json_string(out, text);
        EXPECT_TRUE(out == "[" + reference_json_string(text)) << value;
    }
}

// A request body goes on after its long ID: the ID's room leaves some for
// the members that follow, so they do not move the whole body.
TEST(JsonWriter, ALongTextLeavesRoomForWhatFollows) {
    const std::string text(std::size_t{5} << 20, '\x01');
    std::string out = "{\"workerId\":";
    append_json_string(out, text);
    const char* data = out.data();
    out += ",\"capabilityKey\":\"deploy-preview\",\"force\":true}";
    EXPECT_EQ(out.data(), data);
}

TEST(JsonWriter, C1ControlsEscapedForATerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"\xc2\x80\"", "\"\\u0080\""},
        {"[\"a\xc2\x9b" "2J\",\"\xc2\x9f\xc2\x85\"]", "[\"a\\u009b2J\",\"\\u009f\\u0085\"]"},
        // No-break space, "Å" (0xC3 0x85) and a lone lead byte stay as they are.
        {"\"\xc2\xa0\xc3\x85\xc2\"", "\"\xc2\xa0\xc3\x85\xc2\""},
        {"{\"k\":1}", "{\"k\":1}"},
        {"", ""},
    };
    for (auto [json, shown] : cases) {
        const std::string given = json;
        escape_c1_controls(json);
        EXPECT_EQ(json, shown) << given;
    }
}

}  // namespace
}  // namespace lmr::output
