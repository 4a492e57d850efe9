#include "output/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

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
